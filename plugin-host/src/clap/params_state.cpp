// Parameters and saved state of an opened CLAP plugin.
#include <cmath>
#include <cstring>
#include <new>

#include "orvella/plugin_host/clap/clap_unit.h"

namespace orvella {

using namespace clap;

namespace {

// Hands the saved bytes out in order; each read gets up to what it asks for, 0 at the end.
struct ByteReader {
    std::span<const unsigned char> bytes;
    std::size_t position = 0;

    static std::int64_t read(const clap_istream* stream, void* buffer, std::uint64_t size) {
        auto* self = static_cast<ByteReader*>(stream->ctx);
        const std::size_t left = self->bytes.size() - self->position;
        const std::size_t n = size < left ? static_cast<std::size_t>(size) : left;
        if (n > 0) std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<std::int64_t>(n);
    }
};

// Appends every write. Allocation failure is reported to the plugin as a write error rather than
// thrown through its C frames.
struct ByteWriter {
    std::vector<unsigned char> bytes;

    static std::int64_t write(const clap_ostream* stream, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<ByteWriter*>(stream->ctx);
        if (size > static_cast<std::uint64_t>(INT64_MAX)) return -1;
        if (size == 0) return 0;
        try {
            const auto* from = static_cast<const unsigned char*>(buffer);
            self->bytes.insert(self->bytes.end(), from, from + size);
        } catch (const std::bad_alloc&) {
            return -1;
        } catch (const std::length_error&) {
            return -1;
        }
        return static_cast<std::int64_t>(size);
    }
};

}  // namespace

void ClapUnit::flush_queued_params() {
    auto hold = cell_->hold();
    flush_queued_params(hold.content());
}

void ClapUnit::flush_queued_params(HostedProcessor* processor) {
    if (!processor || processor->queued_events() == 0) return;
    processor->silence_inputs(1);
    processor->process_block(1);  // a failure changes nothing here; the next block reports it
}

Outcome<std::vector<ParamInfo>> ClapUnit::params() {
    const auto* params = plugin_.instance->ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (!params) return std::vector<ParamInfo>{};
    flush_queued_params();
    return read_params(*params, plugin_.instance->plugin());
}

std::optional<double> ClapUnit::param_value(std::uint32_t id) const {
    const auto* params = plugin_.instance->ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (!params || !params->get_value || id == CLAP_INVALID_ID) return std::nullopt;
    double value = 0.0;
    if (!params->get_value(plugin_.instance->plugin(), id, &value)) return std::nullopt;
    return value;
}

bool ClapUnit::set_param(std::uint32_t id, double value) {
    const std::optional<double> admitted = ranges_->admit(id, value);
    if (!admitted) return false;
    auto hold = cell_->hold();
    HostedProcessor* processor = hold.content();
    return processor && processor->push_param(id, *admitted);
}

std::optional<std::string> ClapUnit::load_state(std::span<const unsigned char> bytes) {
    const auto* state = plugin_.instance->ext<clap_plugin_state>(CLAP_EXT_STATE);
    if (!state) return "the plugin does not load state";
    // The cell stays held until the plugin has its state: many plugins are not safe with their
    // state code running beside their process call, and the render thread skips the blocks that
    // meet the held cell instead (an instrument keeps their events for the next one).
    auto hold = cell_->hold();
    // Values set before the state came in reach the plugin first, so that they cannot overwrite
    // the restored state at the next block.
    flush_queued_params(hold.content());
    ByteReader reader{bytes};
    const clap_istream stream{&reader, &ByteReader::read};
    if (!state->load || !state->load(plugin_.instance->plugin(), &stream)) {
        return "the plugin refused its saved state: Failed to load plugin state";
    }
    return std::nullopt;
}

Outcome<std::vector<unsigned char>> ClapUnit::save_state() {
    // A value set just before saving belongs in the state.
    flush_queued_params();
    const auto* state = plugin_.instance->ext<clap_plugin_state>(CLAP_EXT_STATE);
    if (!state) return Failure{"the plugin does not save its state"};
    ByteWriter writer;
    const clap_ostream stream{&writer, &ByteWriter::write};
    if (!state->save || !state->save(plugin_.instance->plugin(), &stream)) {
        return Failure{"the plugin would not save its state: Failed to save plugin state"};
    }
    return std::move(writer.bytes);
}

}  // namespace orvella
