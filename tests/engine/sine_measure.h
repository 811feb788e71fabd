#pragma once

// Steady-state gain of a processor at one frequency: a sine runs through it long enough to
// settle, then its output is correlated with sine and cosine over a whole number of cycles.
// Delay does not matter to the result, so inserts with latency measure like any other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "orvella/buffer.h"
#include "orvella/factory.h"
#include "orvella/insert.h"

namespace orvella::test {

// Processes one block of samples in place.
using BlockProcessor = std::function<void(std::span<float>)>;

// Frequencies should be whole hertz, so one second holds whole cycles.
inline double measured_gain(const BlockProcessor& process, double frequency, double sample_rate,
                            double amplitude = 0.25, double settle_seconds = 0.25) {
    constexpr std::size_t kBlock = 512;
    const auto settle = static_cast<std::size_t>(settle_seconds * sample_rate);
    const auto window = static_cast<std::size_t>(sample_rate);
    const double step = 2.0 * std::numbers::pi * frequency / sample_rate;
    std::vector<float> block(kBlock);
    double in_phase = 0.0, quadrature = 0.0;
    for (std::size_t done = 0; done < settle + window; done += kBlock) {
        const std::size_t n = std::min(kBlock, settle + window - done);
        for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<float>(amplitude * std::sin(step * double(done + i)));
        process(std::span<float>(block.data(), n));
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t t = done + i;
            if (t < settle) continue;
            in_phase += block[i] * std::sin(step * double(t));
            quadrature += block[i] * std::cos(step * double(t));
        }
    }
    return 2.0 * std::hypot(in_phase, quadrature) / double(window) / amplitude;
}

// The same through a prepared insert, on a one-channel buffer.
inline double measured_gain(Insert& insert, double frequency, double sample_rate, double amplitude = 0.25,
                            double settle_seconds = 0.25) {
    AudioBuffer buffer(1, 512);
    insert.reset();
    return measured_gain(
        [&](std::span<float> block) {
            buffer.set_frames(block.size());
            std::copy(block.begin(), block.end(), buffer.channel_mut(0).begin());
            insert.process(buffer, 0, block.size());
            std::copy(buffer.channel(0).begin(), buffer.channel(0).end(), block.begin());
        },
        frequency, sample_rate, amplitude, settle_seconds);
}

// Runs a whole signal through an insert in blocks of max_frames, on as many channels as given.
inline void run_insert(Insert& insert, std::vector<std::vector<float>>& channels, std::size_t max_frames) {
    AudioBuffer buffer(channels.size(), max_frames);
    const std::size_t total = channels.empty() ? 0 : channels[0].size();
    for (std::size_t done = 0; done < total; done += max_frames) {
        const std::size_t n = std::min(max_frames, total - done);
        buffer.set_frames(n);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            std::copy_n(channels[c].begin() + done, n, buffer.channel_mut(c).begin());
        }
        insert.process(buffer, 0, n);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            std::copy_n(buffer.channel(c).begin(), n, channels[c].begin() + done);
        }
    }
}

// The same, returning the processed channels.
inline std::vector<std::vector<float>> run(Insert& insert, std::vector<std::vector<float>> channels,
                                           std::size_t max_frames = 512) {
    run_insert(insert, channels, max_frames);
    return channels;
}

// A kind built from the factory and prepared; a kind it does not know fails the test and gives null.
inline std::unique_ptr<Insert> prepared(std::string_view kind, const ParamMap& params = {},
                                        double sample_rate = 48000.0, std::size_t max_frames = 512) {
    auto insert = build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    if (insert) insert->prepare(sample_rate, max_frames);
    return insert;
}

}  // namespace orvella::test
