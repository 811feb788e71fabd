#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvella/clap_host/describe.h"
#include "orvella/clap_host/hosted.h"
#include "orvella/clap_host/outcome.h"
#include "orvella/clap_host/param_ranges.h"
#include "orvella/insert.h"
#include "orvella/midi.h"
#include "orvella/plugin_host/cell.h"

namespace orvella {

using ClapCell = RenderCell<HostedProcessor>;

// One opened CLAP plugin: its loaded entry, description, activated instance and the
// audio-side processor in a render cell shared with the inserts and instruments made from it.
// Main thread only (the cell is the one thing the render side touches).
class ClapUnit {
public:
    // Loads and describes the bundle, checks the block size and rate, creates the plugin with
    // our host and activates it. Nothing of a failed opening remains (the library stays loaded).
    static Outcome<std::unique_ptr<ClapUnit>> open(const std::string& path, const std::string& plugin_id,
                                                   double sample_rate, std::size_t max_block);
    // Hides and destroys a created editor, takes the processor out of the cell, then lets the
    // instance go (stop processing, deactivate, destroy), then the description and the entry.
    ~ClapUnit();
    ClapUnit(const ClapUnit&) = delete;
    ClapUnit& operator=(const ClapUnit&) = delete;

    const PluginInfo& info() const { return info_; }
    const std::string& name() const { return info_.name; }
    bool is_instrument() const { return info_.is_instrument; }
    std::uint32_t latency() const { return plugin_.latency; }
    void set_latency(std::uint32_t frames) { plugin_.latency = frames; }
    double sample_rate() const { return sample_rate_; }
    std::size_t max_frames() const { return max_frames_; }
    const std::shared_ptr<ClapCell>& cell() const { return cell_; }
    HostedPlugin& plugin() { return plugin_; }
    const HostedPlugin& plugin() const { return plugin_; }

    // The plugin's editor: offered when it supports this platform's windows, embedded.
    bool has_editor() const;
    // Hides and destroys the editor when one was created; nothing otherwise.
    void close_editor();

    std::unique_ptr<Insert> make_insert() const;
    std::unique_ptr<Instrument> make_instrument() const;

    // Parameters and saved state (clap/params_state.cpp). Main thread.
    //
    // The visible parameters, read after any queued parameter values reached the plugin, so that
    // a value just set is the one it reports.
    Outcome<std::vector<ParamInfo>> params();
    // The plugin's current value of a parameter; none without "clap.params" or when it fails.
    std::optional<double> param_value(std::uint32_t id) const;
    // Queues the value, held to the parameter's declared [min, max], for the processor's next
    // block; false for an id the plugin did not declare or declared hidden or read-only, when
    // the cell is empty or when the processor refuses it.
    bool set_param(std::uint32_t id, double value);
    // The plugin's own state bytes, in and out; a message when it has no "clap.state" or refuses.
    // Loading holds the render cell across the plugin's calls, so no block runs beside them.
    std::optional<std::string> load_state(std::span<const unsigned char> bytes);
    Outcome<std::vector<unsigned char>> save_state();

private:
    // Runs one block of one silent frame when parameter values wait in the processor's queue, so
    // that they reach the plugin before it is asked for values or state, and before a restored
    // state that they would otherwise overwrite.
    void flush_queued_params();
    // The same for a caller that holds the cell already (processor: its content, or null).
    static void flush_queued_params(HostedProcessor* processor);

    ClapUnit(std::shared_ptr<ClapCell> cell, HostedPlugin plugin, PluginInfo info,
             std::shared_ptr<const ParamRanges> ranges, double sample_rate, std::size_t max_frames, EntryRef entry);

    std::shared_ptr<ClapCell> cell_;
    HostedPlugin plugin_;
    PluginInfo info_;
    // The declared parameters of this instance, shared read-only with the inserts made from it.
    std::shared_ptr<const ParamRanges> ranges_;
    double sample_rate_;
    std::size_t max_frames_;
    EntryRef entry_;
};

}  // namespace orvella
