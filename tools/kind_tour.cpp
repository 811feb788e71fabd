// Drives a generated test signal through every kind the engine can build, through the exported
// C interface as a host would, and prints each kind's name, latency and output level.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "orvella.h"
#include "orvella/factory.h"

namespace {

// With blocks of 256 and 48000 frames there are 187 full blocks and a last one of 128 frames,
// which the min in the loop allows for.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr std::size_t kFrames = 48000;

// Takes the mean of the squared samples, its square root, then 20·log10; a silent buffer (mean 0)
// or an empty one (mean NaN) fails the rms > 0 test and reports -INFINITY.
double rms_db(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    const double rms = std::sqrt(sum / double(samples.size()));
    return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string arg = argv[1];
        const bool help = arg == "--help" || arg == "-h";
        std::fprintf(help ? stdout : stderr,
                     "%susage: ov-kind-tour\n"
                     "Drives a test signal through every kind the engine builds and prints each kind's latency "
                     "and output level.\n",
                     help ? "" : ("ov-kind-tour: unknown argument \"" + arg + "\"\n").c_str());
        return help ? 0 : 2;
    }
    std::vector<float> source(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        // The sines peak at 0.25 and 0.125, so their RMS is sqrt(0.25²/2 + 0.125²/2) ≈ 0.198,
        // about -14.1 dBFS; one second holds whole cycles of both.
        source[i] = float(0.25 * std::sin(2.0 * M_PI * 220.0 * t) + 0.125 * std::sin(2.0 * M_PI * 3520.0 * t));
    }
    std::printf("input: 1 s of 220 Hz + 3520 Hz at %.1f dBFS RMS, 48 kHz stereo, blocks of %u\n", rms_db(source),
                kBlock);
    std::printf("%-24s %8s %12s %12s\n", "kind", "latency", "left dBFS", "right dBFS");
    int failures = 0;
    for (const std::string& kind : orvella::buildable_kind_names()) {
        OvInsert* insert = ov_insert_new(kind.c_str(), kBlock, kRate);
        if (insert == nullptr) {
            std::printf("%-24s failed: %s\n", kind.c_str(), ov_last_error());
            ++failures;
            continue;
        }
        // Both channels start as copies of the mono source and are processed in place, so after
        // the loop they hold the insert's output.
        std::vector<float> left = source, right = source;
        for (std::size_t done = 0; done < kFrames; done += kBlock) {
            const auto n = uint32_t(std::min<std::size_t>(kBlock, kFrames - done));
            // A failed block is counted, but processing goes on and the kind's line is still
            // printed.
            if (ov_insert_process(insert, left.data() + done, right.data() + done, n) != 0) ++failures;
        }
        std::printf("%-24s %8u %12.2f %12.2f\n", kind.c_str(), ov_insert_latency(insert), rms_db(left), rms_db(right));
        ov_insert_free(insert);
    }
    // Exits with 1 when any kind failed to build or any block failed to process.
    return failures == 0 ? 0 : 1;
}
