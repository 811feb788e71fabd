// Channel event records as a host could write them, taken by a render loop from a real channel
// and converted into the CLAP event list of a hosted plugin (the fixture library's gain effect,
// and its instruments in the CLAP and the MIDI note dialect). Whatever the records hold, every
// block is acknowledged and the plugin sees only well-formed events inside the block, in time
// order, and parameter values only for ids it declared, inside their ranges.
//
// Input: the plugin (1 byte), the block's frames (2 bytes), its flags (1 byte), the slot's event
// count (2 bytes, not clamped), then the event records (24 bytes each) as they lie in the channel.
#include "fixture_probe.h"
#include "helper/processor.h"
#include "helper/render_loop.h"
#include "host_channel.h"
#include "ipc/channel.h"
#include "ipc/channel_layout.h"
#include "orvella/clap.h"
#include "orvella/plugin_host/file_unit.h"
#include "platform/clock.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace orvella;
namespace layout = ipc::layout;

constexpr std::uint32_t kMaxFrames = 256;
const std::string kLibrary = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
constexpr std::array<const char*, 3> kPlugins = {"org.orvella.fixture.gain", "org.orvella.fixture.instrument",
                                                 "org.orvella.fixture.instrument-midi"};

// The parameters the gain fixture declares (its hidden one included); the instruments have none.
struct DeclaredParam {
    std::uint32_t id;
    double min, max;
};
constexpr std::array<DeclaredParam, 6> kGainParams = {
    {{0, 0.0, 2.0}, {1, 0.0, 3.0}, {2, 0.0, 1.0}, {3, 0.0, 30.0}, {4, 0.0, 1.0}, {4000000000u, -1.0, 1.0}}};

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "channel_events: %s\n", what);
    std::abort();
}

// What the fixture library recorded of the events its plugins received.
struct Recorder {
    FixtureClearFn clear;
    FixtureEventCountFn count;
    FixtureEventFn event;

    static Recorder find() {
        void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
        require(library != nullptr, "the fixture library is not loaded");
        Recorder r{reinterpret_cast<FixtureClearFn>(dlsym(library, "orvella_fixture_clear")),
                   reinterpret_cast<FixtureEventCountFn>(dlsym(library, "orvella_fixture_event_count")),
                   reinterpret_cast<FixtureEventFn>(dlsym(library, "orvella_fixture_event"))};
        require(r.clear && r.count && r.event, "the fixture library's recorder is missing");
        return r;
    }
};

// One plugin opened as the helper opens it, served by a render loop on a channel of its own.
struct Rig {
    std::unique_ptr<FileUnit> unit;
    std::unique_ptr<test::HostChannel> host;
    std::unique_ptr<helper::RenderLoop> loop;
    std::uint32_t block_id = 0;

    explicit Rig(const char* plugin_id) {
        auto opened = FileUnit::open("clap", kLibrary, plugin_id, 48000.0, kMaxFrames);
        require(bool(opened), "the fixture plugin did not open");
        unit = opened.take();
        helper::Processor processor;
        if (unit->info().is_instrument) {
            auto made = unit->instrument();
            require(bool(made), "no instrument");
            processor = made.take();
        } else {
            auto made = unit->insert();
            require(bool(made), "no insert");
            processor = made.take();
        }
        std::visit([](auto& p) { p->prepare(48000.0, kMaxFrames); }, processor);
        host = std::make_unique<test::HostChannel>(test::HostChannel::Header{.max_frames = kMaxFrames});
        auto attached = ipc::Channel::open(host->name());
        host->unlink();
        auto& channel = std::get<ipc::Channel>(attached);
        const std::uint32_t last_seen = channel.done_word();
        loop = std::make_unique<helper::RenderLoop>(std::move(processor), std::move(channel),
                                                    std::make_shared<std::atomic<bool>>(false), last_seen);
    }
};

template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void check_events(const Recorder& recorder, std::uint32_t frames) {
    const std::uint32_t count = recorder.count();
    std::uint32_t last_time = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const FixtureEvent e = recorder.event(i);
        require(e.time < std::max<std::uint32_t>(frames, 1), "an event lies outside its block");
        require(e.time >= last_time, "events are out of time order");
        last_time = e.time;
        switch (e.type) {
        case clap::CLAP_EVENT_NOTE_ON:
        case clap::CLAP_EVENT_NOTE_OFF:
            require(e.channel >= 0 && e.channel < 16 && e.key >= 0 && e.key < 128, "note channel or key out of range");
            require(e.value >= 0.0 && e.value <= 1.0, "note velocity out of range");
            break;
        case clap::CLAP_EVENT_MIDI:
            require((e.midi[0] & 0x80) != 0 && e.midi[1] < 128 && e.midi[2] < 128, "malformed MIDI message");
            break;
        case clap::CLAP_EVENT_PARAM_VALUE: {
            require(std::isfinite(e.value), "a parameter value is not finite");
            const auto declared = std::ranges::find(kGainParams, e.param_id, &DeclaredParam::id);
            require(declared != kGainParams.end(), "a parameter id the plugin never declared");
            require(e.value >= declared->min && e.value <= declared->max, "a parameter value outside its range");
            break;
        }
        default:
            require(false, "an event of a type the host never sends");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::array<std::unique_ptr<Rig>, kPlugins.size()> rigs;
    const std::size_t which = take<std::uint8_t>(data, size) % kPlugins.size();
    const auto frames = static_cast<std::uint32_t>(take<std::uint16_t>(data, size) % (2 * kMaxFrames + 1));
    const auto flags = static_cast<std::uint32_t>(take<std::uint8_t>(data, size));
    const auto event_count = static_cast<std::uint32_t>(take<std::uint16_t>(data, size));

    if (!rigs[which]) rigs[which] = std::make_unique<Rig>(kPlugins[which]);
    Rig& rig = *rigs[which];
    static const Recorder recorder = Recorder::find();

    const std::size_t bytes = std::min(size, layout::max_events * layout::event_record_size);
    std::memset(rig.host->base() + layout::events_offset, 0, layout::max_events * layout::event_record_size);
    std::memcpy(rig.host->base() + layout::events_offset, data, bytes);

    recorder.clear();
    rig.host->hand_over(++rig.block_id, frames, flags, {}, event_count);
    require(rig.loop->serve_next(platform::monotonic_ns() + 10'000'000'000ull), "the render loop saw no block");
    require(rig.host->load32(layout::done_word) == rig.block_id, "the block was not acknowledged");
    check_events(recorder, std::min(frames, kMaxFrames));
    return 0;
}
