#pragma once

// The engine's feed-forward peak compressor: a soft-knee static curve, a look-ahead that lets
// the gain meet the audio it was computed from, a one-pole gain smoother and automatic make-up.
// It is the "compressor" kind by itself and the gain core of the other dynamics kinds, which
// steer it through the setters below instead of set_parameter.

#include <cstddef>
#include <string_view>
#include <vector>

#include "orvella/insert.h"

namespace orvella::dsp {

// Static gain curve: unity below the threshold, an exponential knee that bends the slope from 1
// down to 1/ratio over knee_db, then a straight line of that slope in the dB domain.
struct Curve {
    double threshold_lin = 1.0;
    double knee_top_lin = 1.0;
    double knee_top_db = 0.0;   // threshold_db + knee_db: where the knee ends
    double out_top_db = 0.0;    // the curve's output at knee_top_lin, in dB
    double slope = 1.0;         // dB out per dB in above the knee
    double knee_m = 5.0;        // the knee's exponent

    // Ratio below 1 counts as 1 and above 20 as slope 0.05; knee clamped to 0..40 dB and
    // threshold to -100..0 dB.
    static Curve make(double threshold_db, double knee_db, double ratio);

    // The knee function: x below the threshold, then an exponential approach.
    double knee(double x) const;
    // Output level for a detector level x > 0.
    double output(double x) const;
    // Gain (output / input) for a detector level; 1 for silence.
    double target_gain(double x) const;
    // Output level for a full-scale (0 dBFS) input.
    double output_at_full_scale() const;
};

class Compressor final : public Insert {
public:
    // name: static text; only "compressor" makes set_parameter accept keys. makeup is linear.
    Compressor(std::string_view name, double threshold_db, double knee_db, double ratio, double attack_s,
               double release_s, float makeup);

    void prepare(double sample_rate, std::size_t max_frames) override;
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    std::size_t latency_frames() const override { return lookahead_; }
    void reset() override;
    std::string_view name() const override { return name_; }
    bool set_parameter(std::string_view key, double value) override;

    // Rebuilds the curve (and the automatic make-up) from these settings.
    void set_curve(double threshold_db, double knee_db, double ratio);
    // Times are clamped to 0..1 s; the smoother coefficients follow at once.
    void set_times(double attack_s, double release_s);
    void set_makeup(float linear) { makeup_ = linear; }
    // A compressor that must never boost (the de-esser's) runs without automatic make-up.
    void set_auto_makeup_enabled(bool enabled);

    const Curve& curve() const { return curve_; }
    double threshold_db() const { return threshold_db_; }
    double knee_db() const { return knee_db_; }
    double ratio() const { return ratio_; }
    double attack_s() const { return attack_s_; }
    double release_s() const { return release_s_; }
    double sample_rate() const { return sample_rate_; }
    std::size_t lookahead() const { return lookahead_; }
    float makeup() const { return makeup_; }
    float auto_makeup() const { return auto_makeup_; }
    float gain() const { return gain_; }

private:
    void update_auto_makeup();
    void update_coefficients();

    std::vector<std::vector<float>> lines_;  // two look-ahead lines, empty until prepare
    std::string_view name_;
    Curve curve_;
    double threshold_db_;
    double knee_db_;
    double ratio_;
    double sample_rate_ = 0.0;
    double attack_s_;
    double release_s_;
    std::size_t lookahead_ = 0;
    std::size_t write_index_ = 0;
    float makeup_;
    float auto_makeup_ = 1.0f;
    float attack_coef_ = 1.0f;
    float release_coef_ = 1.0f;
    float gain_ = 1.0f;
    bool auto_makeup_enabled_ = true;
};

}  // namespace orvella::dsp
