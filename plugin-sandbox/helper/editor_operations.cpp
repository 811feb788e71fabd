/*
 * Handles editor-window requests for an existing instance. Opening stores the window in
 * instance.editor and replies with its width and height. The title comes from the request's
 * "title" member, or else the instance's name. Closing moves the window out of the instance and
 * closes it against the unit. Fronting reports whether a window is open.
 */
#include "helper/helper.h"
#include "helper/operations.h"
#include "helper/request_members.h"

#include "window/editor_window.h"

#include <string>

namespace orvella::helper {

namespace {

// The size comes from the window object, not from a new query to the plugin.
nlohmann::json size_body(const window::EditorWindow& editor) {
    return nlohmann::json{{"height", editor.height()}, {"width", editor.width()}};
}

}  // namespace

// A second "editor-open" only fronts the window that is open and answers its stored size,
// without asking the plugin again.
Answer op_editor_open(OperationContext& context) {
    Instance& instance = *context.instance;
    if (instance.editor) {
        instance.editor->front(context.app);
        return Answer::success(size_body(*instance.editor));
    }
    // Checked only when no window is open, so a plugin without an editor fails here every time.
    if (!instance.unit->has_editor()) return Answer::failure("this plugin has no editor of its own");
    const auto title = string_member(context.request, "title");
    auto opened = window::EditorWindow::open(context.app, *instance.unit, title ? std::string(*title) : instance.name);
    // The window's own error text becomes the failure message, and nothing is stored.
    if (!opened) return Answer::failure(opened.error());
    instance.editor.emplace(opened.take());
    return Answer::success(size_body(*instance.editor));
}

Answer op_editor_close(OperationContext& context) {
    Instance& instance = *context.instance;
    if (instance.editor) {
        // The optional is emptied before close runs, so instance.editor is already empty while the
        // window closes against the unit.
        window::EditorWindow editor = std::move(*instance.editor);
        instance.editor.reset();
        std::move(editor).close(*instance.unit);
    }
    // Succeeds when no window was open too, so a repeated close is not an error.
    return Answer::success();
}

Answer op_editor_front(OperationContext& context) {
    Instance& instance = *context.instance;
    const bool open = instance.editor.has_value();
    if (open) instance.editor->front(context.app);
    // Not an error when nothing is open; the body just says "open": false.
    return Answer::success(nlohmann::json{{"open", open}});
}

}  // namespace orvella::helper
