// Runs a CLAP plugin out of process the way the host application does: starts the plugin
// helper, creates a shared-memory channel, opens the plugin on it, pushes a generated signal
// through it block by block, writes the result as a 32-bit float WAV file, and prints the
// channel's statistics.
//
//   ov-channel-demo [--plugin PATH --id PLUGIN-ID] [--out FILE.wav]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "channel_blocks.h"
#include "helper_process.h"
#include "host_channel.h"
#include "wav_destination.h"
#include "wav_file.h"

namespace {

using orvella::test::BlockRunner;
using orvella::test::HelperOptions;
using orvella::test::HelperProcess;
using orvella::test::HostChannel;

// Four seconds at 48 kHz is 192000 frames, which divides into exactly 1500 blocks of 128 frames.
constexpr double kSampleRate = 48000.0;
constexpr std::uint32_t kFrames = 128;
constexpr double kSeconds = 4.0;

// Plucked-string-like bursts at two pitches per channel with a loud and a quiet half, so a
// reverb's tail and a dynamics plugin's gain changes both show.
float signal(std::size_t channel, std::size_t frame) {
    const double t = static_cast<double>(frame) / kSampleRate;
    // The envelope restarts every quarter second and decays as exp(-12 * beat), falling to about
    // exp(-3) by the end of each burst.
    const double beat = std::fmod(t, 0.25);
    const double loud = t < kSeconds / 2 ? 0.9 : 0.2;
    const double pitch = channel == 0 ? 110.0 : 164.81;
    return static_cast<float>(loud * std::exp(-beat * 12.0) *
                              (std::sin(2 * M_PI * pitch * t) + 0.3 * std::sin(2 * M_PI * 3 * pitch * t)));
}

// Printed to stdout after --help, and to stderr after the reason when an argument is refused.
constexpr const char* kUsage =
    "usage: ov-channel-demo [--plugin PATH --id PLUGIN-ID] [--out FILE.wav]\n"
    "Runs a CLAP or VST3 plugin out of process over a shared-memory channel and prints the channel's\n"
    "statistics. Without --plugin it runs ZamVerb (/usr/lib/clap/ZamVerb.clap, com.zamaudio.ZamVerb).\n"
    "  --plugin PATH    the plugin bundle; a path ending in .vst3 is opened as VST3, any other as CLAP\n"
    "  --id PLUGIN-ID   the plugin's id in its bundle (as \"orvella-plugin-helper probe PATH\" lists it)\n"
    "  --out FILE.wav   also write the processed signal there; an existing file is replaced only when\n"
    "                   it is a WAV file\n";

struct Options {
    // These defaults stay in force only when neither --plugin nor --id is given.
    std::string path = "/usr/lib/clap/ZamVerb.clap";
    std::string id = "com.zamaudio.ZamVerb";
    std::string out;  // empty: write nothing
};

// The options, or the exit status when the program should end here (after --help or a mistake).
std::variant<Options, int> parse(int argc, char** argv) {
    Options options;
    bool plugin = false, id = false;
    // Prints the reason followed by the usage, and yields exit status 2.
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "ov-channel-demo: %s\n%s", why.c_str(), kUsage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Parsing runs left to right, so an unknown argument before --help returns 2 before --help
        // is reached.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--plugin" && arg != "--id" && arg != "--out") return refuse("unknown argument \"" + arg + "\"");
        // Every accepted option takes the next argument as its value, even one starting with "--".
        // If the same option is repeated, the last value wins.
        if (i + 1 >= argc) return refuse(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--plugin") options.path = value, plugin = true;
        if (arg == "--id") options.id = value, id = true;
        if (arg == "--out") options.out = value;
    }
    // Both options given, or neither given (the defaults), are accepted. Only one of the two is
    // refused.
    if (plugin != id) return refuse("--plugin and --id go together");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    // An int in the variant means parse has already printed its message and the program exits with
    // that status.
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Options& options = std::get<Options>(parsed);
    const std::string& path = options.path;
    const std::string& wav = options.out;
    // The WAV destination is checked before the helper starts or the channel is made, so a bad
    // --out path fails early.
    if (std::string error; !wav.empty() && !orvella::tools::check_wav_destination(wav, error)) {
        std::fprintf(stderr, "ov-channel-demo: %s\n", error.c_str());
        return 1;
    }

    HelperProcess helper(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    std::unique_ptr<HostChannel> channel;
    try {
        // The channel is sized for kFrames per block at kSampleRate. A failure to create it is
        // reported and the program exits with status 1.
        channel = std::make_unique<HostChannel>(HostChannel::Header{.max_frames = kFrames, .sample_rate = kSampleRate});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ov-channel-demo: cannot create a channel: %s\n", e.what());
        return 1;
    }
    BlockRunner blocks(*channel);
    // The format is chosen by the path suffix alone. Any path shorter than five characters is
    // opened as CLAP.
    const bool vst3 = path.size() >= 5 && path.compare(path.size() - 5, 5, ".vst3") == 0;
    auto reply = helper.request({{"op", "open"},
                                 {"format", vst3 ? "vst3" : "clap"},
                                 {"path", path},
                                 {"pluginId", options.id},
                                 {"channel", channel->name()}});
    // The name is unlinked whatever the reply, before the reply is examined.
    channel->unlink();  // the helper has attached (or refused); the name is no longer needed
    if (!reply) {
        std::fprintf(stderr, "ov-channel-demo: the plugin helper did not answer the request to open %s\n",
                     path.c_str());
        return 1;
    }
    // The helper's error text is shown only when it is a string; any other form falls back to a
    // fixed message.
    if ((*reply)["ok"] != true) {
        const auto error = reply->find("error");
        std::fprintf(stderr, "ov-channel-demo: cannot open %s: %s\n", path.c_str(),
                     error != reply->end() && error->is_string() ? error->get<std::string>().c_str()
                                                                 : "the plugin helper gave no reason");
        return 1;
    }
    // Name and vendor are read as strings, while the instance, channel counts and latency are
    // printed in whatever form the reply holds them.
    std::printf("opened %s by %s as instance %s: %s in / %s out, latency %s\n",
                (*reply)["name"].get<std::string>().c_str(), (*reply)["vendor"].get<std::string>().c_str(),
                (*reply)["instance"].dump().c_str(), (*reply)["inputs"].dump().c_str(),
                (*reply)["outputs"].dump().c_str(), (*reply)["latency"].dump().c_str());

    const auto total = static_cast<std::size_t>(kSeconds * kSampleRate);
    std::vector<float> result;
    // The result is interleaved stereo, so it needs two floats per frame: 384000 in total.
    result.reserve(total * 2);
    std::vector<double> round_trips;
    double peak_in = 0, peak_out = 0, difference = 0;
    for (std::size_t start = 0; start < total; start += kFrames) {
        // This is min(128, total - start). With these constants every block is full, but a
        // remainder would make the last block shorter.
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(kFrames, total - start));
        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < frames; ++i) {
                channel->input_plane(c)[i] = signal(c, start + i);
                // Peak input is measured on the float stored in the plane, not on the double
                // computed before conversion.
                peak_in = std::max(peak_in, std::fabs(static_cast<double>(channel->input_plane(c)[i])));
            }
        const auto t0 = std::chrono::steady_clock::now();
        // A block that gets no answer ends the program and reports its index, start / kFrames.
        if (!blocks.run(frames)) {
            std::fprintf(stderr, "ov-channel-demo: the helper did not answer block %zu\n", start / kFrames);
            return 1;
        }
        round_trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        // The loop runs frame by frame, so result alternates channel 0 and channel 1. The
        // difference recomputes the input signal and keeps the largest absolute change the plugin
        // made to any sample.
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < 2; ++c) {
                result.push_back(channel->output_plane(c)[i]);
                difference = std::max(difference, std::fabs(static_cast<double>(channel->output_plane(c)[i]) -
                                                             static_cast<double>(signal(c, start + i))));
                peak_out = std::max(peak_out, std::fabs(static_cast<double>(channel->output_plane(c)[i])));
            }
    }
    // The reply to close is not used. The helper's input is then closed and its exit awaited.
    helper.request({{"op", "close"}, {"instance", (*reply)["instance"]}});
    helper.close_input();
    helper.wait_exit();

    if (!wav.empty()) {
        orvella::tools::Planes planes(2, std::vector<float>(result.size() / 2));
        // This undoes the interleaving: element i goes to channel i % 2, frame i / 2. For example,
        // result[5] goes to planes[1][2].
        for (std::size_t i = 0; i < result.size(); ++i) planes[i % 2][i / 2] = result[i];
        if (std::string error; !orvella::tools::write_wav(wav, planes, kSampleRate, error)) {
            std::fprintf(stderr, "ov-channel-demo: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", wav.c_str());
    }
    // Sorting lets the median and the percentile be picked by index.
    std::sort(round_trips.begin(), round_trips.end());
    const orvella::test::ChannelStats stats = orvella::test::channel_stats(*channel);
    std::printf("processed %.1f s stereo at %.0f Hz: peak in %.3f, peak out %.3f, largest change %.3f\n",
                kSeconds, kSampleRate, peak_in, peak_out, difference);
    // The channel reports nanoseconds. The mean is total_ns / blocks / 1000 µs, and a count of
    // zero prints 0 instead of dividing.
    std::printf("channel statistics: %llu blocks, mean %.1f us, last %.1f us, longest %.1f us in the plugin\n",
                static_cast<unsigned long long>(stats.blocks),
                stats.blocks ? static_cast<double>(stats.total_ns) / static_cast<double>(stats.blocks) / 1000.0 : 0.0,
                static_cast<double>(stats.last_ns) / 1000.0, static_cast<double>(stats.longest_ns) / 1000.0);
    // With 1500 round trips, the median is entry 750 and the 99th percentile is entry 1500 * 99 /
    // 100 = 1485. The list is never empty because total is positive.
    std::printf("host round trip per %u-frame block: median %.1f us, 99th percentile %.1f us\n", kFrames,
                round_trips[round_trips.size() / 2], round_trips[round_trips.size() * 99 / 100]);
    return 0;
}
