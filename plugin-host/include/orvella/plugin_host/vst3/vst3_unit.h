#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvella/clap_host/outcome.h"
#include "orvella/insert.h"
#include "orvella/midi.h"
#include "orvella/plugin_host/vst3/component_handler.h"
#include "orvella/plugin_host/vst3/gui_edits.h"
#include "orvella/plugin_host/vst3/settable_params.h"
#include "orvella/plugin_host/vst3/host_application.h"
#include "orvella/plugin_host/vst3/module.h"
#include "orvella/plugin_host/vst3/plug_frame.h"
#include "orvella/plugin_host/vst3/processor.h"
#include "orvella/plugin_host/vst3/requests.h"
#include "orvella/vst3.h"

namespace orvella {

// The audio buses of one direction: the main bus (the first of bus type main, else bus 0) and
// each bus's channel count.
struct Vst3BusLayout {
    std::optional<std::size_t> main;
    std::vector<std::int32_t> channels;
};
Vst3BusLayout read_buses(vst3::IComponent& component, vst3::BusDirection direction);

// The controller's text for a normalized value, trimmed, with the units after a blank; nothing
// when the plugin has no text or only blanks.
std::optional<std::string> value_text(vst3::IEditController& controller, vst3::ParamID id, const std::string& units,
                                      double value);

// One opened VST3 plugin: its component and edit controller (one object or two, connected),
// the host objects it was given, its buses, and the processor in a render cell shared with the
// inserts and instruments made from it. Main thread only, except the cell and the request and
// edit blocks that plugin callbacks write.
class Vst3Unit {
public:
    // Loads the bundle, creates and initialises the class whose id matches plugin_id in any
    // letter case, and starts it. Nothing of a failed opening remains.
    static Outcome<std::unique_ptr<Vst3Unit>> open(const std::string& path, const std::string& plugin_id,
                                                   double sample_rate, std::size_t max_block);
    // Detaches an editor view, stops and takes out the processor, deactivates, disconnects and
    // terminates the parts, and lets the module go last.
    ~Vst3Unit();
    Vst3Unit(const Vst3Unit&) = delete;
    Vst3Unit& operator=(const Vst3Unit&) = delete;

    const std::string& name() const { return name_; }
    const std::string& vendor() const { return vendor_; }
    const std::string& plugin_id() const { return plugin_id_; }
    const std::string& path() const { return path_; }
    std::uint32_t inputs() const { return inputs_; }
    std::uint32_t outputs() const { return outputs_; }
    bool is_instrument() const { return is_instrument_; }
    std::uint32_t latency() const { return latency_; }
    void set_latency(std::uint32_t frames) { latency_ = frames; }
    double sample_rate() const { return sample_rate_; }
    std::size_t max_block() const { return max_block_; }
    bool separate_controller() const { return separate_controller_; }

    const std::shared_ptr<Vst3Cell>& cell() const { return cell_; }
    const std::shared_ptr<Vst3Requests>& requests() const { return requests_; }
    const std::shared_ptr<GuiEdits>& gui_edits() const { return gui_edits_; }
    // The parameters the host may set; none without an edit controller.
    const SettableParams& settable() const { return *settable_; }
    const std::shared_ptr<Vst3Module>& module() const { return module_; }
    PlugFrame* frame() const { return frame_.get(); }
    ComponentHandler* handler() const { return handler_.get(); }
    HostApplication* host() const { return host_.get(); }
    vst3::IComponent* component() const { return component_.get(); }
    vst3::IEditController* controller() const { return controller_.get(); }
    // The attached editor view, set by the editor window.
    Ref<vst3::IPlugView>& view() { return view_; }

    // An editor can be asked for when there is an edit controller.
    bool has_editor() const { return static_cast<bool>(controller_); }
    // Detaches and releases the attached view, when there is one.
    void close_editor();

    std::unique_ptr<Insert> make_insert() const;
    std::unique_ptr<Instrument> make_instrument() const;

private:
    Vst3Unit() = default;
    std::optional<std::string> start();
    void connect_parts();
    void transfer_component_state();
    MidiMap read_midi_map() const;

    std::string name_;
    std::string vendor_;
    std::string plugin_id_;
    std::string path_;
    std::uint32_t inputs_ = 0;
    std::uint32_t outputs_ = 0;
    bool is_instrument_ = false;
    std::shared_ptr<Vst3Cell> cell_;
    Ref<PlugFrame> frame_;
    Ref<ComponentHandler> handler_;
    Ref<HostApplication> host_;
    std::shared_ptr<Vst3Requests> requests_;
    std::shared_ptr<GuiEdits> gui_edits_;
    std::shared_ptr<const SettableParams> settable_ = std::make_shared<const SettableParams>();
    std::shared_ptr<Vst3Module> module_;
    Ref<vst3::IPlugView> view_;
    Ref<vst3::IConnectionPoint> component_point_;
    Ref<vst3::IConnectionPoint> controller_point_;
    Ref<vst3::IEditController> controller_;
    Ref<vst3::IComponent> component_;
    double sample_rate_ = 0;
    std::size_t max_block_ = 0;
    std::uint32_t latency_ = 0;
    bool separate_controller_ = false;
};

}  // namespace orvella
