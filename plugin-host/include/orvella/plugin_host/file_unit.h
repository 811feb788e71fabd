#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "orvella/clap_host/outcome.h"
#include "orvella/insert.h"
#include "orvella/midi.h"
#include "orvella/plugin_host/clap/clap_unit.h"
#include "orvella/plugin_host/vst3/vst3_unit.h"

namespace orvella {

// A copy of what the helper reports about an opened plugin; valid after the unit is gone.
struct FileUnitInfo {
    std::string name;
    std::string vendor;
    std::uint32_t inputs = 0;   // main input channels, 0 without one
    std::uint32_t outputs = 0;  // main output channels, 0 without one
    bool is_instrument = false;
};

// One opened plugin, whatever its format: what the helper opens, describes, wraps as an insert
// or instrument for a render thread, and releases. Main thread only. Every operation that calls
// plugin code runs in its own autorelease scope.
class FileUnit {
public:
    // Format "clap" or "vst3", exactly; "{format} plugins are not hosted here" for any other.
    static Outcome<std::unique_ptr<FileUnit>> open(std::string_view format, const std::string& path,
                                                   const std::string& plugin_id, double sample_rate,
                                                   std::size_t max_block);
    // Closes the editor, then releases the unit in its own order, inside two nested scopes.
    ~FileUnit();
    FileUnit(const FileUnit&) = delete;
    FileUnit& operator=(const FileUnit&) = delete;

    FileUnitInfo info() const;
    bool has_editor() const;
    void close_editor();
    // An insert over the unit's render cell; "it is an instrument; choose it as a MIDI track's
    // instrument" for an instrument.
    Outcome<std::unique_ptr<Insert>> insert() const;
    // An instrument over the unit's render cell; "it is an effect, not an instrument" for an effect.
    Outcome<std::unique_ptr<Instrument>> instrument() const;
    std::uint32_t latency() const;

    // The CLAP variant, null for another format.
    ClapUnit* clap() const;
    // The VST3 variant, null for another format.
    Vst3Unit* vst3() const;

private:
    using Variant = std::variant<std::unique_ptr<ClapUnit>, std::unique_ptr<Vst3Unit>>;
    explicit FileUnit(Variant unit) : unit_(std::move(unit)) {}
    Variant unit_;
};

}  // namespace orvella
