// The stand-ins the front end is written against: only what the front end relies on.
#include <gtest/gtest.h>

#include "AVFAudio/AVAudioBuffer.h"
#include "AudioToolbox/AudioComponent.h"
#include "ViewKit/ViewKit.h"
#include "dispatch/dispatch.h"
#include "os/log.h"

namespace {

// Privacy annotations are stripped down to plain printf specifiers, leaving %% alone. The same
// subsystem and category give back the same log. os_log_error entries are typed ERROR and os_log
// entries DEFAULT.
TEST(UnifiedLogStandIn, FormatsPrivacyAnnotatedSpecifiers) {
    EXPECT_EQ(os_log_plain_format("a %{public}u b %{private}s c %{public}f %% %d"), "a %u b %s c %f %% %d");
    os_log_t log = os_log_create("com.example.test", "cat");
    EXPECT_EQ(os_log_create("com.example.test", "cat"), log);
    OSLogCapture capture;
    os_log_error(log, "format refused: %{public}u in, %{public}u out at %{public}f Hz", 1u, 2u, 44100.0);
    os_log(log, "plain %{public}s", "text");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "format refused: 1 in, 2 out at 44100.000000 Hz");
    EXPECT_EQ(entries[0].type, OS_LOG_TYPE_ERROR);
    EXPECT_EQ(entries[0].category, "cat");
    EXPECT_EQ(entries[1].message, "plain text");
    EXPECT_EQ(entries[1].type, OS_LOG_TYPE_DEFAULT);
}

// Draining first empties anything queued earlier in the process. Each turn runs one block in queue
// order, so a block queued from inside a running block waits behind those already queued.
TEST(MainQueueStandIn, RunsInOrderOneTurnAtATime) {
    dispatch_queue_t queue = dispatch_get_main_queue();
    dispatch_queue_drain(queue);
    std::vector<int> ran;
    dispatch_async(queue, [&] {
        ran.push_back(1);
        dispatch_async(queue, [&] { ran.push_back(3); });  // waits for a later turn
    });
    dispatch_async(queue, [&] { ran.push_back(2); });
    // Only two are pending, because the nested block is queued only when block 1 runs.
    EXPECT_EQ(dispatch_queue_pending(queue), 2u);
    EXPECT_TRUE(dispatch_queue_run_one(queue));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // drain returns how many blocks it ran: block 2 and then the nested block 3.
    EXPECT_EQ(dispatch_queue_drain(queue), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(dispatch_queue_run_one(queue));
}

// The standard format is deinterleaved, one mono buffer per channel of 256 × 4 = 1024 bytes. An
// interleaved format gives one buffer holding both channels, 256 × 2 × 4 = 2048 bytes.
TEST(PCMBufferStandIn, LayoutFollowsTheFormat) {
    auto planar = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 2), 256);
    ASSERT_NE(planar, nullptr);
    const AudioBufferList* list = planar->audioBufferList();
    ASSERT_EQ(list->mNumberBuffers, 2u);
    EXPECT_EQ(list->mBuffers[1].mNumberChannels, 1u);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 1024u);
    EXPECT_EQ(planar->floatChannelData()[1], list->mBuffers[1].mData);

    auto interleaved = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat(AVAudioPCMFormatFloat32, 48000, 2, true), 256);
    ASSERT_NE(interleaved, nullptr);
    ASSERT_EQ(interleaved->audioBufferList()->mNumberBuffers, 1u);
    EXPECT_EQ(interleaved->audioBufferList()->mBuffers[0].mNumberChannels, 2u);
    EXPECT_EQ(interleaved->audioBufferList()->mBuffers[0].mDataByteSize, 2048u);

    // Zero frames, like zero channels below, gives no buffer.
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 2), 0), nullptr);
    // A plane whose byte size does not fit the list's 32-bit size cannot be described.
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 1), 0x40000000), nullptr);
    // 0xffffffff frames × 4 bytes overflows a 32-bit size, while 65536 × 4 = 262144 bytes fits.
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 2), 0xffffffffu), nullptr);
    EXPECT_NE(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 1), 65536), nullptr);
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::standardFormat(48000, 0), 16), nullptr);
}

// In a search description, a zero field matches anything. FindNext from null starts at the first
// match and continues after the component passed, here in registration order.
TEST(ComponentRegistryStandIn, ZeroFieldsAreWildcards) {
    const AudioComponentDescription a{OSTypeFromText("aufx"), OSTypeFromText("tst1"), OSTypeFromText("Test"), 0, 0};
    const AudioComponentDescription b{OSTypeFromText("aumf"), OSTypeFromText("tst2"), OSTypeFromText("Test"), 0, 0};
    AudioComponent ca = AudioComponentRegisterFactory(a, "Test: One", 1, nullptr);
    AudioComponent cb = AudioComponentRegisterFactory(b, "Test: Two", 2, nullptr);
    const AudioComponentDescription anyTest{0, 0, OSTypeFromText("Test"), 0, 0};
    std::vector<AudioComponent> found;
    for (AudioComponent c = AudioComponentFindNext(nullptr, &anyTest); c; c = AudioComponentFindNext(c, &anyTest))
        found.push_back(c);
    EXPECT_EQ(found, (std::vector<AudioComponent>{ca, cb}));
    const AudioComponentDescription effects{OSTypeFromText("aufx"), 0, OSTypeFromText("Test"), 0, 0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &effects), ca);
    EXPECT_EQ(AudioComponentCopyName(cb), "Test: Two");
    EXPECT_EQ(AudioComponentGetVersion(cb), 2u);
}

// A view whose state must survive re-evaluation under the same identity and be dropped when
// the identity goes.
struct Counter {
    // stateFields names the fields the graph keeps per identity rather than taking from each new
    // view value.
    ViewKit::State<int> count{0};
    std::vector<std::string>* journal;
    std::string name;
    auto stateFields() { return std::tie(count); }
    ViewKit::Element body(ViewKit::ViewContext&) const {
        // Copied into locals so the closures do not hold this, which belongs to a view value
        // rebuilt on every evaluation. The copy of count captured by onAppear still sets the
        // identity's stored count, as the test's a=1 and b=1 show.
        auto count = this->count;
        auto* journal = this->journal;
        auto name = this->name;
        return ViewKit::Text(name + "=" + std::to_string(count.get()))
            .onAppear([journal, name, count] {
                journal->push_back("appear " + name);
                count.set(count.get() + 1);
            })
            .onDisappear([journal, name] { journal->push_back("disappear " + name); });
    }
};

struct CounterList {
    std::shared_ptr<std::vector<std::string>> names;
    std::vector<std::string>* journal;
    // ForEach keys each Counter by its name, so a counter's state follows the name rather than its
    // position in the list.
    ViewKit::Element body(ViewKit::ViewContext& context) const {
        return ViewKit::VStack(ViewKit::HorizontalAlignment::leading, std::nullopt,
                               ViewKit::ForEach(*names, [](const std::string& n) { return n; },
                                                [&](const std::string& n, const std::string& id) {
                                                    // Each evaluation builds a fresh Counter with count
                                                    // 0. The identity string decides which stored state
                                                    // it gets.
                                                    return context.view(Counter{ViewKit::State<int>(0), journal, n}, id);
                                                }));
    }
};

TEST(ViewKitStandIn, StatePersistsPerIdentityAndLifecycleFollowsIt) {
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    std::vector<std::string> journal;
    auto graph = std::make_unique<ViewKit::ViewGraph>(CounterList{names, &journal});
    graph->appear();
    EXPECT_EQ(journal, (std::vector<std::string>{"appear a", "appear b"}));
    // The view value is made anew with a count of 0 on every evaluation; the identity's
    // state (set to 1 on appearing) is what the tree shows.
    EXPECT_EQ(graph->tree().children.at(1).text, "b=1");
    // Reading the tree again without any change must not evaluate the views again.
    const std::size_t evaluations = graph->evaluations();
    EXPECT_EQ(graph->tree().children.at(0).text, "a=1");
    EXPECT_EQ(graph->evaluations(), evaluations);  // nothing changed: not evaluated again
    // Destroying the graph runs onDisappear for each view, in the same order they appeared.
    graph.reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"appear a", "appear b", "disappear a", "disappear b"}));
}

}  // namespace
