/*
 * Declares the audio-processing side of the VST3 binary interface, with record layouts pinned by
 * static_asserts. A host offers speaker arrangements through setBusArrangements and passes mode,
 * sample size, block size and rate once through setupProcessing. It switches processing on with
 * setProcessing, then calls process with one ProcessData per block. That record points at the bus
 * buffers, the parameter-change and event lists, and the ProcessContext.
 */
#pragma once

// The audio side of a VST3 plugin: speaker arrangements, process set-up and process data.

#include "orvella/vst3/base.h"
#include "orvella/vst3/component.h"
#include "orvella/vst3/events.h"
#include "orvella/vst3/parameters.h"

namespace orvella::vst3 {

using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;

inline constexpr SpeakerArrangement kSpeakerArrEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerArrMono = 1ull << 19;  // the centre speaker M
inline constexpr SpeakerArrangement kSpeakerArrStereo = 0x3;       // left and right

inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

// Three 32-bit fields take 12 bytes, so the double is padded up to offset 16 and the record to 24.
struct ProcessSetup {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 max_samples_per_block;
    double sample_rate;
};
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, max_samples_per_block) == 8 &&
              offsetof(ProcessSetup, sample_rate) == 16);

// num_channels is padded to 8, so silence_flags sits at offset 8, where bit n marks channel n
// silent; the pointer union follows at 16.
struct AudioBusBuffers {
    int32 num_channels;
    uint64 silence_flags;
    // symbolic_sample_size decides which member is valid: channel_buffers32 for kSample32,
    // channel_buffers64 for kSample64.
    union {
        Sample32** channel_buffers32;
        Sample64** channel_buffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silence_flags) == 8 &&
              offsetof(AudioBusBuffers, channel_buffers32) == 16);

struct Chord {
    uint8 key_note;
    uint8 root_note;
    int16 chord_mask;
};
struct FrameRate {
    uint32 frames_per_second;
    uint32 flags;
};
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);

// The 4-byte state is padded to 8 for sample_rate, and the 8-byte fields then run to tempo at 72.
// The time signature ends at 88, chord and smpte_offset_subframes fill to 96, and frame_rate takes
// 8 more. The last int32 at 104 is padded to 112.
struct ProcessContext {
    uint32 state;
    double sample_rate;
    int64 project_time_samples;
    int64 system_time;
    int64 continous_time_samples;
    double project_time_music;
    double bar_position_music;
    double cycle_start_music;
    double cycle_end_music;
    double tempo;
    int32 time_sig_numerator;
    int32 time_sig_denominator;
    Chord chord;
    int32 smpte_offset_subframes;
    FrameRate frame_rate;
    int32 samples_to_next_clock;
};
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sample_rate) == 8 &&
              offsetof(ProcessContext, continous_time_samples) == 32 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frame_rate) == 96 &&
              offsetof(ProcessContext, samples_to_next_clock) == 104);

// Five int32 fields end at 20 and are padded to 24. The seven pointers then follow in 8-byte steps
// from 24 to 72, so the size assert holds only where pointers are 8 bytes.
struct ProcessData {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 num_samples;
    int32 num_inputs;
    int32 num_outputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* input_parameter_changes;
    IParameterChanges* output_parameter_changes;
    IEventList* input_events;
    IEventList* output_events;
    ProcessContext* process_context;
};
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, num_outputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, input_parameter_changes) == 40 && offsetof(ProcessData, input_events) == 56 &&
              offsetof(ProcessData, process_context) == 72);

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                       int32 num_outs) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolic_sample_size) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr Uid iid = Uid::of(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

}  // namespace orvella::vst3
