/*
 * Opens a CLAP plugin into a ClapUnit and makes the live inserts and instruments that share its
 * processor. open describes the plugin, checks the block size and sample rate, instantiates and
 * activates it, reads parameter ranges when the plugin offers parameters, and wraps the processor
 * in a render cell. Every insert or instrument gets shared pointers to that cell, so all of them
 * drive one processor. The destructor undoes this in a fixed order: editor, processor, instance,
 * and finally the entry.
 */
#include "orvella/plugin_host/clap/clap_unit.h"

#include <cmath>

#include "orvella/text.h"
#include "orvella/platform/window_api.h"
#include "orvella/plugin_host/clap/live_insert.h"
#include "orvella/plugin_host/clap/live_instrument.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {

using namespace clap;

Outcome<std::unique_ptr<ClapUnit>> ClapUnit::open(const std::string& path, const std::string& plugin_id,
                                                  double sample_rate, std::size_t max_block) {
    auto entry = retained_entry(path);
    if (!entry) return Failure{entry.error()};
    auto info = describe(entry.value(), plugin_id, path);
    if (!info) return Failure{info.error()};
    // The plugin is described first, so a bad path or id is reported before a bad block size or
    // sample rate.
    if (max_block == 0) return Failure{"max block size must be greater than zero"};
    // The rate must be finite and above zero: 0, -44100, infinity and NaN are all refused, with
    // the number in the message.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0)) {
        return Failure{"sample rate " + text::number_text(sample_rate) + " is not usable"};
    }
    auto factory = plugin_factory(*entry.value());
    if (!factory) return Failure{factory.error()};
    auto descriptor = find_descriptor(*factory.value(), plugin_id);
    if (!descriptor) return Failure{descriptor.error()};

    auto requests = std::make_shared<ClapRequests>();
    // The instance is made from the descriptor's own id rather than plugin_id as given. The same
    // requests block goes to both instantiate and activate_hosted.
    auto instance = instantiate(entry.value(), descriptor.value()->id, requests);
    if (!instance) return Failure{instance.error()};
    auto activated = activate_hosted(instance.take(), requests, info.value().main_input_channels,
                                     info.value().main_output_channels, sample_rate, max_block);
    if (!activated) return Failure{activated.error()};

    auto [plugin, processor] = activated.take();
    auto ranges = std::make_shared<ParamRanges>();
    // Without a params extension the ranges stay default-constructed, and a failure to read them
    // fails the whole opening.
    if (const auto* params = plugin.instance->ext<clap_plugin_params>(CLAP_EXT_PARAMS)) {
        auto read = ParamRanges::read(*params, plugin.instance->plugin());
        if (!read) return Failure{read.error()};
        *ranges = read.take();
    }
    auto cell = std::make_shared<ClapCell>(std::move(processor));
    return std::unique_ptr<ClapUnit>(new ClapUnit(std::move(cell), std::move(plugin), info.take(), std::move(ranges),
                                                  sample_rate, max_block, entry.take()));
}

ClapUnit::ClapUnit(std::shared_ptr<ClapCell> cell, HostedPlugin plugin, PluginInfo info,
                   std::shared_ptr<const ParamRanges> ranges, double sample_rate, std::size_t max_frames,
                   EntryRef entry)
    : cell_(std::move(cell)),
      plugin_(std::move(plugin)),
      info_(std::move(info)),
      ranges_(std::move(ranges)),
      sample_rate_(sample_rate),
      max_frames_(max_frames),
      entry_(std::move(entry)) {}

ClapUnit::~ClapUnit() {
    close_editor();
    {
        // Moved out under the lock, released outside it.
        std::optional<HostedProcessor> processor = cell_->take();
    }
    cell_.reset();
    plugin_.instance.reset();  // the last reference: stop processing, deactivate, destroy
    plugin_.layout = {};
    plugin_.requests.reset();
    info_ = {};
    ranges_.reset();
    entry_.reset();  // the library stays loaded
}

bool ClapUnit::has_editor() const {
    const auto* gui = plugin_.instance->ext<clap_plugin_gui>(CLAP_EXT_GUI);
    // The false asks about an embedded window, not a floating one. A plugin lacking gui or
    // is_api_supported counts as having no editor.
    if (!gui || !gui->is_api_supported) return false;
    return gui->is_api_supported(plugin_.instance->plugin(), platform::kClapWindowApi, false);
}

void ClapUnit::close_editor() {
    if (!plugin_.gui_created) return;
    // The flag is cleared before anything else, so a second call, such as the one in the
    // destructor, does nothing.
    plugin_.gui_created = false;
    const auto* gui = plugin_.instance->ext<clap_plugin_gui>(CLAP_EXT_GUI);
    if (!gui) return;
    const clap_plugin* p = plugin_.instance->plugin();
    if (gui->hide) gui->hide(p);
    if (gui->destroy) gui->destroy(p);
}

std::unique_ptr<Insert> ClapUnit::make_insert() const {
    // Inserts get the ranges to hold incoming values to what the plugin declared. Both makers pass
    // the unit's latency as it stands when they are called.
    return std::make_unique<ClapLiveInsert>(cell_, ranges_, info_.name, max_frames_, plugin_.latency);
}

std::unique_ptr<Instrument> ClapUnit::make_instrument() const {
    return std::make_unique<ClapLiveInstrument>(cell_, info_.name, max_frames_, plugin_.latency);
}

}  // namespace orvella
