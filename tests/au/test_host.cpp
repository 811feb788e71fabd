/*
 * Provides the helpers the unit tests drive: a repeatable test signal, chained event lists, and
 * TestHost. TestHost builds the unit, switches it to the fake engine when asked, and calls the
 * unit's internal render block. Each render builds a buffer list with host planes or null
 * pointers, and supplies a pull block that copies `source` from `position` into the unit's input
 * buffers. It then reads each output back through the list's pointers as the unit left them.
 * `position` advances only when the block returns noErr, and renderAll repeats render over cycled
 * block sizes.
 */
#include "test_host.h"

#include <cmath>
#include <cstring>

namespace orvella::au::test {

// The same seed always gives the same planes, because the generator's state carries from channel 0
// into channel 1 and the two channels differ. Each sample is a 0.6 sine plus 0.2 times noise in
// [-0.5, 0.5), so every sample stays below 0.7 in magnitude. The sine is 110 Hz on channel 0 and
// 165 Hz on channel 1, computed for 44100 whatever rate the unit runs at.
Planes testSignal(unsigned channels, std::size_t frames, unsigned seed) {
    Planes planes(channels, std::vector<float>(frames));
    uint32_t state = seed * 2654435761u + 12345u;
    for (unsigned c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            // `state >> 8` keeps the top 24 bits, in [0, 2^24); dividing by 2^24 gives [0, 1).
            const double noise = double(state >> 8) / double(1u << 24) - 0.5;
            const double tone = 0.6 * std::sin(2 * M_PI * (110.0 + 55.0 * c) * double(i) / 44100.0);
            planes[c][i] = float(tone + 0.2 * noise);
        }
    return planes;
}

EventList& EventList::parameter(AUParameterAddress address, AUValue value) {
    AURenderEvent e{};
    e.parameter.eventType = AURenderEventParameter;
    e.parameter.parameterAddress = address;
    e.parameter.value = value;
    events_.push_back(e);
    return *this;
}

EventList& EventList::ramp(AUParameterAddress address, AUValue value, AUAudioFrameCount duration) {
    AURenderEvent e{};
    e.parameter.eventType = AURenderEventParameterRamp;
    e.parameter.parameterAddress = address;
    e.parameter.value = value;
    e.parameter.rampDurationSampleFrames = duration;
    // Ramp events get sample time 100; parameter and MIDI events keep the zero from the
    // initialiser.
    e.parameter.eventSampleTime = 100;
    events_.push_back(e);
    return *this;
}

EventList& EventList::midi(UInt8 status, UInt8 data1, UInt8 data2) {
    AURenderEvent e{};
    e.MIDI.eventType = AURenderEventMIDI;
    e.MIDI.length = 3;
    e.MIDI.data[0] = status;
    e.MIDI.data[1] = data1;
    e.MIDI.data[2] = data2;
    events_.push_back(e);
    return *this;
}

// Relinks every `next` pointer on each call, because a `push_back` can move the vector's storage.
// The chain stays valid until the next event is added, and an empty list gives null.
const AURenderEvent* EventList::head() {
    for (std::size_t i = 0; i < events_.size(); ++i)
        events_[i].head.next = i + 1 < events_.size() ? &events_[i + 1] : nullptr;
    return events_.empty() ? nullptr : &events_[0];
}

TestHost::TestHost(Engine engine) {
    // Clears the shared recording before the unit is built, so the recorded "new" call belongs to
    // this host.
    if (engine == Engine::fake) FakeEngine::instance().clear();
    NSError error;
    unit_ = AUAudioUnit::alloc_init<OrvellaEffectUnit>(tapeMachineDescription(), 0, &error);
    if (!unit_) throw std::runtime_error("the unit did not start: " + error.localizedDescription);
    if (engine == Engine::fake) unit_->useEngine(FakeEngine::functions());
    block_ = unit_->internalRenderBlock();
    // The list storage is counted in `max_align_t` units so the buffer list is aligned; the +1
    // rounds the size for four buffers up.
    listStorage_.resize(AudioBufferListSizeForBuffers(4) / sizeof(std::max_align_t) + 1);
}

TestHost::~TestHost() = default;

bool TestHost::setBusFormat(AUAudioUnitBusType type, const AVAudioFormat& format, NSError* error) {
    AUAudioUnitBusArray* busses = type == AUAudioUnitBusTypeInput ? unit_->inputBusses() : unit_->outputBusses();
    return (*busses)[0]->setFormat(format, error);
}

bool TestHost::setFormats(unsigned channels, double rate, bool interleaved) {
    const AVAudioFormat format(AVAudioPCMFormatFloat32, rate, channels, interleaved);
    // If the input bus refuses the format, `&&` stops before the output bus is touched.
    return setBusFormat(AUAudioUnitBusTypeInput, format) && setBusFormat(AUAudioUnitBusTypeOutput, format);
}

long TestHost::allocate() {
    NSError error;
    if (unit_->allocateRenderResourcesAndReturnError(&error)) return noErr;
    EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
    return error.code;
}

OSStatus TestHost::render(AUAudioFrameCount frames, const AURenderEvent* events, Output mode) {
    const unsigned channels = (*unit_->outputBusses())[0]->format().channelCount();
    const int buffers = outputBufferCount.value_or(int(channels));
    auto* list = reinterpret_cast<AudioBufferList*>(listStorage_.data());
    // One frame longer than asked and filled with -99.0f, so any frame the unit did not write
    // keeps that value.
    outStorage_.assign(std::max(buffers, 0), std::vector<float>(frames + 1, -99.0f));
    list->mNumberBuffers = UInt32(std::max(buffers, 0));
    for (int b = 0; b < buffers; ++b)
        list->mBuffers[b] = AudioBuffer{1, UInt32(frames * sizeof(float)),
                                        mode == Output::inPlace ? nullptr : outStorage_[b].data()};

    AURenderPullInputBlock pull;
    // When `connectInput` is false, `pull` stays empty and is passed that way.
    if (connectInput)
        pull = [this](AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, AUAudioFrameCount count, NSInteger bus,
                      AudioBufferList* input) -> OSStatus {
            ++pulls;
            if (pullStatus != noErr) return pullStatus;
            for (UInt32 b = 0; b < input->mNumberBuffers; ++b) {
                EXPECT_EQ(input->mBuffers[b].mDataByteSize, count * sizeof(float));
                auto* data = static_cast<float*>(input->mBuffers[b].mData);
                for (AUAudioFrameCount i = 0; i < count; ++i)
                    data[i] = b < source.size() && position + i < source[b].size() ? source[b][position + i] : 0.0f;
            }
            // Runs after the copy, so `onPull` sees the filled data and may swap the pointers.
            if (onPull) onPull(input);
            return noErr;
        };

    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{};
    timestamp.mSampleTime = double(position);
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    const OSStatus status = block_(&flags, &timestamp, frames, 0, buffers < 0 ? nullptr : list, events, pull);

    out.assign(std::max(buffers, 0), {});
    outputPointers.clear();
    outputSizes.clear();
    for (int b = 0; b < buffers; ++b) {
        outputPointers.push_back(list->mBuffers[b].mData);
        outputSizes.push_back(list->mBuffers[b].mDataByteSize);
        // Reads through the pointers as the unit left them, so an in-place render shows the unit's
        // own buffer. A pointer left null gives an empty plane.
        if (const auto* data = static_cast<const float*>(list->mBuffers[b].mData)) out[b].assign(data, data + frames);
    }
    if (status == noErr) position += frames;
    return status;
}

Planes TestHost::renderAll(const Planes& signal, const std::vector<AUAudioFrameCount>& blocks, Output mode) {
    // Replaces `source` and rewinds to 0. For example, 2048 frames in blocks of {512} take four
    // renders, and the last block is trimmed to whatever frames remain.
    source = signal;
    position = 0;
    Planes result(signal.size());
    const std::size_t total = signal.empty() ? 0 : signal[0].size();
    std::size_t k = 0;
    while (position < total) {
        const AUAudioFrameCount frames = AUAudioFrameCount(std::min<std::size_t>(blocks[k++ % blocks.size()], total - position));
        const OSStatus status = render(frames, nullptr, mode);
        EXPECT_EQ(status, noErr);
        // Stops at the first failing render, so the result then holds only the frames rendered
        // before it.
        if (status != noErr) break;
        for (std::size_t c = 0; c < result.size() && c < out.size(); ++c)
            result[c].insert(result[c].end(), out[c].begin(), out[c].end());
    }
    return result;
}

}  // namespace orvella::au::test
