/*
 * Wraps one opened plugin, either a ClapUnit or a Vst3Unit held by unique_ptr in a variant, behind
 * a single interface. open chooses the kind from the format string, and each later query asks
 * clap() or vst3() which alternative is held and forwards the call to it, trying VST3 first. When
 * no unit is held, queries return empty info, false, zero or a "closed" failure. Calls that may
 * touch platform UI objects run inside an AutoreleaseScope.
 */
#include "orvella/plugin_host/file_unit.h"

#include "orvella/platform/autorelease_scope.h"

namespace orvella {

using platform::AutoreleaseScope;

// Only "clap" and "vst3" are accepted, compared exactly, so a case variant such as "CLAP" falls
// through to the failure. An open error from the chosen kind is passed on unchanged.
Outcome<std::unique_ptr<FileUnit>> FileUnit::open(std::string_view format, const std::string& path,
                                                  const std::string& plugin_id, double sample_rate,
                                                  std::size_t max_block) {
    AutoreleaseScope scope;
    if (format == "clap") {
        auto unit = ClapUnit::open(path, plugin_id, sample_rate, max_block);
        if (!unit) return Failure{unit.error()};
        // take() moves the opened unit out of the Outcome and into the variant.
        return std::unique_ptr<FileUnit>(new FileUnit(Variant(unit.take())));
    }
    if (format == "vst3") {
        auto unit = Vst3Unit::open(path, plugin_id, sample_rate, max_block);
        if (!unit) return Failure{unit.error()};
        return std::unique_ptr<FileUnit>(new FileUnit(Variant(unit.take())));
    }
    return Failure{std::string(format) + " plugins are not hosted here"};
}

FileUnit::~FileUnit() {
    AutoreleaseScope outer;
    {
        AutoreleaseScope inner;
        // The editor is closed before the unit is reset, because close_editor reaches the unit
        // through clap()/vst3(), which find nothing once the variant is emptied.
        close_editor();
        // Assigning a default Variant destroys the held unit here, inside both scopes, rather than
        // later during member destruction.
        unit_ = Variant();
    }
}

ClapUnit* FileUnit::clap() const {
    const auto* held = std::get_if<std::unique_ptr<ClapUnit>>(&unit_);
    return held ? held->get() : nullptr;
}

Vst3Unit* FileUnit::vst3() const {
    const auto* held = std::get_if<std::unique_ptr<Vst3Unit>>(&unit_);
    return held ? held->get() : nullptr;
}

FileUnitInfo FileUnit::info() const {
    // VST3 units expose these fields through accessors, while CLAP units keep them in a PluginInfo
    // record.
    if (const Vst3Unit* v = vst3()) return {v->name(), v->vendor(), v->inputs(), v->outputs(), v->is_instrument()};
    const ClapUnit* unit = clap();
    if (!unit) return {};
    const PluginInfo& info = unit->info();
    return {info.name, info.vendor, info.main_input_channels, info.main_output_channels, info.is_instrument};
}

bool FileUnit::has_editor() const {
    AutoreleaseScope scope;
    if (const Vst3Unit* v = vst3()) return v->has_editor();
    const ClapUnit* unit = clap();
    return unit && unit->has_editor();
}

void FileUnit::close_editor() {
    AutoreleaseScope scope;
    if (ClapUnit* unit = clap()) unit->close_editor();
    // Both checks run, but at most one can match, because the variant holds one alternative at a
    // time.
    if (Vst3Unit* v = vst3()) v->close_editor();
}

Outcome<std::unique_ptr<Insert>> FileUnit::insert() const {
    if (const Vst3Unit* v = vst3()) {
        // Instruments are refused as inserts, and effects as instruments, with the same messages
        // for both formats.
        if (v->is_instrument()) return Failure{"it is an instrument; choose it as a MIDI track's instrument"};
        return v->make_insert();
    }
    const ClapUnit* unit = clap();
    if (!unit) return Failure{"the plugin is closed"};
    if (unit->is_instrument()) return Failure{"it is an instrument; choose it as a MIDI track's instrument"};
    return unit->make_insert();
}

Outcome<std::unique_ptr<Instrument>> FileUnit::instrument() const {
    if (const Vst3Unit* v = vst3()) {
        if (!v->is_instrument()) return Failure{"it is an effect, not an instrument"};
        return v->make_instrument();
    }
    const ClapUnit* unit = clap();
    if (!unit) return Failure{"the plugin is closed"};
    if (!unit->is_instrument()) return Failure{"it is an effect, not an instrument"};
    return unit->make_instrument();
}

std::uint32_t FileUnit::latency() const {
    if (const Vst3Unit* v = vst3()) return v->latency();
    const ClapUnit* unit = clap();
    // Zero when no unit is held.
    return unit ? unit->latency() : 0;
}

}  // namespace orvella
