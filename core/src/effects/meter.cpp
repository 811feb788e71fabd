// "tuner", "phase-meter" and "spectrum-analyzer": the engine's side of these kinds does no
// processing at all; the application reads their audio elsewhere. Audio passes unchanged.

#include <string_view>

#include "builders.h"
#include "kind_table.h"

namespace orvella::effects {

namespace {

class MeterInsert final : public Insert {
public:
    explicit MeterInsert(std::string_view kind) : kind_(kind) {}

    void process(AudioBuffer&, std::size_t, std::size_t) override {}
    std::string_view name() const override { return kind_; }
    void process_keyed(AudioBuffer&, const AudioBuffer&, std::size_t, std::size_t) override {}

private:
    std::string_view kind_;  // one of the kind table's constant names
};

}  // namespace

std::unique_ptr<Insert> build_meter(std::string_view kind, const ParamMap&) {
    // Keep a pointer into the kind table, not into the caller's text.
    for (const KindEntry& entry : kind_table()) {
        if (entry.name == kind) return std::make_unique<MeterInsert>(entry.name);
    }
    return nullptr;
}

}  // namespace orvella::effects
