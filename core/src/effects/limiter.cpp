// "limiter": the true-peak limiter as an insert. The insert keeps the settings as they were given
// (a key may be absent) and derives the effective levels from them whenever they change, so a
// setting made before prepare is simply waiting for the limiter that prepare builds.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "builders.h"
#include "dsp/true_peak_limiter.h"

namespace orvella::effects {

namespace {

struct LimiterLevels {
    double ceiling_db;
    double threshold_db;
    double release_s;
};

class LimiterInsert final : public Insert {
public:
    LimiterInsert(std::optional<double> ceiling, std::optional<double> threshold, std::optional<double> release)
        : ceiling_(ceiling), threshold_(threshold), release_(release) {}

    void prepare(double sample_rate, std::size_t) override {
        const LimiterLevels levels = effective();
        limiter_ = std::make_unique<dsp::TruePeakLimiter>(sample_rate, levels.ceiling_db, levels.threshold_db,
                                                          levels.release_s);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min<std::size_t>(2, buffer.channel_count());
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!limiter_ || channels == 0 || start >= end) return;
        const std::size_t count = end - start;
        if (channels == 2) {
            const auto [left, right] = buffer.stereo_range_mut(start, count);
            for (std::size_t j = 0; j < count; ++j) limiter_->tick(left[j], right[j], 2);
        } else {
            float unused = 0.0f;
            for (float& sample : buffer.channel_range_mut(0, start, count)) limiter_->tick(sample, unused, 1);
        }
    }

    std::size_t latency_frames() const override { return limiter_ ? limiter_->latency() : 0; }

    void reset() override {
        if (limiter_) limiter_->reset();
    }

    std::string_view name() const override { return "limiter"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "ceiling") {
            ceiling_ = value;
        } else if (key == "threshold") {
            threshold_ = value;
        } else if (key == "release") {
            release_ = value;
        } else {
            return false;
        }
        if (limiter_) {
            const LimiterLevels levels = effective();
            limiter_->set_levels(levels.ceiling_db, levels.threshold_db, levels.release_s);
        }
        return true;
    }

private:
    static double finite_or(std::optional<double> value, double fallback) {
        return value && std::isfinite(*value) ? *value : fallback;
    }

    // The threshold defaults to the ceiling (no drive) and never rises above it.
    LimiterLevels effective() const {
        const double ceiling = std::clamp(finite_or(ceiling_, -0.3), -24.0, 0.0);
        const double threshold = std::min(std::clamp(finite_or(threshold_, ceiling), -30.0, 0.0), ceiling);
        const double release = std::clamp(finite_or(release_, 0.1), 0.001, 1.0);
        return {ceiling, threshold, release};
    }

    std::optional<double> ceiling_;    // dB, as given
    std::optional<double> threshold_;  // dB, as given
    std::optional<double> release_;    // seconds, as given
    std::unique_ptr<dsp::TruePeakLimiter> limiter_;  // null until prepare
};

std::optional<double> given(const ParamMap& params, std::string_view key) {
    if (auto it = params.find(key); it != params.end()) return it->second;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Insert> build_limiter(std::string_view, const ParamMap& params) {
    return std::make_unique<LimiterInsert>(given(params, "ceiling"), given(params, "threshold"),
                                           given(params, "release"));
}

}  // namespace orvella::effects
