/*
 * Declares the optional function tables a CLAP plugin or host can offer beside the core records,
 * each under a string id that get_extension is asked for. Plugin tables are called by the host
 * with the clap_plugin pointer, and host tables are called by the plugin with the clap_host
 * pointer. Paired tables link the two sides: the plugin registers a timer or file descriptor
 * through the host table, and the host later calls the plugin's on_timer or on_fd with the same id
 * or fd. Info records are filled by the callee into memory the caller passes in. On x86-64
 * static_asserts pin the sizes and key offsets.
 */
#pragma once

// CLAP extensions this host uses or offers: audio ports, note ports, parameters, latency,
// state with its streams, GUI, and the timer and file-descriptor services that Linux plugins
// with editors ask their host for.

#include "orvella/clap/core.h"

namespace orvella::clap {

extern "C" {

// ---- audio ports --------------------------------------------------------------------------
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Bits combined with | into clap_audio_port_info::flags; a main port that supports 64-bit samples
// has 1 | 2 = 3.
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

// Filled by clap_plugin_audio_ports::get into caller memory; the inline 256-byte name from offset
// 4 pushes flags to 260, and padding before the pointer puts port_type at 272.
struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

// Inputs and outputs are counted separately by is_input, and get takes an index from 0 below that
// count, returning false when it did not fill info.
struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

// ---- note ports ---------------------------------------------------------------------------
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
// Bits for clap_note_port_info's dialect fields; support for both the CLAP and MIDI dialects is 1
// | 2 = 3.
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1u << 3;

// Only 32-bit fields and chars, so there is no padding: 12 bytes of id and dialects plus the
// 256-byte name give 268.
struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

// ---- parameters ---------------------------------------------------------------------------
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
// Bits of clap_param_info::flags; a stepped, automatable parameter has 1 | 32 = 33.
inline constexpr std::uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr std::uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr std::uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr std::uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr std::uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;

// id and flags fill the first 8 bytes, so cookie needs no padding; after the 256- and 1024-byte
// text fields the doubles start at 1296, already 8-aligned.
struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

// Info is fetched by param_index from 0 below count, but values and text by clap_id, so a caller
// maps an index to its id through get_info first.
struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // Writes text into a caller buffer; out_buffer_capacity is the callee's bound, in bytes.
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Takes the same event-list tables as clap_process, so parameter events can pass in and out
    // outside a process call.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

// Bits for the flags argument of clap_host_params::rescan.
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

// Called by the plugin on the host; clear takes one param_id together with flag bits.
struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// ---- latency ------------------------------------------------------------------------------
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

// ---- state --------------------------------------------------------------------------------
inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// ctx carries the stream's own state, reached through the stream pointer passed to read. A count
// below size is a partial read, not the end, so a reader loops until it gets 0 or a negative
// count.
struct clap_istream {
    void* ctx;
    // Bytes read; 0 at the end, negative on error.
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

// A count below size is a partial write, so a writer loops until every byte is out or a negative
// count comes back.
struct clap_ostream {
    void* ctx;
    // Bytes written; negative on error.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// save and load only call through the stream tables; the caller supplies both ctx and the function
// behind them.
struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

// ---- gui ----------------------------------------------------------------------------------
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
// Values for clap_window::api and for the api arguments of clap_plugin_gui; the api string tells
// which member of clap_window's union is live.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// On x86-64 unsigned long is 8 bytes like the pointers, so each union member fills offsets 8 to 16
// and the record is 16 bytes.
struct clap_window {
    const char* api;
    union {
        void* cocoa;          // NSView*
        unsigned long x11;    // X11 Window id
        void* win32;          // HWND
        void* ptr;
    };
};

// The three bools take bytes 0 to 2 and one padding byte aligns aspect_ratio_width to 4, giving 12
// bytes.
struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// Fifteen pointers of 8 bytes give 120; set_parent is the eleventh member, so it sits at 10 × 8 =
// 80, and inserting a member would shift every later offset.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// ---- timer support ------------------------------------------------------------------------
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

// register_timer writes the new id through timer_id; the same id arrives as on_timer's timer_id,
// which is how one plugin tells several timers apart.
struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

// ---- posix fd support ---------------------------------------------------------------------
inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
// Bits for register_fd, modify_fd and on_fd; watching for reads and errors is 1 | 4 = 5.
inline constexpr std::uint32_t CLAP_POSIX_FD_READ = 1u << 0;
inline constexpr std::uint32_t CLAP_POSIX_FD_WRITE = 1u << 1;
inline constexpr std::uint32_t CLAP_POSIX_FD_ERROR = 1u << 2;

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, std::uint32_t flags);
};

// Each call is keyed by the fd value itself, so modify_fd and unregister_fd refer to a descriptor
// by the int given to register_fd.
struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*modify_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};

}  // extern "C"

#if defined(__x86_64__)
// in_place_pair ends at 284, and the 8-byte alignment that port_type requires rounds the size up
// to 288.
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, name) == 4 &&
              offsetof(clap_audio_port_info, flags) == 260 && offsetof(clap_audio_port_info, channel_count) == 264 &&
              offsetof(clap_audio_port_info, port_type) == 272 && offsetof(clap_audio_port_info, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports) == 16);
static_assert(sizeof(clap_note_port_info) == 268 && offsetof(clap_note_port_info, supported_dialects) == 4 &&
              offsetof(clap_note_port_info, preferred_dialect) == 8 && offsetof(clap_note_port_info, name) == 12);
static_assert(sizeof(clap_plugin_note_ports) == 16);
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, flags) == 4 &&
              offsetof(clap_param_info, cookie) == 8 && offsetof(clap_param_info, name) == 16 &&
              offsetof(clap_param_info, module) == 272 && offsetof(clap_param_info, min_value) == 1296 &&
              offsetof(clap_param_info, max_value) == 1304 && offsetof(clap_param_info, default_value) == 1312);
static_assert(sizeof(clap_plugin_params) == 48 && offsetof(clap_plugin_params, value_to_text) == 24 &&
              offsetof(clap_plugin_params, flush) == 40);
static_assert(sizeof(clap_host_params) == 24);
static_assert(sizeof(clap_plugin_latency) == 8 && sizeof(clap_host_latency) == 8);
static_assert(sizeof(clap_istream) == 16 && offsetof(clap_istream, read) == 8);
static_assert(sizeof(clap_ostream) == 16 && offsetof(clap_ostream, write) == 8);
static_assert(sizeof(clap_plugin_state) == 16 && sizeof(clap_host_state) == 8);
static_assert(sizeof(clap_window) == 16 && offsetof(clap_window, x11) == 8);
static_assert(sizeof(clap_gui_resize_hints) == 12 && offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert(sizeof(clap_plugin_gui) == 120 && offsetof(clap_plugin_gui, create) == 16 &&
              offsetof(clap_plugin_gui, destroy) == 24 && offsetof(clap_plugin_gui, set_parent) == 80 &&
              offsetof(clap_plugin_gui, show) == 104 && offsetof(clap_plugin_gui, hide) == 112);
static_assert(sizeof(clap_host_gui) == 40 && offsetof(clap_host_gui, closed) == 32);
static_assert(sizeof(clap_plugin_timer_support) == 8 && sizeof(clap_host_timer_support) == 16);
static_assert(sizeof(clap_plugin_posix_fd_support) == 8 && sizeof(clap_host_posix_fd_support) == 24);
#endif

}  // namespace orvella::clap
