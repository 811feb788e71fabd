#pragma once

// The engine's stereo algorithmic reverb: a modulated predelay, eight early-reflection taps, two
// chains of four diffusing all-passes and a feedback delay network of 8 or 4 modulated lines
// mixed by a Hadamard matrix, then an optional dispersion chain, a tone low-pass, a DC blocker
// and a width control. Its sine and power come from the deterministic routines, so its output
// repeats bit for bit. Once its tail has died away it sleeps through silence in 128-frame blocks
// and wakes without losing a sample of new input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvella/factory.h"
#include "orvella/insert.h"

namespace orvella::effects {

// The settings a kind hands to the reverb; the parameter map can override each of them.
struct ReverbPreset {
    std::uint64_t mode;  // the default for the "type" key, 0..3
    double size;
    double decay;
    double damping;
    double diffusion;
    double predelay;
    double low_cut;
    double high_cut;
    double mod_depth;
    double mod_rate;
    double width;
    double early;
    double freeze;
};

inline constexpr ReverbPreset kReverbPreset{0, 0.5, 2.0, 0.4, 0.7, 0.02, 80.0, 12000.0, 0.25, 0.6, 1.0, 0.3, 0.0};
inline constexpr ReverbPreset kConvolutionReverbPreset{1,    0.8,     3.5,  0.4,  0.85, 0.02, 80.0,
                                                       12000.0, 0.25, 0.6, 1.0, 0.45, 0.0};

// One row of the type table: how a type scales the room and voices the network.
struct ReverbType {
    double scale;
    double diffusion_offset;
    double damping_offset;
    std::size_t lines;
    std::size_t dispersion_stages;
    double early_scale;
    double output_trim;
};

inline constexpr std::array<ReverbType, 4> kReverbTypes{{
    {0.45, -0.06, 0.15, 8, 0, 0.75, 1.13},
    {1.0, 0.1, 0.1, 8, 0, 1.6, 1.0},
    {0.55, 0.18, -0.22, 8, 0, 0.3, 0.65},
    {0.26, -0.2, 0.05, 4, 36, 0.2, 0.81},
}};

class ReverbInsert final : public Insert {
public:
    static constexpr std::size_t kMaxLines = 8;
    static constexpr std::size_t kBlock = 128;  // the sleep decision is made once per block

    // Settings from the preset, overridden and clamped by the map; only "wet" and "dry" can
    // change afterwards, and not at all when the name is "shimmer-reverb".
    ReverbInsert(std::string name, const ParamMap& params, const ReverbPreset& preset);

    void prepare(double sample_rate, std::size_t max_frames) override;
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    void reset() override;
    std::string_view name() const override { return name_; }
    bool set_parameter(std::string_view key, double value) override;

    // What prepare derived, for checks against the design.
    std::size_t type() const { return type_; }
    std::size_t lines() const { return lines_; }
    std::size_t line_length() const { return line_length_; }
    const std::array<std::size_t, 8>& early_taps() const { return early_taps_; }
    std::vector<std::size_t> diffuser_lengths(bool right) const;
    const std::array<float, kMaxLines>& target_delays() const { return target_delay_; }
    const std::array<float, kMaxLines>& target_gains() const { return target_gain_; }
    double diffusion_gain() const { return diffusion_gain_; }
    double output_gain_target() const { return output_gain_target_; }
    double damping_coefficient() const { return damping_coefficient_; }
    double lowcut_coefficient() const { return lowcut_coefficient_; }
    double size() const { return settings_.size; }
    float wet() const { return wet_; }
    float dry() const { return dry_; }

private:
    struct Settings {
        double size, decay, damping, diffusion, predelay, low_cut, high_cut, mod_depth, mod_rate, width, early,
            freeze;
    };
    struct Allpass {
        std::vector<float> buffer;  // its length is the all-pass delay
        std::size_t index = 0;
    };
    struct Frame {
        float left, right;
    };

    void clear();
    Frame tick(float l, float r);
    void run_frame(float& left, float* right, float wet, float dry);
    double diffuse(std::vector<Allpass>& chain, double x);
    double disperse(std::vector<float>& x_history, std::vector<float>& y_history, double x) const;

    std::vector<float> fdn_;  // line i holds samples i * L .. (i + 1) * L - 1
    std::vector<float> pre_left_, pre_right_;
    std::vector<float> early_line_;
    std::vector<Allpass> diffusers_left_, diffusers_right_;
    std::vector<float> disp_x_left_, disp_y_left_, disp_x_right_, disp_y_right_;

    std::string name_;
    std::size_t type_ = 0;
    Settings settings_{};
    double sample_rate_ = 48000.0;

    std::array<float, kMaxLines> target_delay_{};
    std::array<float, kMaxLines> target_gain_{};
    double damping_coefficient_ = 0.0;
    double lowcut_coefficient_ = 0.0;
    double tone_coefficient_ = 0.0;
    double diffusion_gain_ = 0.0;
    double mod_depth_ = 0.0;      // samples
    double mod_increment_ = 0.0;  // cycles per sample
    double predelay_samples_ = 0.0;
    double input_gain_target_ = 0.0;
    double smoothing_ = 0.0;
    double output_gain_target_ = 0.0;
    std::uint32_t sleep_blocks_ = 0;
    std::size_t lines_ = 0;
    std::size_t line_length_ = 0;

    std::size_t write_index_ = 0;
    std::array<float, kMaxLines> base_delay_{};
    std::array<float, kMaxLines> delay_{};
    std::array<float, kMaxLines> gain_{};
    std::array<float, kMaxLines> damp_state_{};
    std::array<float, kMaxLines> lowcut_state_{};
    std::array<float, kMaxLines> mixed_{};
    std::array<float, kMaxLines> mod_phase_{};
    std::size_t pre_index_ = 0;
    double predelay_current_ = 0.0;
    std::size_t early_index_ = 0;
    std::array<std::size_t, 8> early_taps_{};
    std::array<double, 2> tone_state_{};
    double dc_x_left_ = 0.0, dc_y_left_ = 0.0, dc_x_right_ = 0.0, dc_y_right_ = 0.0;
    double input_gain_ = 1.0;
    double output_gain_ = 1.0;

    double tail_level_ = 0.0;  // the largest left output magnitude of the last completed block
    std::size_t block_position_ = 0;
    double block_start_level_ = 0.0;
    double block_input_peak_ = 0.0;
    double block_output_peak_ = 0.0;
    std::array<float, kBlock> history_left_{};
    std::array<float, kBlock> history_right_{};

    float wet_ = 0.3f;
    float dry_ = 0.7f;
    std::uint32_t silent_blocks_ = 0;
    bool prepared_ = false;
    bool primed_ = false;
    bool asleep_ = false;
};

}  // namespace orvella::effects
