/*
 * Handles the "open" and "close" requests for plugin instances. op_open checks the request's
 * format, path and pluginId, and can attach to a named channel whose sample rate and block size
 * replace the defaults. It then opens the unit and restores any saved state. When there is a
 * channel, it wraps the plugin in a processor and starts a render thread on it. Only after all
 * that does it take the next instance number and store the instance in the helper's map. op_close
 * removes the instance from the map, closes its editor window against the unit, and then destroys
 * the rest inside an autorelease scope.
 */
#include "helper/helper.h"
#include "helper/open_state.h"
#include "helper/operations.h"
#include "helper/processor.h"
#include "helper/render_thread.h"
#include "helper/request_members.h"

#include "ipc/channel.h"
#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/file_unit.h"

#include <cmath>
#include <optional>
#include <string>

namespace orvella::helper {

namespace {

// Sample rate and block size of an instance opened without a channel.
constexpr double default_sample_rate = 48000.0;
constexpr std::size_t default_max_frames = 512;

// Uses the request's sampleRate only when it is finite and above zero, so a missing member, 0,
// -44100 or NaN all give 48000.
double requested_sample_rate(const nlohmann::json& request) {
    const std::optional<double> rate = number_member(request, "sampleRate");
    return rate && std::isfinite(*rate) && *rate > 0.0 ? *rate : default_sample_rate;
}

// The plugin wrapped for its render thread: an instrument for an instrument plugin, else an
// insert; or the unit's message.
std::optional<Processor> make_processor(const FileUnit& unit, bool is_instrument, std::string& error) {
    if (is_instrument) {
        auto made = unit.instrument();
        if (!made) {
            error = made.error();
            return std::nullopt;
        }
        return Processor(made.take());
    }
    auto made = unit.insert();
    if (!made) {
        error = made.error();
        return std::nullopt;
    }
    return Processor(made.take());
}

}  // namespace

// Every step that can fail comes before the instance number is taken, and whatever a failed
// step leaves behind (the channel mapping, the unit, the processor) goes with the locals that
// hold it, so a failed "open" changes nothing.
Answer op_open(OperationContext& context) {
    const nlohmann::json& request = context.request;
    const auto format = string_member(request, "format");
    if (!format) return Answer::failure("open needs a format");
    const auto path = string_member(request, "path");
    if (!path) return Answer::failure("open needs a path");
    const auto plugin_id = string_member(request, "pluginId");
    if (!plugin_id) return Answer::failure("open needs a pluginId");

    // With a channel, its sample rate and block size win over any sampleRate in the request;
    // without one, the block size stays at 512.
    std::optional<ipc::Channel> channel;
    double sample_rate = default_sample_rate;
    std::size_t max_frames = default_max_frames;
    if (const auto channel_name = string_member(request, "channel")) {
        auto attached = ipc::Channel::open(*channel_name);
        if (auto* error = std::get_if<std::string>(&attached)) return Answer::failure(std::move(*error));
        channel = std::move(std::get<ipc::Channel>(attached));
        sample_rate = channel->sample_rate;
        max_frames = channel->max_frames;
    } else {
        sample_rate = requested_sample_rate(request);
    }

    auto opened = FileUnit::open(*format, std::string(*path), std::string(*plugin_id), sample_rate, max_frames);
    if (!opened) return Answer::failure(opened.error());
    std::unique_ptr<FileUnit> unit = opened.take();
    // The info, latency and editor flag below are read only after this restore.
    restore_state_at_open(*unit, request);

    FileUnitInfo info = unit->info();
    const std::uint32_t latency = unit->latency();
    const bool has_editor = unit->has_editor();

    std::optional<RenderThread> render;
    // Without a channel, no processor or render thread is made.
    if (channel) {
        std::string error;
        std::optional<Processor> processor = make_processor(*unit, info.is_instrument, error);
        if (!processor) return Answer::failure(error);
        // Each processor alternative is prepared with the same rate and block size that the unit
        // was opened with.
        std::visit([&](auto& p) { p->prepare(sample_rate, max_frames); }, *processor);
        const std::uint32_t last_seen = channel->done_word();
        // The latency is written to the channel here because the next line moves the channel into
        // the render thread.
        channel->store_latency(latency);
        auto started = RenderThread::start(info.name, std::move(*processor), std::move(*channel), last_seen);
        if (!started.thread) return Answer::failure(started.error);
        render = std::move(started.thread);
    }

    const std::uint64_t number = context.helper.next_id++;
    nlohmann::json body = {
        {"hasEditor", has_editor},
        {"inputs", info.inputs},
        {"instance", number},
        {"isInstrument", info.is_instrument},
        {"latency", latency},
        {"name", info.name},
        {"outputs", info.outputs},
        {"vendor", info.vendor},
    };
    // info.name has already been copied into the body above, so moving it here is fine.
    Instance instance;
    instance.render = std::move(render);
    instance.unit = std::move(unit);
    instance.name = std::move(info.name);
    context.helper.instances.emplace(number, std::move(instance));
    return Answer::success(std::move(body));
}

Answer op_close(OperationContext& context) {
    // Extracting removes the entry before teardown; an unknown number leaves the node empty and
    // still answers success.
    auto node = context.helper.instances.extract(context.instance_number);
    if (!node.empty()) {
        Instance& instance = node.mapped();
        if (instance.editor) {
            // The window is moved out and the optional is reset, so instance.editor is already
            // empty while the window closes against a unit that is still alive.
            window::EditorWindow editor = std::move(*instance.editor);
            instance.editor.reset();
            std::move(editor).close(*instance.unit);
        }
        platform::AutoreleaseScope pool;
        node = {};  // drops the instance inside the pool: render thread, editor window, unit, name
    }
    return Answer::success();
}

}  // namespace orvella::helper
