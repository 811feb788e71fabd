/*
 * Declares the C-layout records and function-pointer tables exchanged with a CLAP plugin library.
 * The exported clap_plugin_entry yields a factory by string id, the factory yields clap_plugin
 * instances bound to a caller-filled clap_host, and each instance's process function takes a
 * clap_process carrying audio buffers and event lists. Events travel as pointers to
 * clap_event_header, and the concrete record is chosen from space_id and type. On x86-64 the
 * static_asserts pin sizes and offsets, so a moved or resized field fails to compile instead of
 * misreading a library built separately.
 */
#pragma once

// The CLAP plugin ABI as this host speaks it: plain C-layout records and function tables,
// declared here from the published standard's layouts. Only what the host uses is declared.

#include <cstddef>
#include <cstdint>

namespace orvella::clap {

extern "C" {

using clap_id = std::uint32_t;
// Equals UINT32_MAX, 4294967295 with all 32 bits set, the largest value a clap_id can hold.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Byte capacity of the fixed name arrays in ext.h; a NUL-terminated name in it has at most 255
// visible chars.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
// Capacity of clap_param_info::module; at 1024 bytes it runs that record from offset 272 to 1296,
// where min_value begins.
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// Three 32-bit words with no padding, 12 bytes; where it leads a record holding pointers, 4
// padding bytes follow, which is why clap_plugin_entry::init and clap_plugin_descriptor::id sit at
// 16 rather than 12.
struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
using clap_version_t = clap_version;
// The version this host implements.
inline constexpr clap_version CLAP_VERSION{1, 2, 2};
// Versions 1.x and later share the ABI; 0.x was experimental.
inline constexpr bool clap_version_is_compatible(clap_version v) { return v.major >= 1; }

// Forward declarations let clap_plugin and clap_host name each other and clap_process in their
// function pointers before the full definitions.
struct clap_host;
struct clap_plugin;
struct clap_process;

// Describes one plugin class; the factory returns a pointer to one per index, and
// clap_plugin::desc points at one. The record holds only pointers, so copying it copies no text.
struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // The list carries no count; a reader walks it until the null entry.
    const char* const* features;  // null-terminated list
};

using clap_process_status = std::int32_t;
// Fixed numbers returned by clap_plugin::process as a plain int32; renumbering any of them would
// change what an already built plugin's answer means.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// One instance as a table of function pointers plus plugin_data; every function takes the instance
// pointer back as its first argument, which is how a plain C table reaches per-instance state
// without a this pointer.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    // Returns an untyped pointer for an extension id string such as those in ext.h; the caller
    // casts it to the table that id names, and null means the extension is absent.
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// The host side of the same pattern: host_data holds the host's own state, and each callback
// receives this record's pointer to find it. The host fills it and passes it to create_plugin.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

// Passed to clap_plugin_entry::get_factory; the returned const void* is then read as a
// clap_plugin_factory.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Classes are enumerated by index from 0 to get_plugin_count minus one; create_plugin takes the id
// string from one of those descriptors plus the host record the instance will call back into.
struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// The one symbol a plugin library exports, under the name "clap_entry".
struct clap_plugin_entry {
    // clap_version comes first so a loader can test it, for example with
    // clap_version_is_compatible, before calling through any pointer.
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};
// The name to look up in the loaded library; the symbol is a clap_plugin_entry object, not a
// function.
inline constexpr char CLAP_ENTRY_SYMBOL[] = "clap_entry";

// ---- events -------------------------------------------------------------------------------

struct clap_event_header {
    // Every event record begins with this header at offset 0, so lists hand out header pointers
    // and a reader casts to the record chosen by space_id and type; size lets a copier move a
    // whole record without knowing its layout.
    std::uint32_t size;  // whole event, header included
    std::uint32_t time;  // frame offset within the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};
inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
// Bits of clap_event_header::flags, combined with |; both set gives 3.
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// Fixed type numbers within the core space; only the note, param-value and midi records are
// declared here, so a reader that meets any other type must skip it rather than cast it to one of
// these.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr std::uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr std::uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr std::uint16_t CLAP_EVENT_MIDI2 = 12;

// After the 4-byte note_id, three 16-bit fields put key at 24; velocity's 8-byte alignment leaves
// 6 padding bytes before offset 32, for 40 bytes in all.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;  // -1: unspecified
    std::int16_t port_index;
    std::int16_t channel;  // 0..15, -1: wildcard
    std::int16_t key;      // 0..127, -1: wildcard
    double velocity;       // 0..1
};

// param_id at 16 leaves a 4-byte gap before the 8-byte cookie at 24; cookie is an opaque pointer
// this header never reads.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Three raw MIDI bytes at offset 18; the record pads to 24 bytes, so its header.size is 24, not
// 21.
struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

// A read-only event list as a C table: ctx is the list's own state, size gives the count, and get
// returns the header at an index below that count.
struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

// try_push returns false when the list refuses an event, so a writer has to handle a failed push
// rather than assume delivery.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- processing ---------------------------------------------------------------------------

struct clap_event_transport;  // the host passes none

// One port's channels: data32 and data64 each point to channel_count sample pointers, one array
// per sample width.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

// One block of work: frames_count frames per channel, audio_inputs_count input and
// audio_outputs_count output buffers, and one event list each way. Only audio_outputs is
// non-const, because the plugin writes into it.
struct clap_process {
    std::int64_t steady_time;  // -1: not available
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

}  // extern "C"

#if defined(__x86_64__)
// Layouts of the standard on x86-64 (System V): sizes and the offsets callers rely on.
static_assert(sizeof(clap_version) == 12);
// Pointers are 8 bytes and 8-aligned here, so a table's size is its pointer count times 8;
// clap_plugin has 2 data and 10 function pointers, 12 × 8 = 96.
static_assert(sizeof(clap_plugin_entry) == 40);
static_assert(offsetof(clap_plugin_entry, init) == 16 && offsetof(clap_plugin_entry, get_factory) == 32);
static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(offsetof(clap_plugin_descriptor, id) == 16 && offsetof(clap_plugin_descriptor, version) == 64 &&
              offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin_factory) == 24 && offsetof(clap_plugin_factory, create_plugin) == 16);
static_assert(sizeof(clap_plugin) == 96);
static_assert(offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, activate) == 32 &&
              offsetof(clap_plugin, process) == 72 && offsetof(clap_plugin, get_extension) == 80 &&
              offsetof(clap_plugin, on_main_thread) == 88);
static_assert(sizeof(clap_host) == 88);
static_assert(offsetof(clap_host, host_data) == 16 && offsetof(clap_host, version) == 48 &&
              offsetof(clap_host, get_extension) == 56 && offsetof(clap_host, request_callback) == 80);
static_assert(sizeof(clap_event_header) == 16 && offsetof(clap_event_header, time) == 4 &&
              offsetof(clap_event_header, space_id) == 8 && offsetof(clap_event_header, type) == 10 &&
              offsetof(clap_event_header, flags) == 12);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, note_id) == 16 &&
              offsetof(clap_event_note, port_index) == 20 && offsetof(clap_event_note, channel) == 22 &&
              offsetof(clap_event_note, key) == 24 && offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, param_id) == 16 &&
              offsetof(clap_event_param_value, cookie) == 24 && offsetof(clap_event_param_value, note_id) == 32 &&
              offsetof(clap_event_param_value, key) == 40 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_midi) == 24 && offsetof(clap_event_midi, port_index) == 16 &&
              offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_input_events) == 24 && offsetof(clap_input_events, get) == 16);
static_assert(sizeof(clap_output_events) == 16 && offsetof(clap_output_events, try_push) == 8);
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, channel_count) == 16 &&
              offsetof(clap_audio_buffer, latency) == 20 && offsetof(clap_audio_buffer, constant_mask) == 24);
// steady_time (8 bytes) and frames_count (4) leave 4 padding bytes, so transport lands at 16 and
// the two counts share offsets 40 to 48.
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, frames_count) == 8 &&
              offsetof(clap_process, transport) == 16 && offsetof(clap_process, audio_inputs) == 24 &&
              offsetof(clap_process, audio_outputs) == 32 && offsetof(clap_process, audio_inputs_count) == 40 &&
              offsetof(clap_process, audio_outputs_count) == 44 && offsetof(clap_process, in_events) == 48 &&
              offsetof(clap_process, out_events) == 56);
#endif

}  // namespace orvella::clap
