// The host-side VST3 objects: what each answers, reference counting, and the behaviours that
// plugins rely on (streams, attribute lists, parameter changes, events, handler, frame).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "orvella/plugin_host/vst3/attribute_list.h"
#include "orvella/plugin_host/vst3/component_handler.h"
#include "orvella/plugin_host/vst3/editor_run_loop.h"
#include "orvella/plugin_host/vst3/event_list.h"
#include "orvella/plugin_host/vst3/host_application.h"
#include "orvella/plugin_host/vst3/host_message.h"
#include "orvella/plugin_host/vst3/memory_stream.h"
#include "orvella/plugin_host/vst3/parameter_changes.h"
#include "orvella/plugin_host/vst3/plug_frame.h"
#include "orvella/vst3.h"

namespace orvella {
namespace {

using namespace vst3;

// Every interface a host object might be asked for.
const Uid* const kAllInterfaces[] = {
    &FUnknown::iid,          &IHostApplication::iid, &IPlugFrame::iid,       &IRunLoop::iid,
    &IComponentHandler::iid, &IMessage::iid,         &IAttributeList::iid,   &IBStream::iid,
    &IParameterChanges::iid, &IParamValueQueue::iid, &IEventList::iid,       &IPluginBase::iid,
    &IComponent::iid,        &IEditController::iid,  &IConnectionPoint::iid,
};

// One case per host object: a name for the trace, the object as an FUnknown, and the exact
// interface ids it must answer. Any id in kAllInterfaces that is not in answers must be refused.
struct QueryCase {
    const char* name;
    FUnknown* object;
    std::vector<const Uid*> answers;
};

// Each object is queried for every id in kAllInterfaces. An expected id must succeed with a usable
// reference, and any other must return kNoInterface with the out pointer cleared. A null iid or a
// null out pointer must give kInvalidArgument.
TEST(Vst3HostObjects, EachAnswersExactlyItsInterfacesAndCountsReferences) {
    auto requests = std::make_shared<Vst3Requests>();
    auto app = HostApplication::create();
    auto frame = PlugFrame::create(requests);
    auto handler = ComponentHandler::create(std::make_shared<GuiEdits>(), requests);
    auto message = HostMessage::create();
    auto list = AttributeList::create();
    auto stream = MemoryStream::create();
    auto changes = ParameterChanges::create();
    auto events = EventList::create();
    // Pushing one point gives changes a queue at index 0, so the queue case below has a real
    // IParamValueQueue to query.
    changes->push(3, 0, 0.5);
    const QueryCase cases[] = {
        {"application", app.get(), {&FUnknown::iid, &IHostApplication::iid}},
        {"frame", static_cast<IPlugFrame*>(frame.get()), {&FUnknown::iid, &IPlugFrame::iid, &IRunLoop::iid}},
        {"handler", handler.get(), {&FUnknown::iid, &IComponentHandler::iid}},
        {"message", message.get(), {&FUnknown::iid, &IMessage::iid}},
        {"attributes", list.get(), {&FUnknown::iid, &IAttributeList::iid}},
        {"stream", stream.get(), {&FUnknown::iid, &IBStream::iid}},
        {"changes", changes.get(), {&FUnknown::iid, &IParameterChanges::iid}},
        {"queue", changes->getParameterData(0), {&FUnknown::iid, &IParamValueQueue::iid}},
        {"events", events.get(), {&FUnknown::iid, &IEventList::iid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Uid* iid : kAllInterfaces) {
            // Membership is tested by pointer identity, which only works because both lists hold
            // the addresses of the same static iid objects.
            const bool expected = std::find(c.answers.begin(), c.answers.end(), iid) != c.answers.end();
            // A non-null sentinel proves that a refused query writes nullptr itself rather than
            // leaving the caller's pointer untouched.
            void* answer = reinterpret_cast<void*>(0x1);  // must be overwritten either way
            const tresult r = c.object->queryInterface(iid->tuid(), &answer);
            if (expected) {
                ASSERT_EQ(r, kResultOk);
                ASSERT_NE(answer, nullptr);
                // The answer holds a reference of its own: adding one more gives 3, dropping both gives 1.
                auto* unknown = static_cast<FUnknown*>(answer);
                // Each object starts with the single reference its owner holds, so the successful
                // query raises the count to 2 and this addRef returns 3. The two releases bring it
                // back to 1, and the owner still frees it normally.
                EXPECT_EQ(unknown->addRef(), 3u);
                EXPECT_EQ(unknown->release(), 2u);
                EXPECT_EQ(unknown->release(), 1u);
            } else {
                EXPECT_EQ(r, kNoInterface);
                EXPECT_EQ(answer, nullptr);
            }
        }
        void* answer = reinterpret_cast<void*>(0x1);
        // A null iid is rejected as an argument error, yet the out pointer is still cleared.
        EXPECT_EQ(c.object->queryInterface(nullptr, &answer), kInvalidArgument);
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(c.object->queryInterface(FUnknown::iid.tuid(), nullptr), kInvalidArgument);
    }
    // The frame's two interfaces are two views of one object.
    void* as_run_loop = nullptr;
    // The frame is queried for IRunLoop and that view is queried back for IPlugFrame. Both queries
    // must land on the same object, at the same IPlugFrame address.
    ASSERT_EQ(frame->queryInterface(IRunLoop::iid.tuid(), &as_run_loop), kResultOk);
    void* back = nullptr;
    ASSERT_EQ(static_cast<IRunLoop*>(as_run_loop)->queryInterface(IPlugFrame::iid.tuid(), &back), kResultOk);
    EXPECT_EQ(back, static_cast<IPlugFrame*>(frame.get()));
    // Each of the two queries added a reference, and each is dropped here so the frame's count
    // returns to what frame holds.
    static_cast<IRunLoop*>(as_run_loop)->release();
    static_cast<IPlugFrame*>(back)->release();
}

// getName must write the host name with a terminating zero and reject a null buffer.
// createInstance must make only a message or an attribute list, and only when the class id and
// interface id agree.
TEST(Vst3HostObjects, ApplicationNamesItselfAndMakesOnlyMessagesAndLists) {
    auto app = HostApplication::create();
    String128 name;
    // Filling all 128 units with 'x' means the std::u16string comparison only stops in time if
    // getName wrote its own terminating zero.
    std::fill(std::begin(name), std::end(name), u'x');
    ASSERT_EQ(app->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Orvella");
    EXPECT_EQ(app->getName(nullptr), kInvalidArgument);

    // createInstance takes raw TUIDs, so the iid bytes are copied into arrays. The same id is
    // passed as both the class and the interface.
    TUID message_id, list_id;
    std::memcpy(message_id, IMessage::iid.bytes, 16);
    std::memcpy(list_id, IAttributeList::iid.bytes, 16);
    void* obj = nullptr;
    ASSERT_EQ(app->createInstance(message_id, message_id, &obj), kResultOk);
    // adopt takes over the reference createInstance returned without adding another, so it is
    // released when message goes out of scope.
    auto message = Ref<IMessage>::adopt(static_cast<IMessage*>(obj));
    // A fresh message has no id, and setting nullptr later returns it to that state.
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");
    message->setMessageID(nullptr);
    EXPECT_EQ(message->getMessageID(), nullptr);
    ASSERT_NE(message->getAttributes(), nullptr);

    ASSERT_EQ(app->createInstance(list_id, list_id, &obj), kResultOk);
    // The adopted temporary is destroyed at the end of the statement, releasing the new list
    // straight away.
    Ref<IAttributeList>::adopt(static_cast<IAttributeList*>(obj));

    obj = reinterpret_cast<void*>(0x1);
    // Asking for a message class through the attribute-list interface is refused as kNoInterface,
    // not as a bad argument, and the out pointer is cleared.
    EXPECT_EQ(app->createInstance(message_id, list_id, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(0x1);
    // A null class id is also reported as kNoInterface. Only a null out pointer gives
    // kInvalidArgument.
    EXPECT_EQ(app->createInstance(nullptr, list_id, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(app->createInstance(message_id, message_id, nullptr), kInvalidArgument);
}

// Each id holds one value. Setting a value of another kind replaces it, and reading with the wrong
// kind gives kResultFalse.
TEST(Vst3HostObjects, AttributeListKeepsOneValueOfAnyKindPerId) {
    auto list = AttributeList::create();
    int64 i = 0;
    double f = 0;
    EXPECT_EQ(list->setInt("a", 42), kResultOk);
    EXPECT_EQ(list->getInt("a", &i), kResultOk);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(list->getFloat("a", &f), kResultFalse);  // another kind
    EXPECT_EQ(list->setFloat("a", 0.5), kResultOk);    // replaces the int
    EXPECT_EQ(list->getInt("a", &i), kResultFalse);
    EXPECT_EQ(list->getFloat("a", &f), kResultOk);
    EXPECT_EQ(f, 0.5);
    EXPECT_EQ(list->getInt("missing", &i), kResultFalse);
    // A null out pointer on a getter is reported as kResultFalse, while a null id on a setter is
    // kInvalidArgument.
    EXPECT_EQ(list->getFloat("a", nullptr), kResultFalse);
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);

    EXPECT_EQ(list->setString("s", u"abcdef"), kResultOk);
    EXPECT_EQ(list->setString("s", nullptr), kInvalidArgument);
    TChar out[8];
    std::fill(std::begin(out), std::end(out), u'x');
    // The size is in bytes. 2 bytes is one char16 unit, so only the terminating zero fits.
    EXPECT_EQ(list->getString("s", out, 2), kResultOk);  // room for the zero unit only
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(list->getString("s", out, 0), kInvalidArgument);
    // 8 bytes is 4 units, so "abcdef" is cut to "abc" plus the zero.
    EXPECT_EQ(list->getString("s", out, 8), kResultOk);  // 4 units: 3 characters and the zero
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(list->getString("a", out, 8), kResultFalse);

    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(list->setBinary("b", bytes, 3), kResultOk);
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list->getBinary("b", &data, &size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const unsigned char*>(data)[2], 3);
    EXPECT_EQ(list->getBinary("b", nullptr, &size), kInvalidArgument);
    // Null data is stored as an empty binary value whatever size is given, and it reads back with
    // size 0.
    EXPECT_EQ(list->setBinary("e", nullptr, 10), kResultOk);
    EXPECT_EQ(list->getBinary("e", &data, &size), kResultOk);
    EXPECT_EQ(size, 0u);
}

// Seeks may go past the end, and the next write grows the buffer, filling the gap with zeros.
// Reads return whatever is available, and seek arithmetic saturates instead of overflowing.
TEST(Vst3HostObjects, StreamReadsWritesAndSeeksWithinItsLimits) {
    auto stream = MemoryStream::create({1, 2, 3, 4});
    int64 at = -1;
    EXPECT_EQ(stream->seek(-1, kIBSeekSet, &at), kInvalidArgument);
    // 7 is not one of the seek modes, so it is rejected.
    EXPECT_EQ(stream->seek(0, 7, &at), kInvalidArgument);
    // Seeking past the 4-byte end succeeds and does not grow the data by itself.
    EXPECT_EQ(stream->seek(10, kIBSeekSet, &at), kResultOk);
    EXPECT_EQ(at, 10);
    unsigned char two[2] = {9, 9};
    int32 written = 0;
    EXPECT_EQ(stream->write(two, 2, &written), kResultOk);
    EXPECT_EQ(written, 2);
    const std::vector<unsigned char> expected = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 9, 9};
    // The write at position 10 grew the buffer to 12 bytes, with bytes 4 through 9 zero-filled.
    EXPECT_EQ(stream->data(), expected);

    EXPECT_EQ(stream->seek(-3, kIBSeekEnd, &at), kResultOk);
    // Seeking 3 back from the end of 12 bytes lands on 9.
    EXPECT_EQ(at, 9);
    unsigned char buffer[8] = {};
    int32 read = 0;
    EXPECT_EQ(stream->read(buffer, 8, &read), kResultOk);
    // From position 9 only 3 bytes remain, so an 8-byte request reads 3.
    EXPECT_EQ(read, 3);
    EXPECT_EQ(stream->read(buffer, 8, &read), kResultOk);  // at the end: nothing, but fine
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stream->read(nullptr, 1, &read), kInvalidArgument);
    EXPECT_EQ(stream->read(buffer, -1, &read), kInvalidArgument);
    EXPECT_EQ(stream->tell(nullptr), kInvalidArgument);

    // Seeking saturates instead of wrapping.
    EXPECT_EQ(stream->seek(std::numeric_limits<int64>::max(), kIBSeekSet, &at), kResultOk);
    EXPECT_EQ(stream->seek(5, kIBSeekCur, &at), kResultOk);
    EXPECT_EQ(at, std::numeric_limits<int64>::max());
    // max plus min is -1, a negative position, so the seek is rejected rather than clamped.
    EXPECT_EQ(stream->seek(std::numeric_limits<int64>::min(), kIBSeekCur, &at), kInvalidArgument);
}

TEST(Vst3HostObjects, StreamRefusesToGrowPastFourGibibytes) {
    auto stream = MemoryStream::create();
    unsigned char byte = 7;
    // A plugin seeking far past the end and writing would otherwise make us allocate it all.
    ASSERT_EQ(stream->seek(int64(1) << 40, kIBSeekSet, nullptr), kResultOk);
    int32 written = -1;
    EXPECT_EQ(stream->write(&byte, 1, &written), kOutOfMemory);
    // A refused write leaves the written count untouched and the buffer empty.
    EXPECT_EQ(written, -1);
    EXPECT_TRUE(stream->data().empty());
    // Writing one byte at position kMaxSize would need kMaxSize + 1 bytes, one past the limit.
    ASSERT_EQ(stream->seek(int64(MemoryStream::kMaxSize), kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(stream->write(&byte, 1, nullptr), kOutOfMemory);
    EXPECT_TRUE(stream->data().empty());
    // Below the limit a write far out still works and fills the gap with zeros.
    ASSERT_EQ(stream->seek(1 << 20, kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(stream->write(&byte, 1, nullptr), kResultOk);
    // 1 << 20 is 1048576, so the zero-filled gap plus the one byte makes 1048577.
    EXPECT_EQ(stream->data().size(), (1u << 20) + 1);
}

// Each queue holds points in ascending sample offset order, up to 16 of them. A ParameterChanges
// holds at most 256 queues.
TEST(Vst3HostObjects, ParameterQueuesKeepSixteenPointsInOffsetOrder) {
    auto changes = ParameterChanges::create();
    const ParamID id = 9;
    int32 index = -1;
    IParamValueQueue* queue = changes->addParameterData(&id, &index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    // Adding an id that already has a queue returns that queue again, not a second one.
    EXPECT_EQ(changes->addParameterData(&id, &index), queue);  // the same queue again
    EXPECT_EQ(changes->addParameterData(nullptr, &index), nullptr);

    queue->addPoint(10, 0.1, &index);
    // Offset 5 is not after the last point's 10, so the point keeps offset 10 and takes the new
    // value 0.2.
    queue->addPoint(5, 0.2, &index);  // not after the last point: replaces its value
    EXPECT_EQ(index, 0);
    int32 offset = 0;
    ParamValue value = 0;
    ASSERT_EQ(queue->getPointCount(), 1);
    ASSERT_EQ(queue->getPoint(0, &offset, &value), kResultOk);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(value, 0.2);
    // Offsets 11 to 25 fill indices 1 to 15, which reaches the 16-point limit. Offsets 26 and 27
    // then each overwrite index 15, so it ends at offset 27 with value 0.27.
    for (int32 i = 11; i < 11 + 17; ++i) queue->addPoint(i, i / 100.0, &index);
    EXPECT_EQ(queue->getPointCount(), 16);
    EXPECT_EQ(index, 15);
    ASSERT_EQ(queue->getPoint(15, &offset, &value), kResultOk);
    EXPECT_EQ(offset, 27);
    EXPECT_EQ(value, 0.27);
    EXPECT_EQ(queue->getPoint(16, &offset, &value), kInvalidArgument);
    EXPECT_EQ(queue->getPoint(-1, &offset, &value), kInvalidArgument);
    EXPECT_EQ(queue->getPoint(0, nullptr, &value), kInvalidArgument);

    // Id 9 plus these 255 ids make exactly 256 queues, the limit.
    for (ParamID other = 100; other < 100 + 255; ++other) ASSERT_NE(changes->addParameterData(&other, &index), nullptr);
    const ParamID one_too_many = 1000;
    index = -7;
    // A refused add returns nullptr and leaves the caller's index untouched.
    EXPECT_EQ(changes->addParameterData(&one_too_many, &index), nullptr);
    EXPECT_EQ(index, -7);
    // push gives no error when full; the point is simply lost and the count stays 256.
    changes->push(one_too_many, 0, 0.5);  // dropped: no room
    EXPECT_EQ(changes->getParameterCount(), 256);
    EXPECT_EQ(changes->getParameterData(256), nullptr);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);

    // clear removes every queue, so the next push creates index 0 afresh.
    changes->clear();
    changes->push(4, 3, 1.5);  // the host's own points are clamped
    ASSERT_EQ(changes->getParameterCount(), 1);
    ASSERT_EQ(changes->getParameterData(0)->getPoint(0, &offset, &value), kResultOk);
    EXPECT_EQ(changes->getParameterData(0)->getParameterId(), 4u);
    // push clamps 1.5 down to 1.0.
    EXPECT_EQ(value, 1.0);
}

// The list takes at most 512 events, and sort_by_offset orders them by ascending sample offset.
TEST(Vst3HostObjects, EventListHoldsFiveHundredTwelveAndSortsByOffset) {
    auto events = EventList::create();
    Event e{};
    // Offsets run from 511 down to 0, the reverse of the wanted order, so the sort has real work
    // to do.
    for (int i = 0; i < 512; ++i) {
        e.sample_offset = 511 - i;
        ASSERT_EQ(events->addEvent(&e), kResultOk);
    }
    // The 513th event is refused with kResultFalse rather than an argument error.
    EXPECT_EQ(events->addEvent(&e), kResultFalse);
    EXPECT_EQ(events->addEvent(nullptr), kInvalidArgument);
    EXPECT_EQ(events->getEventCount(), 512);
    events->sort_by_offset();
    Event out{};
    ASSERT_EQ(events->getEvent(0, &out), kResultOk);
    EXPECT_EQ(out.sample_offset, 0);
    ASSERT_EQ(events->getEvent(511, &out), kResultOk);
    EXPECT_EQ(out.sample_offset, 511);
    EXPECT_EQ(events->getEvent(512, &out), kInvalidArgument);
    EXPECT_EQ(events->getEvent(0, nullptr), kInvalidArgument);
}

TEST(Vst3HostObjects, HandlerRecordsEditsAndRestartRequests) {
    auto requests = std::make_shared<Vst3Requests>();
    // GuiEdits keeps its ids sorted and without duplicates, so 7, 3, 7, 5 becomes 3, 5, 7.
    auto edits = std::make_shared<GuiEdits>(std::vector<std::uint32_t>{7, 3, 7, 5});
    EXPECT_EQ(edits->ids(), (std::vector<std::uint32_t>{3, 5, 7}));
    auto handler = ComponentHandler::create(edits, requests);

    // A NaN value is refused and marks nothing dirty.
    EXPECT_EQ(handler->performEdit(5, std::nan("")), kInvalidArgument);
    // take returns a flag and clears it, so each check sees only what happened since the last
    // take.
    EXPECT_FALSE(Vst3Requests::take(requests->dirty));
    EXPECT_EQ(handler->beginEdit(5), kResultOk);
    // 1.5 is clamped, so 5 is drained later with 1.0.
    EXPECT_EQ(handler->performEdit(5, 1.5), kResultOk);
    // Id 4 is not among 3, 5 and 7, so the value is not queued for draining, yet the state is
    // still marked dirty.
    EXPECT_EQ(handler->performEdit(4, 0.5), kResultOk);  // unknown: only the state is outdated
    EXPECT_EQ(handler->endEdit(5), kResultOk);
    EXPECT_TRUE(Vst3Requests::take(requests->dirty));
    std::vector<std::pair<std::uint32_t, double>> drained;
    edits->drain([&](std::uint32_t id, double v) { drained.emplace_back(id, v); });
    EXPECT_EQ(drained, (std::vector<std::pair<std::uint32_t, double>>{{5, 1.0}}));
    drained.clear();
    // drain empties the queue, so a second drain finds nothing.
    edits->drain([&](std::uint32_t id, double v) { drained.emplace_back(id, v); });
    EXPECT_TRUE(drained.empty());

    struct Case {
        int32 flags;
        bool latency, restart, dirty;
    };
    // For each flags value, the cases list which of the three requests it must raise. Each request
    // is taken, and so cleared, within the case, so nothing leaks into the next one.
    for (const Case c : {Case{12, true, false, true}, Case{16, false, false, false}, Case{1, false, true, false},
                         Case{2, false, true, false}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(handler->restartComponent(c.flags), kResultOk);
        EXPECT_EQ(Vst3Requests::take(requests->latency_changed), c.latency);
        EXPECT_EQ(Vst3Requests::take(requests->restart), c.restart);
        EXPECT_EQ(Vst3Requests::take(requests->dirty), c.dirty);
    }
}

// A view that records the sizes it is told.
class RecordingView final : public IPlugView {
public:
    tresult queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult isPlatformTypeSupported(FIDString) override { return kResultOk; }
    tresult attached(void*, FIDString) override { return kResultOk; }
    tresult removed() override { return kResultOk; }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16, int16, int16) override { return kResultOk; }
    tresult onKeyUp(char16, int16, int16) override { return kResultOk; }
    tresult getSize(ViewRect*) override { return kResultOk; }
    // Stores the rectangle it was last given and counts the calls, so tests can check that the
    // frame passed the resize on.
    tresult onSize(ViewRect* r) override {
        last = *r;
        ++sizes;
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }
    ViewRect last{};
    int sizes = 0;
};

TEST(Vst3HostObjects, FrameRecordsTheWantedSizeAndTellsTheView) {
    auto requests = std::make_shared<Vst3Requests>();
    auto frame = PlugFrame::create(requests);
    RecordingView view;
    // Left equals right, so the width is 0; 320 minus 20 gives a height of 300.
    ViewRect rect{10, 20, 10, 320};  // width 0, height 300
    EXPECT_EQ(frame->resizeView(&view, &rect), kResultOk);
    // take_size packs the width into the upper 32 bits and the height into the lower. The zero
    // width comes back as 1.
    EXPECT_EQ(requests->take_size(), (std::uint64_t(1) << 32) | 300u);
    EXPECT_EQ(view.sizes, 1);
    EXPECT_EQ(view.last.bottom, 320);
    // Taking the size clears it, so with nothing pending it returns 0.
    EXPECT_EQ(requests->take_size(), 0u);
    EXPECT_EQ(frame->resizeView(nullptr, &rect), kInvalidArgument);
    EXPECT_EQ(frame->resizeView(&view, nullptr), kInvalidArgument);
}

// Run-loop handlers that count their calls and unregister themselves on the second.
class CountingHandler final : public IEventHandler, public ITimerHandler {
public:
    // The counter starts at 1 for the test's own hold, so a count back at 1 shows the loop
    // released everything it took.
    tresult queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    void onFDIsSet(FileDescriptor) override { ++fd_calls; }
    void onTimer() override {
        // Unregistering from inside the callback is part of the test: the loop must cope with a
        // timer removing itself during its own turn.
        if (++timer_calls == 2) loop->unregisterTimer(this);
    }
    int refs = 1, fd_calls = 0, timer_calls = 0;
    IRunLoop* loop = nullptr;
};

// The frame forwards registrations to the EditorRunLoop it was built with. The test then drives
// that loop by hand: readiness on descriptors and timer turns at chosen times.
TEST(Vst3HostObjects, FrameIsTheRunLoopOfTheEditor) {
    EditorRunLoop loop;
    auto frame = PlugFrame::create(std::make_shared<Vst3Requests>(), loop);
    CountingHandler handler;
    handler.loop = frame.get();
    EXPECT_EQ(frame->registerEventHandler(&handler, 5), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(nullptr, 5), kInvalidArgument);
    EXPECT_EQ(frame->registerTimer(&handler, 10), kResultOk);
    // 1 for the test, plus one each for the event-handler and the timer registration.
    EXPECT_EQ(handler.refs, 3);  // the loop holds both registrations
    EXPECT_EQ(loop.watched_descriptors(), std::vector<int>{5});
    // Descriptor 4 was never registered, so only the call for 5 reaches the handler.
    loop.on_readable(4);
    loop.on_readable(5);
    EXPECT_EQ(handler.fd_calls, 1);

    const auto now = EditorRunLoop::Clock::now();
    // The 10 ms timer was just registered, so at the same instant it is not due.
    loop.run_due_timers(now);  // not due yet
    EXPECT_EQ(handler.timer_calls, 0);
    loop.run_due_timers(now + std::chrono::milliseconds(11));
    // At 12 ms only 1 ms has passed since the turn at 11 ms, so the next turn is timed from the
    // last turn, not from registration.
    loop.run_due_timers(now + std::chrono::milliseconds(12));  // only 1 ms after the last turn
    EXPECT_EQ(handler.timer_calls, 1);
    // 30 ms is 19 ms after the turn at 11 ms, so the timer runs a second time and unregisters
    // itself.
    loop.run_due_timers(now + std::chrono::milliseconds(30));  // unregisters itself in the call
    EXPECT_EQ(handler.timer_calls, 2);
    // With no timers left, the next due time is the maximum time point.
    EXPECT_EQ(loop.next_timer_due(), EditorRunLoop::Clock::time_point::max());
    EXPECT_EQ(frame->unregisterEventHandler(&handler), kResultOk);
    // A handler that is already gone is reported as kResultFalse, not as an error.
    EXPECT_EQ(frame->unregisterEventHandler(&handler), kResultFalse);
    EXPECT_EQ(handler.refs, 1);
}

// A UI library may keep the run loop of the first frame it saw for later views: what it
// registers there is served after that frame is gone, and any frame of the loop can take it back.
// Before a view goes, a timer it just started gets its first turns: one that stops itself 40 ms
// after its first turn has stopped by the time settle returns.
TEST(Vst3HostObjects, EditorRunLoopOutlivesItsFramesAndSettlesFreshTimers) {
    // The loop is declared before the frames, so it outlives every frame built on it.
    EditorRunLoop loop;
    CountingHandler steady;
    auto first = PlugFrame::create(std::make_shared<Vst3Requests>(), loop);
    // A raw pointer to the first frame's run-loop view is kept on purpose, and it is not used
    // after the frame is reset.
    IRunLoop* kept = first.get();
    ASSERT_EQ(kept->registerTimer(&steady, 1), kResultOk);
    first.reset();
    // 5 ms later the 1 ms timer is due, and run_due_timers gives it one turn.
    const auto later = EditorRunLoop::Clock::now() + std::chrono::milliseconds(5);
    loop.run_due_timers(later);
    EXPECT_EQ(steady.timer_calls, 1);
    auto second = PlugFrame::create(std::make_shared<Vst3Requests>(), loop);
    // A different frame on the same loop can take back a timer registered through the first one.
    EXPECT_EQ(second->unregisterTimer(&steady), kResultOk);
    EXPECT_TRUE(loop.idle());
    EXPECT_EQ(steady.refs, 1);

    struct Fading final : ITimerHandler {
        tresult queryInterface(const TUID, void** obj) override {
            if (obj) *obj = nullptr;
            return kNoInterface;
        }
        uint32 addRef() override { return ++refs; }
        uint32 release() override { return --refs; }
        void onTimer() override {
            const auto now = EditorRunLoop::Clock::now();
            // The first turn records its start time, and the timer stops itself on the first turn
            // at least 40 ms after that.
            if (!started) started = now;
            if (now - *started >= std::chrono::milliseconds(40)) loop->unregisterTimer(this);
        }
        int refs = 1;
        std::optional<EditorRunLoop::Clock::time_point> started;
        IRunLoop* loop = nullptr;
    } fading;
    fading.loop = second.get();
    ASSERT_EQ(second->registerTimer(&fading, 16), kResultOk);
    // settle gives the freshly registered 16 ms timer its turns until it stops, bounded by 300 ms.
    // The loop is idle afterwards and has released its reference.
    loop.settle(EditorRunLoop::kNoOwner, std::chrono::milliseconds(300));
    EXPECT_TRUE(loop.idle());
    EXPECT_EQ(fading.refs, 1);
}

// Plugins call the handler and the frame from their own threads, and drop references there.
TEST(Vst3HostObjects, HandlerAndFrameServeForeignThreads) {
    auto requests = std::make_shared<Vst3Requests>();
    std::vector<std::uint32_t> ids(64);
    // The ids are the even numbers 0 to 126.
    for (std::uint32_t i = 0; i < 64; ++i) ids[i] = i * 2;
    auto edits = std::make_shared<GuiEdits>(ids);
    Ref<ComponentHandler> handler = ComponentHandler::create(edits, requests);
    Ref<PlugFrame> frame = PlugFrame::create(requests);

    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < 4; ++t) {
        // Each thread is given its own reference before it starts and releases it when done. This
        // lets the owner reset its Refs while the threads still run.
        handler->addRef();
        frame->addRef();
        threads.emplace_back([h = handler.get(), f = frame.get(), t, &finished] {
            RecordingView view;
            for (int i = 0; i < 2000; ++i) {
                // (i * 2) % 128 is always one of the 64 known even ids, so every edit is queued
                // for draining.
                h->performEdit(std::uint32_t((i * 2) % 128), (i % 100) / 100.0);
                h->restartComponent(kLatencyChanged | kParamValuesChanged);
                // The rectangle differs per thread and per turn, so concurrent resizes overwrite
                // one another's pending size.
                ViewRect r{0, 0, 100 + t, 200 + i};
                f->resizeView(&view, &r);
            }
            h->release();
            f->release();
            ++finished;
        });
    }
    // Meanwhile the owner drains as the render thread would, and takes requests as the main loop.
    auto changes = ParameterChanges::create();
    int drained = 0;
    // After these resets, the objects live only through the threads' references and are freed on
    // the last release inside a thread.
    handler.reset();  // the owner lets go first; the threads hold the last references
    frame.reset();
    // Drains, clears and takes run concurrently with the threads' calls until all four have
    // finished.
    while (finished.load() < 4) {
        edits->drain([&](std::uint32_t id, double v) {
            changes->push(id, 0, v);
            ++drained;
        });
        changes->clear();
        Vst3Requests::take(requests->dirty);
        requests->take_size();
    }
    for (auto& t : threads) t.join();
    // A last drain after the join picks up edits queued after the loop's final pass.
    edits->drain([&](std::uint32_t, double) { ++drained; });
    EXPECT_GT(drained, 0);
}

}  // namespace
}  // namespace orvella
