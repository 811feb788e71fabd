/*
 * Opens one plugin from a bundle and brings it to processing. open checks the rate and block size,
 * loads or reuses the module and finds the class by its id, ignoring case. It then creates and
 * initialises the component. start finds or creates the edit controller, records the parameter
 * ids, agrees bus arrangements, activates the buses, sets up processing and puts the finished
 * Vst3Processor into a new shared cell. Inserts and instruments made from the unit share that
 * cell. The destructor undoes everything in reverse and lets the module go last.
 */
#include "orvella/plugin_host/vst3/vst3_unit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvella/clap_host/count_limits.h"
#include "orvella/plugin_host/vst3/live_insert.h"
#include "orvella/plugin_host/vst3/live_instrument.h"
#include "orvella/plugin_host/vst3/memory_stream.h"
#include "orvella/plugin_host/vst3/text.h"
#include "orvella/text.h"

namespace orvella {

using namespace vst3;

namespace {

// Only ASCII letters are folded. Every other byte must match exactly.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The arrangement asked of a bus that is not the main one: mono, stereo, or one speaker per
// channel; none for 64 or more, which no arrangement can name.
SpeakerArrangement arrangement_for(std::int32_t channels) {
    if (channels == 1) return kSpeakerArrMono;
    if (channels == 2) return kSpeakerArrStereo;
    // One bit per speaker: 5 channels give (1 << 5) - 1 = 0b11111. The cap of 63 keeps the shift
    // inside 64 bits.
    if (channels >= 3 && channels <= 63) return (SpeakerArrangement(1) << channels) - 1;
    return kSpeakerArrEmpty;
}

// The main bus is always asked for stereo, whatever its reported count. Every other bus is asked
// for its own count.
std::vector<SpeakerArrangement> arrangements(const Vst3BusLayout& layout) {
    std::vector<SpeakerArrangement> list;
    for (std::size_t i = 0; i < layout.channels.size(); ++i) {
        list.push_back(layout.main == i ? kSpeakerArrStereo : arrangement_for(layout.channels[i]));
    }
    return list;
}

// Replaces each count with the number of speakers the processor reports after the request, so a
// stereo request answered with mono becomes 1. A bus whose query fails keeps its count from the
// bus info.
void read_arrangements(IAudioProcessor& processor, BusDirection direction, Vst3BusLayout& layout) {
    for (std::size_t i = 0; i < layout.channels.size(); ++i) {
        SpeakerArrangement answer = 0;
        if (processor.getBusArrangement(direction, static_cast<int32>(i), answer) == kResultOk) {
            layout.channels[i] = std::popcount(answer);
        }
    }
}

}  // namespace

// A bus whose info cannot be read still gets a slot of 0, so positions stay in line with the
// plugin's bus indexes. Negative counts become 0. The main bus is the first kMain bus, or else bus
// 0, and there is none when there are no buses.
Vst3BusLayout read_buses(IComponent& component, BusDirection direction) {
    Vst3BusLayout layout;
    const int32 n = component.getBusCount(kAudio, direction);
    for (int32 i = 0; i < n; ++i) {
        BusInfo info{};
        if (component.getBusInfo(kAudio, direction, i, info) != kResultOk) {
            layout.channels.push_back(0);
            continue;
        }
        layout.channels.push_back(std::max(info.channel_count, 0));
        if (!layout.main && info.bus_type == kMain) layout.main = static_cast<std::size_t>(i);
    }
    if (!layout.main && !layout.channels.empty()) layout.main = 0;
    return layout;
}

// Returns nothing when the plugin refuses or gives blank text. Otherwise units are appended after
// a space: "3.5" with "dB" becomes "3.5 dB".
std::optional<std::string> value_text(IEditController& controller, ParamID id, const std::string& units, double value) {
    String128 text{};
    if (controller.getParamStringByValue(id, value, text) != kResultOk) return std::nullopt;
    const std::string whole = read_tchars(text);
    const std::string trimmed(text::trim_white_space(whole));
    if (trimmed.empty()) return std::nullopt;
    if (units.empty()) return trimmed;
    return trimmed + " " + units;
}

Outcome<std::unique_ptr<Vst3Unit>> Vst3Unit::open(const std::string& path, const std::string& plugin_id,
                                                  double sample_rate, std::size_t max_block) {
    // The block size reaches the plugin as a signed 32-bit count.
    if (max_block < 1 || max_block > std::size_t(std::numeric_limits<int32>::max()) || !std::isfinite(sample_rate) ||
        !(sample_rate > 0)) {
        return Failure{"the engine's rate or block size is not usable"};
    }
    // A path that is already loaded returns the live module without entering its library again.
    auto loaded = Vst3Module::load(path);
    if (!loaded) return Failure{loaded.error()};
    std::shared_ptr<Vst3Module> module = loaded.take();

    std::optional<Vst3Class> chosen;
    // The first listed audio-effect class whose hex id matches is chosen. Case is ignored, so
    // "0a1b…" matches "0A1B…".
    for (auto& c : module->classes()) {
        if (same_ignoring_ascii_case(c.cid, plugin_id)) {
            chosen = std::move(c);
            break;
        }
    }
    if (!chosen) return Failure{path + " does not contain plugin " + plugin_id};

    // The host object exists before the component is created, so that initialize can receive it.
    auto host = HostApplication::create();
    void* made = nullptr;
    const auto* cid = reinterpret_cast<const char*>(chosen->raw_cid.data());
    const tresult created = module->factory()->createInstance(cid, IComponent::iid.tuid(), &made);
    if (created != kResultOk || !made) {
        // A plugin that answered with an object and an error still handed us a reference.
        if (made) static_cast<IComponent*>(made)->release();
        return Failure{chosen->name + " would not create its processor"};
    }
    auto component = Ref<IComponent>::adopt(static_cast<IComponent*>(made));
    if (component->initialize(host.get()) != kResultOk) return Failure{chosen->name + " would not initialise"};

    std::unique_ptr<Vst3Unit> unit(new Vst3Unit());
    unit->name_ = chosen->name;
    unit->vendor_ = chosen->vendor;
    unit->plugin_id_ = chosen->cid;
    unit->path_ = path;
    unit->is_instrument_ = Vst3Class::is_instrument(chosen->sub_categories);
    unit->cell_ = std::make_shared<Vst3Cell>();
    unit->requests_ = std::make_shared<Vst3Requests>();
    // The frame carries the module's serial, so every run-loop registration made through it can be
    // released per module.
    unit->frame_ = PlugFrame::create(unit->requests_, EditorRunLoop::shared(), module->serial());
    // These are placeholders. start replaces both with a shared set once the plugin has a
    // controller.
    unit->handler_ = ComponentHandler::create(std::make_shared<GuiEdits>(), unit->requests_);
    unit->gui_edits_ = std::make_shared<GuiEdits>();
    unit->host_ = std::move(host);
    unit->module_ = std::move(module);
    unit->component_ = std::move(component);
    unit->sample_rate_ = sample_rate;
    unit->max_block_ = max_block;
    // On failure the unique_ptr destroys the unit, and its destructor tears down whatever start
    // had reached.
    if (auto message = unit->start()) return Failure{std::move(*message)};  // the unit goes in its release order
    return unit;
}

std::optional<std::string> Vst3Unit::start() {
    IComponent& component = *component_;
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component_.get());
    if (!processor) return name_ + " is not an audio processor";

    // The edit controller: the component itself, or an object of its own class.
    if (auto same = query<IEditController>(component_.get())) {
        controller_ = std::move(same);
        separate_controller_ = false;
    } else {
        TUID controller_cid{};
        if (component.getControllerClassId(controller_cid) == kResultOk) {
            void* made = nullptr;
            // The controller class comes from the same factory. adopt takes the reference even
            // when creation failed, so it is released either way.
            const tresult created = module_->factory()->createInstance(controller_cid, IEditController::iid.tuid(), &made);
            auto controller = Ref<IEditController>::adopt(static_cast<IEditController*>(made));
            // When no controller can be made or initialised, the unit goes on without one, and no
            // parameter ids are read.
            if (created == kResultOk && controller && controller->initialize(host_.get()) == kResultOk) {
                controller_ = std::move(controller);
                separate_controller_ = true;
            }
        }
    }

    if (controller_) {
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> settable;
        const int32 count = controller_->getParameterCount();
        // An oversized count is refused before any parameter info is read.
        if (count > 0 && std::uint64_t(count) > count_limits::kMaxParameters) {
            return count_limits::too_many_parameters(std::uint64_t(count));
        }
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (controller_->getParameterInfo(i, info) != kResultOk) continue;
            ids.push_back(info.id);  // the plugin's own editor may edit any of them
            // Only visible, writable parameters may be set by the host.
            if (!(info.flags & (kParamIsReadOnly | kParamIsHidden))) settable.push_back(info.id);
        }
        gui_edits_ = std::make_shared<GuiEdits>(std::move(ids));
        settable_ = std::make_shared<const SettableParams>(std::move(settable));
        // The handler is recreated around the gui_edits_ that knows every id, and the controller
        // then reports its editor's edits through it.
        handler_ = ComponentHandler::create(gui_edits_, requests_);
        controller_->setComponentHandler(handler_.get());
        // Connecting the two parts comes first. The controller then receives the component's
        // current state so that it starts from the same values.
        if (separate_controller_) connect_parts();
        transfer_component_state();
    }

    Vst3BusLayout in = read_buses(component, kInput);
    Vst3BusLayout out = read_buses(component, kOutput);
    auto in_arr = arrangements(in);
    auto out_arr = arrangements(out);
    // The processor's answer is ignored here. read_arrangements then reads back what it actually
    // uses.
    processor->setBusArrangements(in_arr.empty() ? nullptr : in_arr.data(), static_cast<int32>(in_arr.size()),
                                  out_arr.empty() ? nullptr : out_arr.data(), static_cast<int32>(out_arr.size()));
    read_arrangements(*processor, kInput, in);
    read_arrangements(*processor, kOutput, out);

    // Every audio bus is activated, but only the first event input is.
    for (std::size_t i = 0; i < in.channels.size(); ++i) component.activateBus(kAudio, kInput, int32(i), 1);
    for (std::size_t i = 0; i < out.channels.size(); ++i) component.activateBus(kAudio, kOutput, int32(i), 1);
    const int32 event_inputs = component.getBusCount(kEvent, kInput);
    if (event_inputs > 0) component.activateBus(kEvent, kInput, 0, 1);

    // The calls keep the order VST3 requires: setupProcessing, then setActive, then setProcessing.
    ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(max_block_), sample_rate_};
    if (processor->setupProcessing(setup) != kResultOk) {
        return name_ + " refused " + text::number_text(sample_rate_) + " Hz";
    }
    if (component.setActive(1) != kResultOk) return name_ + " would not activate";
    latency_ = processor->getLatencySamples();
    processor->setProcessing(1);

    const MidiMap midi_map = read_midi_map();
    // Main-bus counts are clamped to the same limit that Vst3Buses allocates for.
    inputs_ = in.main ? std::uint32_t(std::clamp(in.channels[*in.main], 0, Vst3Buses::kMaxBusChannels)) : 0;
    outputs_ = out.main ? std::uint32_t(std::clamp(out.channels[*out.main], 0, Vst3Buses::kMaxBusChannels)) : 0;
    // A plugin with no main audio input and an event input counts as an instrument, even if its
    // sub-categories do not say so.
    if (inputs_ == 0 && event_inputs > 0) is_instrument_ = true;

    Vst3Processor record;
    record.input_main = in.main;
    record.output_main = out.main;
    record.inputs = Vst3Buses(in.channels, max_block_);
    record.outputs = Vst3Buses(out.channels, max_block_);
    record.midi_map = midi_map;
    record.processor = std::move(processor);
    record.input_changes = ParameterChanges::create();
    record.output_changes = ParameterChanges::create();
    record.events = EventList::create();
    record.context.sample_rate = sample_rate_;
    record.gui_edits = gui_edits_;
    record.max_block = max_block_;
    record.has_event_input = event_inputs > 0;
    // This replaces the empty cell made in open. Anything handed the old cell would not see this
    // record.
    cell_ = std::make_shared<Vst3Cell>(std::move(record));
    return std::nullopt;
}

// Each point is connected to the other, and both are kept so the destructor can disconnect them.
void Vst3Unit::connect_parts() {
    auto component_point = query<IConnectionPoint>(component_.get());
    auto controller_point = query<IConnectionPoint>(controller_.get());
    if (!component_point || !controller_point) return;  // a lone point is released here
    component_point->connect(controller_point.get());
    controller_point->connect(component_point.get());
    component_point_ = std::move(component_point);
    controller_point_ = std::move(controller_point);
}

// If the component cannot save its state, the controller keeps its own defaults.
void Vst3Unit::transfer_component_state() {
    auto stream = MemoryStream::create();
    if (component_->getState(stream.get()) != kResultOk) return;
    stream->rewind();
    controller_->setComponentState(stream.get());
}

// Covers 16 channels by kMidiMapControllers numbers on event bus 0. Entry
// channel*kMidiMapControllers + number holds the parameter id: channel 2, controller 7 lands at
// 2*kMidiMapControllers + 7. Unassigned entries stay kUnmapped.
MidiMap Vst3Unit::read_midi_map() const {
    MidiMap map;
    map.fill(kUnmapped);
    auto mapping = query<IMidiMapping>(controller_.get());
    if (!mapping) return map;
    for (int16 channel = 0; channel < 16; ++channel) {
        for (int16 number = 0; number < int16(kMidiMapControllers); ++number) {
            ParamID id = 0;
            if (mapping->getMidiControllerAssignment(0, channel, number, id) == kResultOk) {
                map[std::size_t(channel) * kMidiMapControllers + std::size_t(number)] = std::int32_t(id);
            }
        }
    }
    return map;
}

void Vst3Unit::close_editor() {
    // Moving view_ out first makes a second close do nothing.
    Ref<IPlugView> view = std::move(view_);
    if (!view) return;
    // Work the editor started as it opened gets its turns before the editor is taken down.
    if (frame_) frame_->run_loop().settle(frame_->module());
    // The view is told it is removed before its frame is taken away.
    view->removed();
    view->setFrame(nullptr);
}

Vst3Unit::~Vst3Unit() {
    close_editor();
    if (cell_) {
        // Processing is stopped on the record taken from the cell, before the component is
        // deactivated.
        if (std::optional<Vst3Processor> record = cell_->take()) {
            record->processor->setProcessing(0);
        }
    }
    if (component_) component_->setActive(0);
    if (component_point_ && controller_point_) {
        component_point_->disconnect(controller_point_.get());
        controller_point_->disconnect(component_point_.get());
    }
    controller_point_.reset();
    component_point_.reset();
    if (controller_) {
        controller_->setComponentHandler(nullptr);
        // Only a controller created separately is terminated here. A combined one ends with the
        // component's terminate.
        if (separate_controller_) controller_->terminate();
        controller_.reset();
    }
    if (component_) {
        component_->terminate();
        component_.reset();
    }
    // The cell goes only after the component is terminated, so the processor record it holds
    // outlives the plugin's teardown.
    cell_.reset();
    frame_.reset();
    handler_.reset();
    host_.reset();
    requests_.reset();
    gui_edits_.reset();
    module_.reset();  // last: its release may run the module's exit
}

// The insert shares the unit's cell, so the unit's state calls and the insert's processing meet at
// the same held cell.
std::unique_ptr<Insert> Vst3Unit::make_insert() const {
    return std::make_unique<Vst3LiveInsert>(cell_, settable_, name_, max_block_, latency_);
}

// The instrument gets no settable set, unlike the insert.
std::unique_ptr<Instrument> Vst3Unit::make_instrument() const {
    return std::make_unique<Vst3LiveInstrument>(cell_, name_, max_block_, latency_);
}

}  // namespace orvella
