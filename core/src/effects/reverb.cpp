// "reverb" and "convolution-reverb": the algorithmic reverb with two presets (the second is a
// larger, longer room; nothing is convolved).

#include "effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/circular_read.h"
#include "orvella/airwindows/math.h"

namespace orvella::effects {

namespace {

namespace dmath = airwindows::math;

constexpr double kTwoPi = 6.283185307179586;

// Per-line base delays in ms. They are scaled by the type row's scale and by the room factor in
// prepare, and only the first lines_ are used.
constexpr std::array<double, ReverbInsert::kMaxLines> kLineTimesMs{23.11, 29.31, 37.13, 41.91,
                                                                   47.31, 53.09, 59.71, 67.31};
// The right chain uses these times times 1.137, so the two sides diffuse with different lengths.
constexpr std::array<double, 4> kDiffuserTimesMs{4.771, 3.595, 12.734, 9.307};
// Early reflection times in seconds, scaled by the row's early_scale; taps alternate between the
// right and left sides.
constexpr std::array<double, 8> kEarlyTimes{0.0043, 0.0089, 0.0131, 0.0177, 0.0231, 0.0292, 0.0361, 0.0437};

// Longest line in seconds. The constant is the double one step above the one nearest 0.180275,
// so that 40 kHz gives 7212 samples rather than 7211.
constexpr double kLineSeconds = 0.18027500000000002;
// Matches the 0.5 s upper clamp on predelay, so the longest predelay fits in the buffer.
constexpr double kPredelaySeconds = 0.5;
constexpr double kEarlySeconds = 0.12;
// Extra samples added to each buffer beyond its longest planned delay.
constexpr std::size_t kGuardSamples = 4;

constexpr double kSleepSeconds = 0.8;    // of silent tail before the network stops ticking
constexpr double kTailFloor = 1e-6;      // output level that counts as a finished tail
constexpr double kInputFloor = 1e-7;     // input level that counts as silence
constexpr double kFdnLimit = 1000000.0;  // larger feedback values are dropped, not stored

// Rounds up, so 0.5 s at 44.1 kHz gives 22050 samples, and any fraction gets a whole sample.
std::size_t ceil_samples(double seconds, double sample_rate) {
    return static_cast<std::size_t>(std::ceil(seconds * sample_rate));
}

// Used by set_parameter. A non-finite value takes the fallback, then the result is clamped to
// 0..4, the same range the constructor allows.
float wet_or_dry(double value, double fallback) {
    if (!std::isfinite(value)) value = fallback;
    return static_cast<float>(std::clamp(value, 0.0, 4.0));
}

}  // namespace

ReverbInsert::ReverbInsert(std::string name, const ParamMap& params, const ReverbPreset& preset)
    : name_(std::move(name)) {
    // "size" wins; otherwise "roomSize", which may come on a 0..5 scale.
    double size = preset.size;
    // A non-finite "size" is skipped as if it were absent, so "roomSize" or the preset decides.
    if (auto it = params.find("size"); it != params.end() && std::isfinite(it->second)) {
        size = it->second;
    } else if (auto room = params.find("roomSize"); room != params.end() && std::isfinite(room->second)) {
        // Values above 1 are read on the 0..5 scale: 3 becomes 0.6 and 5 becomes 1.0, while 0.8
        // and 1.0 stay as given.
        size = room->second > 1.0 ? room->second / 5.0 : room->second;
    }
    settings_.decay = param(params, "decay", preset.decay, 0.1, 30.0);
    settings_.damping = param(params, "damping", preset.damping, 0.0, 1.0);
    settings_.diffusion = param(params, "diffusion", preset.diffusion, 0.0, 1.0);
    settings_.predelay = param(params, "predelay", preset.predelay, 0.0, 0.5);
    settings_.low_cut = param(params, "lowCut", preset.low_cut, 20.0, 1000.0);
    settings_.high_cut = param(params, "highCut", preset.high_cut, 1000.0, 20000.0);
    settings_.mod_depth = param(params, "modDepth", preset.mod_depth, 0.0, 1.0);
    settings_.mod_rate = param(params, "modRate", preset.mod_rate, 0.01, 5.0);
    settings_.width = param(params, "width", preset.width, 0.0, 2.0);
    settings_.early = param(params, "early", preset.early, 0.0, 1.0);
    settings_.freeze = param(params, "freeze", preset.freeze, 0.0, 1.0);
    // Clamped after the choice above, so a size of 0 becomes 0.05.
    settings_.size = std::clamp(size, 0.05, 1.0);

    const double type = param(params, "type", static_cast<double>(preset.mode), 0.0, 3.0);
    // Rounded to the nearest row: 1.4 selects type 1 and 2.5 selects type 3. Since type is clamped
    // to 0..3, kReverbTypes needs at least four rows.
    type_ = static_cast<std::size_t>(std::floor(type + 0.5));
    // Wet and dry default to 0.3 and 0.7 whatever the preset is.
    wet_ = static_cast<float>(param(params, "wet", 0.3, 0.0, 4.0));
    dry_ = static_cast<float>(param(params, "dry", 0.7, 0.0, 4.0));
    // The Walsh-Hadamard loop in tick pairs entry k with k + span. This stays within the first
    // lines_ entries only when lines_ is a power of two no larger than kMaxLines.
    lines_ = kReverbTypes[type_].lines;
}

// Sizes every buffer for the sample rate and derives all coefficients from the settings fixed at
// construction, then clears. Process does nothing before this has run.
void ReverbInsert::prepare(double sample_rate, std::size_t) {
    const double sr = sample_rate;
    const ReverbType& row = kReverbTypes[type_];
    sample_rate_ = sr;

    // At 48 kHz this is ceil(8653.2) + 4 = 8658 samples per line.
    line_length_ = ceil_samples(kLineSeconds, sr) + kGuardSamples;
    const double length = static_cast<double>(line_length_);
    // All lines live in one flat array, with line i starting at i x line_length_.
    fdn_.assign(lines_ * line_length_, 0.0f);
    // At 48 kHz with scale 1, the first line is 23.11 ms x 48 = 1109.28 samples, before the room
    // factor.
    for (std::size_t i = 0; i < lines_; ++i) base_delay_[i] = static_cast<float>(kLineTimesMs[i] * 0.001 * sr * row.scale);

    pre_left_.assign(ceil_samples(kPredelaySeconds, sr) + kGuardSamples, 0.0f);
    pre_right_.assign(pre_left_.size(), 0.0f);
    early_line_.assign(ceil_samples(kEarlySeconds, sr) + kGuardSamples, 0.0f);
    // Taps are kept between 1 and size - 2. A tap of 0 would read the sample written in the same
    // tick.
    const double last_tap = static_cast<double>(early_line_.size() - 2);
    for (std::size_t k = 0; k < kEarlyTimes.size(); ++k) {
        // At 48 kHz with early_scale 1, the first tap is 0.0043 x 48000 = 206.4, rounded to 206.
        const double tap = std::floor(kEarlyTimes[k] * sr * row.early_scale + 0.5);
        early_taps_[k] = static_cast<std::size_t>(std::clamp(tap, 1.0, last_tap));
    }

    auto build_chain = [&](std::vector<Allpass>& chain, double factor) {
        chain.resize(kDiffuserTimesMs.size());
        for (std::size_t k = 0; k < chain.size(); ++k) {
            // At 48 kHz the first left stage is 229.008, rounded to 229 samples, and the right one
            // is 260 samples; no stage is shorter than 4.
            const double samples = std::floor(sr * 0.001 * kDiffuserTimesMs[k] * factor * row.scale + 0.5);
            chain[k].buffer.assign(static_cast<std::size_t>(std::max(4.0, samples)), 0.0f);
        }
    };
    build_chain(diffusers_left_, 1.0);
    build_chain(diffusers_right_, 1.137);

    // One more entry than the row's dispersion stages, since disperse indexes by stage.
    for (auto* history : {&disp_x_left_, &disp_y_left_, &disp_x_right_, &disp_y_right_})
        history->assign(row.dispersion_stages + 1, 0.0f);

    // Size 0.05 gives 0.2675 and size 1 gives 2.5. This factor multiplies the base line delays.
    const double room = 0.15 + 2.35 * settings_.size;
    // Damping 0 gives 1 and damping 1 gives 0.025, which moves the damping filter's corner from 20
    // kHz down to 500 Hz.
    const double damping = dmath::pow(0.025, std::clamp(settings_.damping + row.damping_offset, 0.0, 1.0));
    // Diffusion is scaled by 0.62, shifted by the row's offset and capped at 0.78.
    diffusion_gain_ = std::clamp(settings_.diffusion * 0.62 + row.diffusion_offset, 0.0, 0.78);
    // One-pole coefficient 1 - exp(-2πf/sr). For 20 kHz at 48 kHz this is 1 - exp(-2.618), about
    // 0.927.
    tone_coefficient_ = std::min(1.0 - std::exp(-kTwoPi * settings_.high_cut / sr), 1.0);

    // Freeze is decided only here, so a frozen reverb stays frozen until the next prepare.
    if (settings_.freeze < 0.5) {
        damping_coefficient_ = std::min(1.0 - std::exp(-kTwoPi * 20000.0 * damping / sr), 1.0);
        lowcut_coefficient_ = std::min(1.0 - std::exp(-kTwoPi * settings_.low_cut / sr), 1.0);
        // Peak modulation in samples; depth 1 at 48 kHz gives 105.6 samples.
        mod_depth_ = settings_.mod_depth * sr * 0.0022;
        double gain_sum = 0.0;
        for (std::size_t i = 0; i < lines_; ++i) {
            // Each delay is kept between 8 samples and 4 short of the line length, so the line
            // never overruns.
            target_delay_[i] = static_cast<float>(std::min(length - 4.0, std::max(8.0, base_delay_[i] * room)));
            // Each line loses 60 dB in decay seconds.
            const double gain = dmath::pow(10.0, target_delay_[i] / sr * -3.0 / settings_.decay);
            target_gain_[i] = static_cast<float>(std::clamp(gain, 0.0, 0.9995));
            gain_sum += target_gain_[i];
        }
        const double mean_gain = gain_sum / static_cast<double>(lines_);
        input_gain_target_ = 1.0;
        // A higher mean line gain gives a smaller output gain. With a mean of 0.9, this is 1.72 x
        // 0.19^0.42, about 0.86, clamped to 0.2..4.
        output_gain_target_ =
            std::clamp(1.72 * dmath::pow(std::max(1.0 - mean_gain * mean_gain, 1e-6), 0.42), 0.2, 4.0);
    } else {
        // Frozen: no damping, a 5 Hz low cut, whole-sample lines at unit gain, and no new input.
        damping_coefficient_ = 1.0;
        lowcut_coefficient_ = 1.0 - std::exp(-31.41592653589793 / sr);
        mod_depth_ = 0.0;
        for (std::size_t i = 0; i < lines_; ++i) {
            target_delay_[i] = static_cast<float>(std::floor(std::min(length - 4.0, std::max(8.0, base_delay_[i] * room)) + 0.5));
            target_gain_[i] = 1.0f;
        }
        input_gain_target_ = 0.0;
        output_gain_target_ = 1.0;
    }

    predelay_samples_ = settings_.predelay * sr;
    // LFO phase step per sample, in cycles; 0.5 Hz at 48 kHz gives about 1.04e-5.
    mod_increment_ = settings_.mod_rate / sr;
    // One-pole glide with a 12 ms time constant, about 0.0017 per sample at 48 kHz. Delays, gains,
    // predelay and the input and output gains all move by it.
    smoothing_ = 1.0 - std::exp(-1.0 / (0.012 * sr));
    // The number of blocks in 0.8 s, rounded up and capped at the largest uint32.
    sleep_blocks_ = static_cast<std::uint32_t>(
        std::min(std::ceil(kSleepSeconds * sr / static_cast<double>(kBlock)), 4294967295.0));

    clear();
    prepared_ = true;
}

// Zeroes all signal memory and counters but keeps buffer sizes and targets. With primed_ false,
// the next tick jumps straight to its targets instead of gliding.
void ReverbInsert::clear() {
    for (auto* buffer : {&fdn_, &pre_left_, &pre_right_, &early_line_, &disp_x_left_, &disp_y_left_, &disp_x_right_,
                         &disp_y_right_})
        std::fill(buffer->begin(), buffer->end(), 0.0f);
    for (auto* chain : {&diffusers_left_, &diffusers_right_}) {
        for (Allpass& stage : *chain) {
            std::fill(stage.buffer.begin(), stage.buffer.end(), 0.0f);
            stage.index = 0;
        }
    }
    delay_ = {};
    gain_ = {};
    damp_state_ = {};
    lowcut_state_ = {};
    mixed_ = {};
    for (std::size_t i = 0; i < kMaxLines; ++i)
        mod_phase_[i] = i < lines_ ? static_cast<float>(static_cast<double>(i) / static_cast<double>(lines_)) : 0.0f;
    write_index_ = 0;
    pre_index_ = 0;
    predelay_current_ = 0.0;
    early_index_ = 0;
    tone_state_ = {};
    dc_x_left_ = dc_y_left_ = dc_x_right_ = dc_y_right_ = 0.0;
    input_gain_ = 1.0;
    output_gain_ = 1.0;
    tail_level_ = 0.0;
    block_position_ = 0;
    block_start_level_ = block_input_peak_ = block_output_peak_ = 0.0;
    history_left_ = {};
    history_right_ = {};
    silent_blocks_ = 0;
    primed_ = false;
    asleep_ = false;
}

void ReverbInsert::reset() {
    // Before the first prepare the buffers are empty and there is nothing to clear.
    if (prepared_) clear();
}

// Only wet and dry can change live; every other setting is fixed at construction.
bool ReverbInsert::set_parameter(std::string_view key, double value) {
    if (name_ == "shimmer-reverb") return false;  // the shimmer sets its own mix around the reverb
    if (key == "wet") {
        wet_ = wet_or_dry(value, 0.3);
    } else if (key == "dry") {
        dry_ = wet_or_dry(value, 0.7);
    } else {
        return false;
    }
    return true;
}

// Reports the length of each diffuser stage on one side, in order.
std::vector<std::size_t> ReverbInsert::diffuser_lengths(bool right) const {
    std::vector<std::size_t> out;
    for (const Allpass& stage : right ? diffusers_right_ : diffusers_left_) out.push_back(stage.buffer.size());
    return out;
}

// A chain of Schroeder all-passes. Each stage writes v = x + g b into its slot and outputs b - g
// v, so with g = 0 each stage is a plain delay of its buffer length.
double ReverbInsert::diffuse(std::vector<Allpass>& chain, double x) {
    const double g = diffusion_gain_;
    for (Allpass& stage : chain) {
        const double b = stage.buffer[stage.index];
        const double v = x + g * b;
        stage.buffer[stage.index] = static_cast<float>(v);
        stage.index = stage.index + 1 == stage.buffer.size() ? 0 : stage.index + 1;
        x = b - g * v;
    }
    return x;
}

// First-order all-pass stages with coefficient 0.62. The number of stages comes from the type row,
// so it stays within the histories sized in prepare.
double ReverbInsert::disperse(std::vector<float>& x_history, std::vector<float>& y_history, double x) const {
    const std::size_t stages = kReverbTypes[type_].dispersion_stages;
    for (std::size_t s = 0; s < stages; ++s) {
        const double y = 0.62 * y_history[s] + x_history[s] - 0.62 * x;
        x_history[s] = static_cast<float>(x);
        y_history[s] = static_cast<float>(y);
        x = y;
    }
    return x;
}

// One stereo frame passes through predelay, early reflections, diffusion, the feedback network,
// then tone, DC blocking and width.
ReverbInsert::Frame ReverbInsert::tick(float l, float r) {
    // Non-finite input becomes zero before it can reach any feedback path.
    l = dsp::finite_or_zero(l);
    r = dsp::finite_or_zero(r);
    const ReverbType& row = kReverbTypes[type_];

    // Targets are taken directly on the first frame after a clear. The input gain is left out and
    // glides from 1, so a frozen reverb fades its input out over about 12 ms.
    if (!primed_) {
        delay_ = target_delay_;
        gain_ = target_gain_;
        predelay_current_ = predelay_samples_;
        output_gain_ = output_gain_target_;
        primed_ = true;
    }

    // Predelay.
    pre_left_[pre_index_] = l;
    pre_right_[pre_index_] = r;
    predelay_current_ += (predelay_samples_ - predelay_current_) * smoothing_;
    // The read position lies predelay_current_ samples behind the sample just written, wrapped
    // into the buffer.
    const double pre_pos = dsp::wrap_position(static_cast<double>(pre_index_) - predelay_current_, pre_left_.size());
    const double pl = dsp::interpolate_circular(pre_left_, pre_pos);
    const double pr = dsp::interpolate_circular(pre_right_, pre_pos);
    pre_index_ = pre_index_ + 1 == pre_left_.size() ? 0 : pre_index_ + 1;

    // Early reflections: odd taps feed the left, even taps the right.
    double early_left = 0.0, early_right = 0.0;
    const std::size_t early_length = early_line_.size();
    if (settings_.early > 0.0) {
        // Early reflections are built from the mono sum of the predelayed pair.
        early_line_[early_index_] = static_cast<float>((pl + pr) * 0.5);
        std::array<double, 8> t{};
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = early_line_[(early_index_ + early_length - early_taps_[k]) % early_length];
        early_left = 0.4 * (0.84 * t[0] + 0.63 * t[2] + 0.47 * t[4] + 0.34 * t[6]);
        early_right = 0.4 * (-0.72 * t[1] - 0.55 * t[3] - 0.4 * t[5] - 0.28 * t[7]);
    }
    early_index_ = early_index_ + 1 == early_length ? 0 : early_index_ + 1;

    const double dl = diffuse(diffusers_left_, pl);
    const double dr = diffuse(diffusers_right_, pr);

    input_gain_ += (input_gain_target_ - input_gain_) * smoothing_;
    output_gain_ += (output_gain_target_ - output_gain_) * smoothing_;

    // Read, damp and low-cut every line.
    const std::size_t length = line_length_;
    for (std::size_t i = 0; i < lines_; ++i) {
        delay_[i] = static_cast<float>(delay_[i] + (static_cast<double>(target_delay_[i]) - delay_[i]) * smoothing_);
        gain_[i] = static_cast<float>(gain_[i] + (static_cast<double>(target_gain_[i]) - gain_[i]) * smoothing_);
        double phase = mod_phase_[i] + mod_increment_;
        if (phase >= 1.0) phase -= 1.0;
        mod_phase_[i] = static_cast<float>(phase);
        // The offset swings by up to mod_depth_ samples around the smoothed delay.
        const double offset = dmath::sin(kTwoPi * mod_phase_[i]) * mod_depth_;
        // A delay modulated below one sample would read the oldest sample of the line, not the
        // newest: the read stays at least one sample behind the write.
        double pos = static_cast<double>(write_index_) - delay_[i] + offset;
        if (delay_[i] - offset < 1.0) pos = static_cast<double>(write_index_) - 1.0;
        const std::span<const float> line(fdn_.data() + i * length, length);
        const double y = dsp::interpolate_circular(line, dsp::wrap_position(pos, length));
        // A one-pole low-pass (damping) is followed by a second one-pole; their difference is a
        // high-pass at the low cut, scaled by the line gain.
        damp_state_[i] = static_cast<float>(damp_state_[i] + (y - damp_state_[i]) * damping_coefficient_);
        lowcut_state_[i] =
            static_cast<float>(lowcut_state_[i] + (static_cast<double>(damp_state_[i]) - lowcut_state_[i]) * lowcut_coefficient_);
        mixed_[i] = static_cast<float>(gain_[i] * (static_cast<double>(damp_state_[i]) - lowcut_state_[i]));
    }

    // Fast Walsh-Hadamard transform, normalised.
    for (std::size_t span = 1; span < lines_; span *= 2) {
        for (std::size_t g = 0; g < lines_; g += 2 * span) {
            for (std::size_t k = g; k < g + span; ++k) {
                const float a = mixed_[k], b = mixed_[k + span];
                mixed_[k] = a + b;
                mixed_[k + span] = a - b;
            }
        }
    }
    // For 8 lines this is 1/√8, about 0.354, which keeps the mix energy-preserving, so the decay
    // per pass is set only by the line gains.
    const double norm = 1.0 / std::sqrt(static_cast<double>(lines_));
    for (std::size_t i = 0; i < lines_; ++i) mixed_[i] = static_cast<float>(mixed_[i] * norm);

    // Feedback with the diffused input: even lines take the left, odd lines the right.
    for (std::size_t j = 0; j < lines_; ++j) {
        double v = mixed_[j] + (j % 2 == 0 ? dl : dr) * input_gain_;
        // The negated test also drops NaN, for which the comparison is false.
        if (!(std::fabs(v) <= kFdnLimit)) v = 0.0;
        fdn_[j * length + write_index_] = static_cast<float>(v);
    }
    write_index_ = write_index_ + 1 == length ? 0 : write_index_ + 1;

    double late_left = 0.0, late_right = 0.0;
    for (std::size_t j = 0; j < lines_; j += 2) late_left += mixed_[j];
    for (std::size_t j = 1; j < lines_; j += 2) late_right += mixed_[j];
    // With 8 lines each side sums 4 lines, scaled by 0.25, the output gain and the row's trim.
    const double late_scale = (2.0 / static_cast<double>(lines_)) * output_gain_ * row.output_trim;
    late_left *= late_scale;
    late_right *= late_scale;

    if (row.dispersion_stages > 0) {
        late_left = disperse(disp_x_left_, disp_y_left_, late_left);
        late_right = disperse(disp_x_right_, disp_y_right_, late_right);
    }

    // A one-pole low-pass at the high cut over the late signal plus early reflections, weighted by
    // the early amount.
    tone_state_[0] += tone_coefficient_ * (settings_.early * early_left + late_left - tone_state_[0]);
    tone_state_[1] += tone_coefficient_ * (settings_.early * early_right + late_right - tone_state_[1]);

    // DC blocker with pole 0.9995 on each side.
    const double y_left = 0.9995 * dc_y_left_ + tone_state_[0] - dc_x_left_;
    dc_x_left_ = tone_state_[0];
    dc_y_left_ = y_left;
    const double y_right = 0.9995 * dc_y_right_ + tone_state_[1] - dc_x_right_;
    dc_x_right_ = tone_state_[1];
    dc_y_right_ = y_right;

    const double mid = (y_left + y_right) / 2.0;
    // Width 0 gives mono, 1 leaves the stereo image unchanged and 2 doubles the side signal.
    const double side = (y_left - y_right) / 2.0 * settings_.width;
    const Frame out{static_cast<float>(mid + side), static_cast<float>(mid - side)};
    // Only the left output feeds the peak that the sleep logic compares with kTailFloor.
    block_output_peak_ = std::max(block_output_peak_, static_cast<double>(std::fabs(out.left)));
    return out;
}

// One frame of the block-wise sleep logic around tick: right is null for a one-channel buffer.
void ReverbInsert::run_frame(float& left, float* right, float wet, float dry) {
    // At the start of each block of kBlock frames, the network sleeps only if the last measured
    // tail is below the floor and enough silent blocks have passed.
    if (block_position_ == 0) {
        block_start_level_ = tail_level_;
        block_output_peak_ = 0.0;
        block_input_peak_ = 0.0;
        asleep_ = tail_level_ < kTailFloor && silent_blocks_ >= sleep_blocks_;
    }
    const float l = left;
    const float r = right != nullptr ? *right : l;
    // This block's inputs are kept so that waking can replay them into the network.
    history_left_[block_position_] = l;
    history_right_[block_position_] = r;
    block_input_peak_ = std::max({block_input_peak_, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});

    Frame wet_frame{0.0f, 0.0f};
    // While asleep, tick is skipped and the wet signal is zero; only the dry signal is output.
    if (asleep_) {
        if (block_input_peak_ >= kInputFloor) {
            // Waking: the network gets this block's earlier frames before the current one.
            asleep_ = false;
            for (std::size_t k = 0; k < block_position_; ++k) tick(history_left_[k], history_right_[k]);
            wet_frame = tick(l, r);
        }
    } else {
        wet_frame = tick(l, r);
    }

    if (right != nullptr) {
        left = wet_frame.left * wet + l * dry;
        *right = wet_frame.right * wet + r * dry;
    } else {
        // A mono buffer receives the average of both wet sides.
        left = (wet_frame.left + wet_frame.right) * 0.5f * wet + l * dry;
    }

    if (++block_position_ == kBlock) {
        // The counter holds at its maximum: a wrap would wake a reverb that has slept for ages.
        const bool silent = asleep_ || (block_input_peak_ < kInputFloor && block_start_level_ < kTailFloor);
        // While asleep, tail_level_ keeps the peak of the last block that was awake.
        if (!asleep_) tail_level_ = block_output_peak_;
        if (silent) {
            if (silent_blocks_ != std::numeric_limits<std::uint32_t>::max()) ++silent_blocks_;
        } else {
            silent_blocks_ = 0;
        }
        block_position_ = 0;
    }
}

// Stereo buffers use their first two channels; further channels are untouched. Mono buffers feed
// channel 0 to both inputs.
void ReverbInsert::process(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    if (!prepared_ || buffer.channel_count() == 0 || start >= end) return;
    const std::size_t count = end - start;
    const float wet = wet_, dry = dry_;
    if (buffer.channel_count() >= 2) {
        const auto [left, right] = buffer.stereo_range_mut(start, count);
        for (std::size_t j = 0; j < count; ++j) run_frame(left[j], &right[j], wet, dry);
    } else {
        for (float& sample : buffer.channel_range_mut(0, start, count)) run_frame(sample, nullptr, wet, dry);
    }
}

std::unique_ptr<Insert> build_reverb(std::string_view kind, const ParamMap& params) {
    if (kind == "reverb") return std::make_unique<ReverbInsert>("reverb", params, kReverbPreset);
    if (kind == "convolution-reverb") {
        return std::make_unique<ReverbInsert>("convolution-reverb", params, kConvolutionReverbPreset);
    }
    // Any other kind yields null.
    return nullptr;
}

}  // namespace orvella::effects
