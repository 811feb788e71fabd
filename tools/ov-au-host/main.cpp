// ov-au-host: a small Audio Unit host. It finds the Tape Machine effect by its component
// description, sets the bus formats, allocates render resources, renders a WAV file or a
// generated signal in the given block sizes with the given parameter changes, and writes the
// result as a 32-bit float WAV file.
//
//   ov-au-host (--in FILE.wav | --signal sine|noise|sweep [--seconds S] [--rate HZ] [--channels 1|2])
//              [--blocks N[,N...]] [--max-frames N] [--set KEY=VALUE[@FRAME]]... [--in-place] --out FILE.wav


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "wav_destination.h"
#include "wav_file.h"

#include "AudioToolbox/AUAudioUnit.h"
#include "ExtensionBundle.h"

namespace {

// One --set request: the parameter identifier, the value to send and the input frame from which it
// applies (0 when no @FRAME is given).
struct Change {
    std::string key;
    float value;
    std::size_t frame;
};

// Command-line settings; readWav overwrites rate and channels with the file's values, so later
// code reads the actual format from here.
struct Options {
    std::string inPath;
    std::string signal;
    std::string outPath;
    double seconds = 2.0;
    double rate = 48000;
    unsigned channels = 2;
    // The block sizes are used in turn and the list repeats; the default is a single size of 512.
    std::vector<AUAudioFrameCount> blocks{512};
    // 0 means the render maximum is the largest block size.
    AUAudioFrameCount maxFrames = 0;
    std::vector<Change> changes;
    bool inPlace = false;
};

using orvella::tools::Planes;

constexpr const char* kUsage =
    "usage: ov-au-host (--in FILE.wav | --signal sine|noise|sweep [--seconds S] [--rate HZ] [--channels 1|2])\n"
    "                  [--blocks N[,N...]] [--max-frames N] [--set KEY=VALUE[@FRAME]]... [--in-place] --out FILE.wav\n"
    "Renders audio through the Tape Machine effect as an Audio Unit host would and writes a 32-bit float WAV.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ov-au-host: %s\n", message.c_str());
    std::exit(1);
}

// Splits on commas: "512,256" gives {512, 256}. An empty item (as after a trailing comma), a
// non-number, 0 or more than 65536 frames exits.
std::vector<AUAudioFrameCount> parseBlocks(const std::string& text) {
    std::vector<AUAudioFrameCount> blocks;
    std::size_t start = 0;
    // The <= lets the item after the last comma still be parsed; the break below ends the loop
    // once no comma is left.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const unsigned long n = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || n == 0 || n > 65536) fail("bad block size \"" + item + "\"");
        blocks.push_back(AUAudioFrameCount(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return blocks;
}

// Parses KEY=VALUE[@FRAME]: "drive=0.5@48000" gives key drive, value 0.5, frame 48000. An empty
// key, an empty value or frame, or trailing characters after a number exits.
Change parseChange(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) fail("bad parameter change \"" + text + "\"");
    Change change{text.substr(0, equals), 0, 0};
    // The @ is looked for only after the =, so an @ inside the key is kept as part of the key.
    const std::size_t at = text.find('@', equals);
    const std::string value = text.substr(equals + 1, at == std::string::npos ? std::string::npos : at - equals - 1);
    char* end = nullptr;
    change.value = std::strtof(value.c_str(), &end);
    if (value.empty() || *end != '\0') fail("bad parameter value in \"" + text + "\"");
    if (at != std::string::npos) {
        const std::string frame = text.substr(at + 1);
        change.frame = std::strtoull(frame.c_str(), &end, 10);
        if (frame.empty() || *end != '\0') fail("bad frame in \"" + text + "\"");
    }
    return change;
}

// An option that takes a value consumes the next argument through next(), which exits when none is
// left; a repeated option overrides the earlier one, except --set, which accumulates.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        if (arg == "--in") o.inPath = next();
        else if (arg == "--signal") o.signal = next();
        else if (arg == "--out") o.outPath = next();
        else if (arg == "--seconds") o.seconds = std::atof(next().c_str());
        else if (arg == "--rate") o.rate = std::atof(next().c_str());
        else if (arg == "--channels") o.channels = unsigned(std::atoi(next().c_str()));
        else if (arg == "--blocks") o.blocks = parseBlocks(next());
        else if (arg == "--max-frames") o.maxFrames = AUAudioFrameCount(std::atoi(next().c_str()));
        else if (arg == "--set") o.changes.push_back(parseChange(next()));
        else if (arg == "--in-place") o.inPlace = true;
        else {
            std::fprintf(stderr, "ov-au-host: unknown argument \"%s\"\n%s", arg.c_str(), kUsage);
            std::exit(2);
        }
    }
    if (o.outPath.empty()) fail("--out is required");
    // Refused before any rendering: the result never lands on a file that holds something else.
    if (std::string error; !orvella::tools::check_wav_destination(o.outPath, error)) fail(error);
    // True when both are given or neither is.
    if (o.inPath.empty() == o.signal.empty()) fail("give exactly one of --in and --signal");
    if (!(o.seconds > 0 && o.seconds <= 600)) fail("--seconds must lie in (0, 600]");
    // A generated signal is sized from these: bound them before anything is made.
    if (!(o.rate > 0 && o.rate <= 768000)) fail("--rate must lie in (0, 768000]");
    if (o.channels < 1 || o.channels > 2) fail("--channels must be 1 or 2");
    return o;
}

Planes generate(const Options& o) {
    // The frame count is seconds times rate, truncated: 2 s at 48000 Hz gives 96000. Both factors
    // were bounded in parse.
    const std::size_t frames = std::size_t(o.seconds * o.rate);
    Planes planes(o.channels, std::vector<float>(frames));
    // A fixed seed for a xorshift generator, so the noise is the same on every run; the state
    // advances once per channel per frame, so the two channels get different samples.
    uint32_t noise = 0x9e3779b9u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / o.rate;
        for (unsigned c = 0; c < o.channels; ++c) {
            double v = 0;
            if (o.signal == "sine") {
                v = 0.5 * std::sin(2 * M_PI * (c == 0 ? 440.0 : 660.0) * t);
            } else if (o.signal == "noise") {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Maps the 32-bit state from [0, 2^32) to [-1, 1), then scales it to ±0.5.
                v = 0.5 * (double(noise) / 2147483648.0 - 1.0);
            } else if (o.signal == "sweep") {
                // The top frequency is 20 kHz, or 45% of the rate when that is lower: 14400 Hz at
                // 32000 Hz.
                const double f0 = 20, f1 = std::min(20000.0, o.rate * 0.45);
                const double k = std::log(f1 / f0) / o.seconds;
                // The phase is the integral of f0·e^(kt), so the frequency rises exponentially
                // from f0 at t = 0 to f1 at t = seconds.
                v = 0.5 * std::sin(2 * M_PI * f0 * (std::exp(k * t) - 1) / k);
            } else {
                fail("unknown signal \"" + o.signal + "\" (sine, noise or sweep)");
            }
            planes[c][i] = float(v);
        }
    }
    return planes;
}

// Takes Options by reference because it replaces rate and channels with the file's; only 1 or 2
// channels are accepted.
Planes readWav(Options& o) {
    orvella::tools::WavAudio audio;
    std::string error;
    if (!orvella::tools::read_wav(o.inPath, audio, error)) fail(error);
    if (audio.planes.empty() || audio.planes.size() > 2)
        fail(o.inPath + " has " + std::to_string(audio.planes.size()) + " channels; the effect takes 1 or 2");
    o.rate = audio.sample_rate;
    o.channels = unsigned(audio.planes.size());
    return std::move(audio.planes);
}

void writeWav(const std::string& path, const Planes& planes, double rate) {
    std::string error;
    if (!orvella::tools::write_wav(path, planes, rate, error)) fail(error);
}

float peak(const Planes& planes) {
    float p = 0;
    for (const auto& plane : planes)
        for (float s : plane) p = std::max(p, std::fabs(s));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    // The input is made before the unit is set up, because the bus format below uses the rate and
    // channel count that readWav may have changed.
    const Planes input = o.inPath.empty() ? generate(o) : readWav(o);
    const std::size_t total = input.empty() ? 0 : input[0].size();

    // The system makes the installed extension's components known to hosts.
    NSExtensionLoad(orvella::au::tapeMachineExtensionBundle());
    // An effect type with subtype and manufacturer codes; searching from nullptr returns the first
    // matching component.
    const AudioComponentDescription wanted{kAudioUnitType_Effect, OSTypeFromText("ovtp"), OSTypeFromText("Orvl"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &wanted);
    if (component == nullptr) fail("no component aufx ovtp Orvl");

    std::shared_ptr<AUAudioUnit> unit;
    // The completion handler stores the made unit, or exits with the error's code.
    AUAudioUnit::instantiateWithComponentDescription(wanted, 0, [&](std::shared_ptr<AUAudioUnit> made, std::optional<NSError> error) {
        if (error) fail("instantiation failed: " + std::to_string(error->code));
        unit = std::move(made);
    });

    // Input and output bus 0 get the same standard float format at the chosen rate and channel
    // count; a refusal from either bus exits with its status.
    const AVAudioFormat format = AVAudioFormat::standardFormat(o.rate, o.channels);
    NSError error;
    if (!(*unit->inputBusses())[0]->setFormat(format, &error) || !(*unit->outputBusses())[0]->setFormat(format, &error))
    {
        char text[128];
        std::snprintf(text, sizeof text, "the effect refused %u channel(s) at %g Hz (status %ld)", o.channels, o.rate,
                      error.code);
        fail(text);
    }
    // o.blocks always holds at least one size (the default, or at least one item from
    // parseBlocks), so max_element has a result; the largest block also sizes the scratch buffers
    // below.
    const AUAudioFrameCount largest = *std::max_element(o.blocks.begin(), o.blocks.end());
    // Set before allocateRenderResources, which fixes the unit's render maximum; --max-frames
    // overrides the largest block.
    unit->setMaximumFramesToRender(o.maxFrames > 0 ? o.maxFrames : largest);
    if (!unit->allocateRenderResourcesAndReturnError(&error))
        fail("allocation failed with status " + std::to_string(error.code));

    // Identifiers are resolved to addresses once, before rendering. When several parameters share
    // an identifier, the last one in the tree wins; an unknown identifier exits.
    std::vector<std::pair<Change, AUParameterAddress>> changes;
    for (const Change& change : o.changes) {
        std::shared_ptr<AUParameter> parameter;
        for (const auto& p : unit->parameterTree()->allParameters())
            if (p->identifier() == change.key) parameter = p;
        if (!parameter) fail("the effect has no parameter \"" + change.key + "\"");
        changes.emplace_back(change, parameter->address());
    }

    std::printf("%s: %u channel(s) at %g Hz, %zu frames, blocks of", AudioComponentCopyName(component).c_str(),
                o.channels, o.rate, total);
    for (AUAudioFrameCount b : o.blocks) std::printf(" %u", b);
    std::printf(", maximum %u, latency %g s%s\n", unit->maximumFramesToRender(), unit->latency(),
                o.inPlace ? ", in place" : "");

    AURenderBlock render = unit->renderBlock();
    AUScheduleParameterBlock schedule = unit->scheduleParameterBlock();
    Planes output(o.channels, std::vector<float>(total));
    std::vector<std::vector<float>> scratch(o.channels, std::vector<float>(largest));
    // Raw storage in max_align_t units keeps the AudioBufferList aligned, with room for two
    // buffers, the most that --channels or readWav allow.
    std::vector<std::max_align_t> listStorage(AudioBufferListSizeForBuffers(2) / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
    std::vector<bool> sent(changes.size(), false);
    std::size_t position = 0;
    // The unit calls this for its input. It copies frames from the source, starting at position,
    // into the buffers the unit supplies; position is captured by reference, so it follows the
    // render loop.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                      NSInteger, AudioBufferList* in) -> OSStatus {
        for (UInt32 b = 0; b < in->mNumberBuffers && b < input.size(); ++b)
            std::copy_n(input[b].data() + position, frames, static_cast<float*>(in->mBuffers[b].mData));
        return noErr;
    };
    // Block sizes repeat in order and the last block is cut to what is left: blocks 512,256 over
    // 1000 frames render 512, 256, then 232.
    for (std::size_t k = 0; position < total; ++k) {
        const AUAudioFrameCount frames = AUAudioFrameCount(std::min<std::size_t>(o.blocks[k % o.blocks.size()], total - position));
        // A change is sent at the start of the first block whose position has reached its frame,
        // so it lands on a block boundary: with blocks of 512, a change at frame 100 takes effect
        // at frame 512.
        for (std::size_t c = 0; c < changes.size(); ++c)
            if (!sent[c] && changes[c].first.frame <= position) {
                // Sent with immediate timing and a ramp of 0 frames, before this block's render
                // call.
                schedule(AUEventSampleTimeImmediate, 0, changes[c].second, changes[c].first.value);
                sent[c] = true;
            }
        list->mNumberBuffers = o.channels;
        for (unsigned c = 0; c < o.channels; ++c)
            list->mBuffers[c] = AudioBuffer{1, frames * 4, o.inPlace ? nullptr : scratch[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp timestamp{};
        // The sample time counts frames from the start of the input, so it matches the frame
        // numbers given with --set.
        timestamp.mSampleTime = double(position);
        timestamp.mFlags = kAudioTimeStampSampleTimeValid;
        const OSStatus status = render(&flags, &timestamp, frames, 0, list, pull);
        // Any status other than noErr exits, reporting the frame where the block began.
        if (status != noErr) fail("render failed with status " + std::to_string(status) + " at frame " + std::to_string(position));
        // Copies from whatever mData the unit left in the list, which in place is a buffer the
        // unit chose.
        for (unsigned c = 0; c < o.channels; ++c)
            std::copy_n(static_cast<const float*>(list->mBuffers[c].mData), frames, output[c].data() + position);
        position += frames;
    }
    // Render resources are released only after every block has rendered, and before the file is
    // written.
    unit->deallocateRenderResources();

    // writeWav checks the destination again when it opens it, so a file that changed since parse
    // is still refused.
    writeWav(o.outPath, output, o.rate);
    std::printf("peak in %.4f, peak out %.4f; wrote %s\n", double(peak(input)), double(peak(output)), o.outPath.c_str());
    return 0;
}
