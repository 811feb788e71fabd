/*
 * Builds the static gain curve and runs the look-ahead peak compressor on top of it. Curve::make
 * fits a knee exponent so the soft knee hands over to the 1/ratio line without a jump in slope,
 * and process reads the curve's gain once per frame. prepare sizes the two look-ahead lines and
 * must run before process, which otherwise returns at once. set_parameter and the setters rebuild
 * the curve, the automatic make-up or the smoother coefficients whenever a setting changes.
 */
#include "dsp/compressor.h"

#include <algorithm>
#include <cmath>

#include "dsp/smoothing.h"

namespace orvella::dsp {

namespace {

// Keeps the logarithm of silence finite, so the dB differences below stay ordinary numbers.
constexpr double kSilentDb = -1000.0;  // the dB value of a level of 0 or less

double to_db(double level) { return level > 0.0 ? 20.0 * std::log10(level) : kSilentDb; }

// Below the threshold the level is unchanged; above it the curve leaves with slope 1 and
// approaches threshold + 1/m, so a larger m bends harder and sooner.
double knee_function(double x, double threshold, double m) {
    if (x < threshold) return x;
    return threshold + (1.0 - std::exp(-m * (x - threshold))) / m;
}

// Value of a key: non-finite means the key's default; then clamped.
double clamped(double value, double fallback, double lo, double hi) {
    if (!std::isfinite(value)) value = fallback;
    return std::min(hi, std::max(lo, value));
}

}  // namespace

Curve Curve::make(double threshold_db, double knee_db, double ratio) {
    Curve curve;
    // Ratio 20 already gives slope 0.05, so ratio 25 and ratio 20 produce the same curve.
    ratio = std::max(ratio, 1.0);
    curve.slope = ratio > 20.0 ? 0.05 : 1.0 / ratio;
    knee_db = std::clamp(knee_db, 0.0, 40.0);
    threshold_db = std::clamp(threshold_db, -100.0, 0.0);

    const double T = std::pow(10.0, threshold_db / 20.0);
    curve.threshold_lin = T;
    curve.knee_top_db = threshold_db + knee_db;
    const double K = std::pow(10.0, curve.knee_top_db / 20.0);
    curve.knee_top_lin = K;

    // With no knee, m stays 5 and the straight line starts at the threshold, where knee(x) = x
    // meets it.
    double m = 5.0;
    double y_top = T;
    if (knee_db != 0.0) {
        // The exponent whose knee leaves with the wanted slope at its top, found by geometric
        // bisection on the slope measured over a small step above the knee top.
        const double probe = 1.001 * K;
        // The probe step is about 0.0087 dB wide (20·log10 1.001).
        const double u = to_db(probe) - to_db(K);
        double lo = 0.1;
        double hi = 10000.0;
        // Each step halves the log-span of 0.1 .. 10000, five decades, so 15 steps leave about
        // 0.00015 decades.
        for (int step = 0; step < 15; ++step) {
            m = std::sqrt(lo * hi);
            const double measured = (to_db(knee_function(probe, T, m)) - to_db(knee_function(K, T, m))) / u;
            // The measured slope falls as m grows, so a wanted slope above it means m is too
            // large.
            if (curve.slope > measured) {
                hi = m;
            } else {
                lo = m;
            }
        }
        y_top = knee_function(K, T, m);
    }
    curve.knee_m = m;
    curve.out_top_db = y_top > 0.0 ? 20.0 * std::log10(y_top) : kSilentDb;
    return curve;
}

double Curve::knee(double x) const { return knee_function(x, threshold_lin, knee_m); }

double Curve::output(double x) const {
    if (x < knee_top_lin) return knee(x);
    // Straight line in dB from the knee top: with knee top and output top at -24 dB and slope 1/4,
    // an input at -12 dB comes out at -21 dB.
    return std::pow(10.0, ((20.0 * std::log10(x) - knee_top_db) * slope + out_top_db) / 20.0);
}

double Curve::target_gain(double x) const {
    // The negated test also sends NaN and negative levels to unity gain.
    if (!(x > 0.0)) return 1.0;
    return output(x) / x;
}

double Curve::output_at_full_scale() const {
    // When the knee ends above 0 dBFS, full scale lies in the knee, or below the threshold, where
    // the level is unchanged.
    if (knee_top_lin > 1.0) return threshold_lin > 1.0 ? 1.0 : knee(1.0);
    return std::pow(10.0, ((0.0 - knee_top_db) * slope + out_top_db) / 20.0);
}

Compressor::Compressor(std::string_view name, double threshold_db, double knee_db, double ratio, double attack_s,
                       double release_s, float makeup)
    : name_(name),
      curve_(Curve::make(threshold_db, knee_db, ratio)),
      threshold_db_(threshold_db),
      knee_db_(knee_db),
      ratio_(ratio),
      attack_s_(std::clamp(attack_s, 0.0, 1.0)),
      release_s_(std::clamp(release_s, 0.0, 1.0)),
      makeup_(makeup) {}

void Compressor::prepare(double sample_rate, std::size_t) {
    // A rate that is not positive and finite is read as 48000 Hz.
    const double sr = sample_rate > 0.0 && std::isfinite(sample_rate) ? sample_rate : 48000.0;
    sample_rate_ = sr;
    // Look-ahead of 6 ms, at least one frame: 288 frames at 48000 Hz, also reported as latency.
    lookahead_ = static_cast<std::size_t>(std::max(1L, std::lround(0.006 * sr)));
    lines_.assign(2, std::vector<float>(lookahead_, 0.0f));
    write_index_ = 0;
    gain_ = 1.0f;
    update_auto_makeup();
    update_coefficients();
}

void Compressor::process(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    // n is 0 until prepare has filled lines_, so an unprepared compressor leaves the buffer
    // untouched.
    const std::size_t n = std::min(lines_.size(), buffer.channel_count());
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    if (n == 0 || lookahead_ == 0 || start >= end) return;

    float* samples[2] = {nullptr, nullptr};
    float* lines[2] = {nullptr, nullptr};
    for (std::size_t c = 0; c < n; ++c) {
        samples[c] = buffer.channel_range_mut(c, start, end - start).data();
        lines[c] = lines_[c].data();
    }

    for (std::size_t j = 0; j < end - start; ++j) {
        float level = 0.0f;
        for (std::size_t c = 0; c < n; ++c) {
            const float x = samples[c][j];
            // The detector is the largest absolute sample over the channels; non-finite samples
            // are ignored.
            if (std::isfinite(x)) level = std::max(level, std::fabs(x));
        }
        const float target = static_cast<float>(curve_.target_gain(level));
        // The smoother moves a coefficient's share of the distance per frame: the attack one while
        // the gain falls, the release one while it rises.
        gain_ = gain_ + (target - gain_) * (gain_ > target ? attack_coef_ : release_coef_);
        if (!std::isfinite(gain_)) gain_ = 1.0f;
        const float total = (auto_makeup_ * gain_) * makeup_;

        for (std::size_t c = 0; c < n; ++c) {
            // The gain from the current input is applied to the input of lookahead_ frames ago, so
            // the reduction begins that many frames before a peak reaches the output.
            const float delayed = lines[c][write_index_];
            const float x = samples[c][j];
            // A non-finite input enters the line as silence.
            lines[c][write_index_] = std::isfinite(x) ? x : 0.0f;
            samples[c][j] = delayed * total;
        }
        write_index_ = write_index_ + 1 == lookahead_ ? 0 : write_index_ + 1;
    }
}

void Compressor::reset() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    write_index_ = 0;
    gain_ = 1.0f;
}

bool Compressor::set_parameter(std::string_view key, double value) {
    // Only the "compressor" kind accepts keys; other dynamics kinds steer this object through the
    // setters.
    if (name_ != "compressor") return false;
    if (key == "threshold") {
        // A non-finite value takes the key's default, here -24 dB, before the clamp.
        set_curve(clamped(value, -24.0, -100.0, 0.0), knee_db_, ratio_);
    } else if (key == "knee") {
        set_curve(threshold_db_, clamped(value, 30.0, 0.0, 40.0), ratio_);
    } else if (key == "ratio") {
        set_curve(threshold_db_, knee_db_, clamped(value, 12.0, 1.0, 20.0));
    } else if (key == "attack") {
        set_times(clamped(value, 0.003, 0.0, 1.0), release_s_);
    } else if (key == "release") {
        set_times(attack_s_, clamped(value, 0.25, 0.0, 1.0));
    } else if (key == "makeupGain") {
        // Converted to linear below: +6 dB gives about 1.995.
        const double db = clamped(value, 0.0, -24.0, 24.0);
        makeup_ = db <= -143.99999237060547 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    } else {
        return false;
    }
    return true;
}

// The values are stored as given; Curve::make clamps only its own copies.
void Compressor::set_curve(double threshold_db, double knee_db, double ratio) {
    threshold_db_ = threshold_db;
    knee_db_ = knee_db;
    ratio_ = ratio;
    curve_ = Curve::make(threshold_db, knee_db, ratio);
    update_auto_makeup();
}

void Compressor::set_times(double attack_s, double release_s) {
    attack_s_ = std::clamp(attack_s, 0.0, 1.0);
    release_s_ = std::clamp(release_s, 0.0, 1.0);
    update_coefficients();
}

void Compressor::set_auto_makeup_enabled(bool enabled) {
    auto_makeup_enabled_ = enabled;
    update_auto_makeup();
}

void Compressor::update_auto_makeup() {
    const double y1 = curve_.output_at_full_scale();
    if (!auto_makeup_enabled_ || !(y1 > 0.0)) {
        auto_makeup_ = 1.0f;
        return;
    }
    // Restores 60% of the dB lost at full scale: a full-scale output of -12 dB (y1 ≈ 0.251) gives
    // (1/y1)^0.6 ≈ 2.29, about +7.2 dB.
    auto_makeup_ = static_cast<float>(std::pow(1.0 / y1, 0.6));
}

// Both coefficients depend on sample_rate_, so prepare calls this after setting it.
void Compressor::update_coefficients() {
    attack_coef_ = gain_smoother_coef(attack_s_, sample_rate_);
    release_coef_ = gain_smoother_coef(release_s_, sample_rate_);
}

}  // namespace orvella::dsp
