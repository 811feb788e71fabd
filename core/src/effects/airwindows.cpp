// Processor fallback of the factory: any name that is not a built-in kind is tried as the slug
// of a processor, and a processor is presented to the engine as an insert.

#include <optional>
#include <utility>

#include "builders.h"
#include "orvella/airwindows/processor.h"

namespace orvella::effects {

namespace {

namespace aw = orvella::airwindows;

// One processor as an in-place insert: stereo or mono by the buffer's channel count, parameters
// by key in the processor's table row.
class AirwindowsInsert final : public Insert {
public:
    explicit AirwindowsInsert(aw::Processor processor) : processor_(std::move(processor)) {}

    void prepare(double sample_rate, std::size_t) override {
        processor_.set_sample_rate(sample_rate);
        processor_.reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (buffer.channel_count() >= 2) {
            auto [left, right] = buffer.stereo_range_mut(start, frames);
            processor_.process(left, right);
        } else if (buffer.channel_count() == 1) {
            processor_.process_mono(buffer.channel_range_mut(0, start, frames));
        }
    }

    void reset() override { processor_.reset(); }

    std::string_view name() const override { return processor_.spec().slug; }

    bool set_parameter(std::string_view key, double value) override {
        const auto& list = processor_.spec().params;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].key == key) {
                processor_.set_param(i, value);
                return true;
            }
        }
        return false;
    }

private:
    aw::Processor processor_;
};

// The rate a processor is built at; the real one arrives with prepare.
constexpr double kBuildSampleRate = 48000.0;

}  // namespace

std::unique_ptr<Insert> build_processor(std::string_view slug, const ParamMap& params) {
    std::optional<aw::Processor> processor = aw::Processor::by_slug(slug, kBuildSampleRate);
    if (!processor) return nullptr;
    const auto& list = processor->spec().params;
    for (std::size_t i = 0; i < list.size(); ++i) {
        processor->set_param(i, param(params, list[i].key, double(list[i].default_value), 0.0, 1.0));
    }
    return std::make_unique<AirwindowsInsert>(std::move(*processor));
}

std::vector<std::string_view> processor_slugs() {
    std::vector<std::string_view> slugs;
    for (std::size_t kind = 0; kind < aw::kEffectCount; ++kind) {
        if (aw::kernel_maker(kind) != nullptr) slugs.push_back(aw::EFFECTS[kind].slug);
    }
    return slugs;
}

}  // namespace orvella::effects
