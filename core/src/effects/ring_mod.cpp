// "ring-mod": every channel multiplied by a sine carrier, mixed with the dry signal.

#include <cmath>

#include "builders.h"
#include "dsp/lfo.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

constexpr double kDefaultFrequency = 440.0;
constexpr double kDefaultMix = 1.0;

class RingModInsert final : public Insert {
public:
    RingModInsert(double frequency, double mix) : mix_(static_cast<float>(mix)), dry_(static_cast<float>(1.0 - mix)) {
        carrier_.rate = frequency;
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        carrier_.prepare(sample_rate);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!(sample_rate_ > 0.0) || start >= end) return;
        // Every channel sees the same carrier: each runs from the block's starting phase, and
        // the carrier then stands where a channel left it. (A buffer without channels has no
        // active frames, so there is nothing to advance over.)
        dsp::Lfo carrier = carrier_;
        for (std::size_t c = 0; c < buffer.channel_count(); ++c) {
            carrier = carrier_;
            for (float& x : buffer.channel_range_mut(c, start, frames)) {
                const auto value = static_cast<float>(carrier.value());
                carrier.advance();
                x = x * dry_ + (x * value) * mix_;
            }
        }
        carrier_ = carrier;
    }

    void reset() override { carrier_.reset(); }

    std::string_view name() const override { return "ring-mod"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "frequency") {
            carrier_.set_rate(set_parameter_value(value, kDefaultFrequency, 0.1, 8000.0), sample_rate_);
        } else if (key == "mix") {
            const double mix = set_parameter_value(value, kDefaultMix, 0.0, 1.0);
            mix_ = static_cast<float>(mix);
            dry_ = static_cast<float>(1.0 - mix);
        } else {
            return false;
        }
        return true;
    }

private:
    double sample_rate_ = 0.0;
    dsp::Lfo carrier_;
    float mix_;
    float dry_;
};

}  // namespace

std::unique_ptr<Insert> build_ring_mod(std::string_view, const ParamMap& params) {
    return std::make_unique<RingModInsert>(param(params, "frequency", kDefaultFrequency, 0.1, 8000.0),
                                           param(params, "mix", kDefaultMix, 0.0, 1.0));
}

}  // namespace orvella::effects
