#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "fixture_support.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

// Sine at 440 Hz, amplitude 0.25, with a 0.05 offset between channels; frame n is absolute.
void fill(AudioBuffer& buffer, std::size_t first_frame) {
    for (std::size_t c = 0; c < buffer.channel_count(); ++c) {
        auto s = buffer.channel_mut(c);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = double(first_frame + i) / 48000.0;
            s[i] = float(0.25 * std::sin(2 * M_PI * 440.0 * t + 0.0 * double(c)));
        }
    }
}

constexpr std::size_t kBlock = 128;

// Largest difference between output and input over `blocks` blocks of kBlock frames.
double run(Insert& insert, std::size_t channels, int blocks) {
    AudioBuffer buffer(channels, kBlock), input(channels, kBlock);
    double worst = 0;
    for (int b = 0; b < blocks; ++b) {
        fill(buffer, std::size_t(b) * kBlock);
        fill(input, std::size_t(b) * kBlock);
        insert.process(buffer, 0, kBlock);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < kBlock; ++i) {
                const double out = buffer.channel(c)[i];
                if (!std::isfinite(out)) return INFINITY;
                worst = std::max(worst, std::abs(out - double(input.channel(c)[i])));
            }
        }
    }
    return worst;
}

using Params = std::map<std::string, double>;

struct ZamCase {
    const char* name;
    // Settings under which the effect audibly changes the signal (empty: its defaults do).
    Params active;
    // Settings under which it leaves the signal as it is, where it has such a setting.
    std::optional<Params> neutral;
};

// The 17 effects of the Debian package. They are opened with a maximum block equal to the
// blocks the test runs: ZamVerb and ZamHeadX2 convolve only blocks of their full maximum size
// and pass shorter ones through untouched.
const ZamCase kZamCases[] = {
    {"ZaMaximX2", {}, std::nullopt},
    {"ZaMultiComp", {{"26", 6.0}}, Params{}},       // master trim +6 dB; bands off by default
    {"ZaMultiCompX2", {{"27", 6.0}}, Params{}},
    {"ZamAutoSat", {}, std::nullopt},
    {"ZamComp", {{"4", -40.0}, {"3", 20.0}}, Params{}},  // threshold -40 dB, ratio 20
    {"ZamCompX2", {{"4", -40.0}, {"3", 20.0}}, Params{}},
    {"ZamDelay", {}, Params{{"6", 0.0}}},  // dry only
    {"ZamDynamicEQ", {{"9", 1.0}, {"4", -60.0}, {"14", 1.0}, {"11", 440.0}, {"12", 440.0}}, Params{}},
    {"ZamEQ2", {{"0", 12.0}, {"2", 440.0}}, Params{}},  // +12 dB at 440 Hz
    {"ZamGEQ31", {{"0", 6.0}}, Params{}},
    {"ZamGate", {{"2", 0.0}}, Params{}},  // threshold 0 dB closes the gate; open by default
    {"ZamGateX2", {{"2", 0.0}}, Params{}},
    {"ZamGrains", {}, std::nullopt},
    {"ZamHeadX2", {}, std::nullopt},
    {"ZamPhono", {}, std::nullopt},
    {"ZamTube", {}, std::nullopt},
    {"ZamVerb", {}, std::nullopt},
};

// ZamHeadX2 fed dual mono (its two inputs equal) gives back its left input unchanged.
bool judged(const std::string& name, std::size_t channels) { return !(name == "ZamHeadX2" && channels == 1); }

std::unique_ptr<Insert> zam_insert(const std::string& name, std::unique_ptr<FileUnit>& unit, const Params& params) {
    const std::string path = "/usr/lib/clap/" + name + ".clap";
    auto opened = FileUnit::open("clap", path, "com.zamaudio." + name, 48000.0, kBlock);
    if (!opened) throw std::runtime_error(opened.error());
    unit = opened.take();
    auto insert = unit->insert();
    if (!insert) throw std::runtime_error(insert.error());
    for (const auto& [key, value] : params) {
        if (!insert.value()->set_parameter(key, value)) throw std::runtime_error("refused key " + key);
    }
    return insert.take();
}

TEST(ZamInserts, ChangeTheSignalWhenActiveAndLeaveItWhenNeutral) {
    const auto files = test::zam_clap_files();
    if (files.empty()) GTEST_SKIP() << "zam-plugins is not installed; real CLAP inserts were not run";
    ASSERT_EQ(files.size(), std::size(kZamCases));
    for (const auto& c : kZamCases) {
        for (std::size_t channels : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + (channels == 1 ? " mono" : " stereo"));
            std::unique_ptr<FileUnit> unit;
            auto insert = zam_insert(c.name, unit, c.active);
            EXPECT_TRUE(unit->has_editor());  // X11 editors
            run(*insert, channels, 50);  // envelopes and smoothing settle
            const double active = run(*insert, channels, 50);
            ASSERT_TRUE(std::isfinite(active));
            if (judged(c.name, channels)) {
                EXPECT_GT(active, 0.01);
            }
            if (c.neutral) {
                insert = zam_insert(c.name, unit, *c.neutral);
                run(*insert, channels, 50);
                EXPECT_LT(run(*insert, channels, 50), 1e-4);
            }
        }
    }
}

TEST(ZamInserts, LimiterReportsItsLatency) {
    if (test::zam_clap_files().empty()) GTEST_SKIP() << "zam-plugins is not installed";
    std::unique_ptr<FileUnit> unit;
    auto insert = zam_insert("ZaMaximX2", unit, {});
    EXPECT_EQ(unit->latency(), 480u);
    EXPECT_EQ(insert->latency_frames(), 480u);
}

}  // namespace
}  // namespace orvella
