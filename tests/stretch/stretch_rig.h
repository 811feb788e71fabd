#pragma once

// A stretcher configured through the exported functions, fed whole signals in calls of chosen
// sizes, and the signals the tests feed it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "orvella.h"

namespace orvella::test {

using Signal = std::vector<std::vector<float>>;  // channels of samples

class Stretch {
public:
    Stretch(int channels, float rate) : h_(ov_stretch_new()) { ov_stretch_preset_default(h_, channels, rate); }
    ~Stretch() { ov_stretch_free(h_); }
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;
    OvStretch* get() const { return h_; }
    int latency() const { return ov_stretch_input_latency(h_) + ov_stretch_output_latency(h_); }
    void transpose(float semitones, float limit = 0.0f) { ov_stretch_set_transpose_semitones(h_, semitones, limit); }

    // The whole signal in calls whose sizes cycle through `calls`.
    Signal run(const Signal& in, const std::vector<std::size_t>& calls = {128}) {
        Signal out(in.size(), std::vector<float>(in[0].size()));
        std::vector<const float*> ins(in.size());
        std::vector<float*> outs(in.size());
        std::size_t done = 0, i = 0;
        while (done < in[0].size()) {
            const std::size_t n = std::min(calls[i++ % calls.size()], in[0].size() - done);
            for (std::size_t c = 0; c < in.size(); ++c) {
                ins[c] = in[c].data() + done;
                outs[c] = out[c].data() + done;
            }
            ov_stretch_process(h_, ins.data(), int32_t(n), outs.data(), int32_t(n));
            done += n;
        }
        return out;
    }

private:
    OvStretch* h_;
};

struct Partial {
    double frequency, amplitude;
};

// A sum of sines, the same on every channel.
inline Signal partials(const std::vector<Partial>& parts, double rate, std::size_t frames, std::size_t channels = 1,
                       double ratio = 1.0) {
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double v = 0.0;
        for (const Partial& p : parts) v += p.amplitude * std::sin(2.0 * std::numbers::pi * p.frequency * ratio * double(n) / rate);
        x[n] = float(v);
    }
    return Signal(channels, x);
}

inline double ratio_of(double semitones) { return std::exp2(semitones / 12.0); }

}  // namespace orvella::test
