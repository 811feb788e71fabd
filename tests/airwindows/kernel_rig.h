#pragma once

// Drives one concrete kernel through a real processor (so begin runs at every control-block
// start exactly as in the engine) while keeping a view of the kernel's state and counting how
// often its output guard fired.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/processor.h"

namespace orvella::airwindows::test {

// Forwards to the kernel under test and counts the calls whose output guard fired.
class GuardCounter final : public Kernel {
public:
    GuardCounter(Kernel& inner, std::unique_ptr<Kernel> owned, int& blowups)
        : inner_(inner), owned_(std::move(owned)), blowups_(blowups) {}
    void begin(const Params& params, double sample_rate) override { inner_.begin(params, sample_rate); }
    bool run(std::span<float> left, std::span<float> right) override {
        const bool blown = inner_.run(left, right);
        if (blown) ++blowups_;
        return blown;
    }
    void reset() override { inner_.reset(); }

private:
    Kernel& inner_;
    std::unique_ptr<Kernel> owned_;
    int& blowups_;
};

struct Stereo {
    std::vector<float> left, right;
};

template <class K>
class Rig {
public:
    explicit Rig(std::size_t kind, double rate = 48000.0) : Rig(kind, rate, std::make_unique<K>()) {}

    // Any kernel, for example the kind's own from the kernel table.
    Rig(std::size_t kind, double rate, std::unique_ptr<K> kernel) : kernel_(kernel.get()) {
        auto counted = std::make_unique<GuardCounter>(*kernel_, std::move(kernel), blowups_);
        processor_.emplace(*Processor::with_kernel(kind, rate, std::move(counted)));
    }

    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Sets a parameter by its key; an unknown key is a test error.
    void set(std::string_view key, double value) {
        const auto& list = processor_->spec().params;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].key == key) {
                processor_->set_param(i, value);
                return;
            }
        }
        ADD_FAILURE() << "no parameter " << key;
    }

    Stereo run(Stereo audio, std::size_t block = 128) {
        const std::size_t n = std::min(audio.left.size(), audio.right.size());
        for (std::size_t at = 0; at < n; at += block) {
            const std::size_t len = std::min(block, n - at);
            processor_->process(std::span(audio.left).subspan(at, len), std::span(audio.right).subspan(at, len));
        }
        return audio;
    }

    // The same signal on both channels; returns the left output.
    std::vector<float> run_mono(const std::vector<float>& signal) { return run({signal, signal}).left; }

    // A constant input for `frames` samples; returns the last left output.
    float settle(float value, std::size_t frames) {
        return run_mono(std::vector<float>(frames, value)).back();
    }

    Processor& processor() { return *processor_; }
    K& kernel() { return *kernel_; }
    int blowups() const { return blowups_; }

private:
    K* kernel_;
    int blowups_ = 0;
    std::optional<Processor> processor_;
};

// Largest change the dither can make to a result of this size: the noise scales with the
// result's exponent and stays within about one 32-bit unit in the last place.
inline double dither_tolerance(double value) { return std::fabs(value) * 2.5e-7 + 1e-30; }

inline double peak(const std::vector<float>& samples) {
    double m = 0.0;
    for (float s : samples) m = std::max(m, double(std::fabs(s)));
    return m;
}

}  // namespace orvella::airwindows::test
