#pragma once
// A headless declarative view framework: views are values whose body describes an element tree
// (stacks, texts, sliders, with padding and frame modifiers). A ViewGraph evaluates the tree,
// keeps each view's State per identity across evaluations, runs appear and disappear handlers
// as identities come and go, and re-evaluates after a state change. Tests read the tree and
// move sliders as a person would. Everything here belongs to the main thread.

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "AppKit/AppKit.h"

namespace ViewKit {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };
enum class Alignment { topLeading, top, topTrailing, leading, center, trailing, bottomLeading, bottom, bottomTrailing };
enum class Font { body, headline, title, caption };

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

template <typename T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
};

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct FrameLayout {
    std::optional<double> width, height, maxWidth, maxHeight;
    Alignment alignment = Alignment::center;

    // frame(width:alignment:)
    static FrameLayout fixedWidth(double width, Alignment alignment) {
        FrameLayout f;
        f.width = width;
        f.alignment = alignment;
        return f;
    }
    // frame(maxWidth:maxHeight:alignment:)
    static FrameLayout flexible(double maxWidth, double maxHeight, Alignment alignment) {
        FrameLayout f;
        f.maxWidth = maxWidth;
        f.maxHeight = maxHeight;
        f.alignment = alignment;
        return f;
    }
};

using Modifier = std::variant<EdgeInsets, FrameLayout>;

enum class ElementKind { vstack, hstack, text, slider };

struct Element {
    ElementKind kind = ElementKind::vstack;
    std::string identity;  // set for composed views and ForEach items
    // stacks
    HorizontalAlignment horizontalAlignment = HorizontalAlignment::center;
    VerticalAlignment verticalAlignment = VerticalAlignment::center;
    std::optional<double> spacing;  // nothing: the default spacing
    std::vector<Element> children;
    // texts
    std::string text;
    Font textFont = Font::body;
    bool monospacedDigits = false;
    // sliders
    Binding<double> value;
    ClosedRange<double> range{0, 1};
    std::string accessibilityLabelText;
    // modifiers in the order they were applied
    std::vector<Modifier> modifiers;
    std::function<void()> appearHandler;
    std::function<void()> disappearHandler;

    Element font(Font f) && { textFont = f; return std::move(*this); }
    Element monospacedDigit() && { monospacedDigits = true; return std::move(*this); }
    Element padding(double all) && { modifiers.push_back(EdgeInsets{all, all, all, all}); return std::move(*this); }
    Element frame(FrameLayout layout) && { modifiers.push_back(layout); return std::move(*this); }
    Element accessibilityLabel(std::string label) && { accessibilityLabelText = std::move(label); return std::move(*this); }
    Element onAppear(std::function<void()> f) && { appearHandler = std::move(f); return std::move(*this); }
    Element onDisappear(std::function<void()> f) && { disappearHandler = std::move(f); return std::move(*this); }

    // The layout values as a person would read them.
    const FrameLayout* frameModifier() const;
    const EdgeInsets* paddingModifier() const;
};

Element VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Element> content);
Element HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<Element> content);
Element Text(std::string text);
Element Slider(Binding<double> value, ClosedRange<double> range);

class ViewContext;

// State kept per view identity: a view value declares State fields and lists them in
// stateFields(); the graph connects them to the storage of that identity before each body.
template <typename T>
class State {
public:
    explicit State(T initial = T{}) : slot_(std::make_shared<Slot>(Slot{std::move(initial), nullptr})) {}

    const T& get() const { return slot_->value; }
    void set(T value) const {
        slot_->value = std::move(value);
        if (slot_->dirty) *slot_->dirty = true;
    }
    Binding<T> binding() const {
        return Binding<T>{[slot = slot_] { return slot->value; }, [*this](T v) { set(std::move(v)); }};
    }

private:
    friend class ViewContext;
    struct Slot {
        T value;
        std::shared_ptr<bool> dirty;
    };
    std::shared_ptr<Slot> slot_;
};

class ViewContext {
public:
    ViewContext(std::map<std::string, std::vector<std::shared_ptr<void>>>& store, std::shared_ptr<bool> dirty,
                std::string path)
        : store_(store), dirty_(std::move(dirty)), path_(std::move(path)) {}

    // Evaluates a child view under identity `id` (relative to this view's identity).
    template <typename View>
    Element view(View child, const std::string& id) {
        const std::string identity = path_.empty() ? id : path_ + "/" + id;
        if constexpr (requires { child.stateFields(); }) {
            auto& slots = store_[identity];
            std::size_t k = 0;
            std::apply([&](auto&... field) { (bind(slots, k++, field), ...); }, child.stateFields());
        }
        ViewContext inner(store_, dirty_, identity);
        Element element = child.body(inner);
        element.identity = identity;
        return element;
    }

private:
    template <typename T>
    void bind(std::vector<std::shared_ptr<void>>& slots, std::size_t k, State<T>& field) {
        using Slot = typename State<T>::Slot;
        if (k < slots.size()) {
            field.slot_ = std::static_pointer_cast<Slot>(slots[k]);
        } else {
            field.slot_->dirty = dirty_;
            slots.push_back(field.slot_);
        }
    }

    std::map<std::string, std::vector<std::shared_ptr<void>>>& store_;
    std::shared_ptr<bool> dirty_;
    std::string path_;
};

template <typename Item, typename IdOf, typename Make>
std::vector<Element> ForEach(const std::vector<Item>& items, IdOf idOf, Make make) {
    std::vector<Element> elements;
    for (const Item& item : items) elements.push_back(make(item, idOf(item)));
    return elements;
}

// Evaluates a root view and keeps it current.
class ViewGraph {
public:
    template <typename Root>
    explicit ViewGraph(Root root)
        : evaluate_([root](ViewContext& context) { return context.view(root, "root"); }) {}
    ~ViewGraph();
    ViewGraph(const ViewGraph&) = delete;
    ViewGraph& operator=(const ViewGraph&) = delete;

    // The graph is shown: evaluates and runs the appear handlers.
    void appear();
    // The graph is no longer shown: runs the disappear handlers of what had appeared.
    void disappear();
    bool isVisible() const { return visible_; }

    // The current tree, evaluated again first when some state changed.
    const Element& tree();
    std::size_t evaluations() const { return evaluations_; }

    // Inspection.
    std::vector<const Element*> elements(ElementKind kind);
    const Element* slider(const std::string& accessibilityLabel);
    // Moves a slider as a person would; false when there is no such slider.
    bool moveSlider(const std::string& accessibilityLabel, double value);

private:
    void evaluate();

    std::function<Element(ViewContext&)> evaluate_;
    std::map<std::string, std::vector<std::shared_ptr<void>>> store_;
    std::shared_ptr<bool> dirty_ = std::make_shared<bool>(true);
    Element tree_;
    bool visible_ = false;
    std::size_t evaluations_ = 0;
    std::map<std::string, std::function<void()>> appeared_;  // identity -> its disappear handler
};

// An AppKit view that shows a ViewGraph.
class HostingView : public NSView {
public:
    explicit HostingView(std::unique_ptr<ViewGraph> graph) : graph_(std::move(graph)) {}
    ~HostingView() override;
    ViewGraph& graph() { return *graph_; }

private:
    std::unique_ptr<ViewGraph> graph_;
};

}  // namespace ViewKit

// A view controller whose view shows a declarative root view; the root appears as soon as the
// view is loaded and disappears when the view goes away.
template <typename Content>
class NSHostingController : public NSViewController {
public:
    explicit NSHostingController(Content rootView) : NSViewController("", nullptr), rootView_(std::move(rootView)) {}
    const Content& rootView() const { return rootView_; }

    void loadView() override {
        auto hosting = std::make_shared<ViewKit::HostingView>(std::make_unique<ViewKit::ViewGraph>(rootView_));
        setView(hosting);
        hosting->graph().appear();
    }

private:
    Content rootView_;
};
