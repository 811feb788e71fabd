/*
 * Drives AudioUnitViewController and the parameter panel it hosts through the main dispatch queue,
 * which the tests either drain or step one item at a time to control when queued work runs. The
 * panel appears as a child view controller once the view is loaded and a unit exists, whichever
 * comes first. The tests cover each order, a unit made on another thread, and a second unit.
 * Slider moves write straight into the unit's parameters without queuing an echo, while parameter
 * changes made elsewhere reach the sliders only on a later main-queue turn. The last tests check
 * value formatting, and that the extension bundle registers a component a host can find,
 * instantiate and fully release.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioUnitViewController.h"
#include "ExtensionBundle.h"
#include "ParameterView.h"
#include "dispatch/dispatch.h"
#include "test_host.h"

namespace orvella::au::test {
namespace {

using ViewKit::Element;
using ViewKit::ElementKind;

class ParameterViewTest : public ::testing::Test {
protected:
    // Each test starts and ends with an empty main queue, and starts with an empty engine log, so
    // work queued by one test cannot run inside another.
    void SetUp() override {
        dispatch_queue_drain(dispatch_get_main_queue());
        FakeEngine::instance().clear();
    }
    void TearDown() override { dispatch_queue_drain(dispatch_get_main_queue()); }

    static dispatch_queue_t mainQueue() { return dispatch_get_main_queue(); }

    // The controller is held by shared_ptr so tests can drop it and watch what is released with
    // it.
    std::shared_ptr<AudioUnitViewController> makeController() {
        return std::make_shared<AudioUnitViewController>("", nullptr);
    }

    // A failed creation is recorded as a test failure but still returns null. The cast also yields
    // null if the unit is not an OrvellaEffectUnit.
    std::shared_ptr<OrvellaEffectUnit> createUnit(AudioUnitViewController& controller) {
        NSError error;
        auto unit = controller.createAudioUnitWithComponentDescription(tapeMachineDescription(), &error);
        EXPECT_NE(unit, nullptr);
        return std::dynamic_pointer_cast<OrvellaEffectUnit>(unit);
    }

    // The panel is the graph of the HostingView shown by the first child controller. This returns
    // null when there is no child yet, or when the child's view is not a HostingView.
    static ViewKit::ViewGraph* panel(AudioUnitViewController& controller) {
        if (controller.childViewControllers().empty()) return nullptr;
        auto* hosting = dynamic_cast<ViewKit::HostingView*>(controller.childViewControllers()[0]->view());
        return hosting ? &hosting->graph() : nullptr;
    }

    // Row r is the r-th hstack in the graph, and its third child is the value text beside the
    // slider. at() throws if the row or child is missing, so a layout change shows up as a test
    // failure rather than a bad read.
    static std::string valueText(ViewKit::ViewGraph& graph, std::size_t row) {
        const auto stacks = graph.elements(ElementKind::hstack);
        return stacks.at(row)->children.at(2).text;
    }
};

TEST_F(ParameterViewTest, UnitBeforeViewShowsThePanelWhenTheViewLoads) {
    auto controller = makeController();
    createUnit(*controller);
    dispatch_queue_drain(mainQueue());  // the view is not loaded: nothing to show yet
    EXPECT_TRUE(controller->childViewControllers().empty());
    // Loading the view installs the panel for a unit that already exists, synchronously, with no
    // queue turn needed.
    controller->view();
    ASSERT_EQ(controller->childViewControllers().size(), 1u);
    EXPECT_NE(panel(*controller), nullptr);
}

TEST_F(ParameterViewTest, UnitAfterViewShowsThePanelOnTheNextMainQueueTurn) {
    auto controller = makeController();
    // The frame is set before the unit exists so the test can later check that the hosted view
    // takes this frame over.
    controller->view()->setFrame(NSRect{{0, 0}, {500, 400}});
    createUnit(*controller);
    EXPECT_TRUE(controller->childViewControllers().empty());
    // Exactly one queued item installs the panel, which is why it is still absent just before this
    // call.
    EXPECT_TRUE(dispatch_queue_run_one(mainQueue()));
    ASSERT_EQ(controller->childViewControllers().size(), 1u);

    NSView* hosted = controller->childViewControllers()[0]->view();
    // The hosted view fills the container, resizes with it and is its only subview. The preferred
    // size of 420×372 comes from the panel, not from the 500×400 frame.
    EXPECT_EQ(hosted->frame(), (NSRect{{0, 0}, {500, 400}}));
    EXPECT_EQ(hosted->autoresizingMask(), NSViewWidthSizable | NSViewHeightSizable);
    ASSERT_EQ(controller->view()->subviews().size(), 1u);
    EXPECT_EQ(controller->view()->subviews()[0].get(), hosted);
    EXPECT_EQ(controller->preferredContentSize(), (NSSize{420, 372}));
}

// Hosts make the unit on a thread of their own while the main thread may be loading the view:
// the controller's unit is handed between the two without a race (run under ThreadSanitizer).
TEST_F(ParameterViewTest, UnitMadeOnAHostThreadWhileTheViewLoads) {
    // Twenty rounds give the thread start and the view load many chances to interleave. go holds
    // the host thread back until the main thread is about to load the view. Whatever the order,
    // after draining there must be exactly one panel and a unit.
    for (int round = 0; round < 20; ++round) {
        auto controller = makeController();
        std::atomic<bool> go{false};
        std::thread host([&] {
            while (!go.load()) std::this_thread::yield();
            createUnit(*controller);
        });
        go = true;
        controller->view();
        host.join();
        // Draining runs the installation in the case where the unit arrived after the view had
        // loaded.
        dispatch_queue_drain(mainQueue());
        ASSERT_EQ(controller->childViewControllers().size(), 1u);
        ASSERT_NE(controller->unit(), nullptr);
    }
}

TEST_F(ParameterViewTest, ASecondUnitLeavesTheFirstPanelInPlace) {
    auto controller = makeController();
    controller->view();
    // Held weakly so the test can tell whether the controller has released it.
    std::weak_ptr<OrvellaEffectUnit> first = createUnit(*controller);
    dispatch_queue_drain(mainQueue());
    ViewKit::ViewGraph* shown = panel(*controller);
    ASSERT_NE(shown, nullptr);
    // The second unit replaces the controller's unit but not the panel: the same graph stays
    // shown.
    auto second = createUnit(*controller);
    dispatch_queue_drain(mainQueue());
    EXPECT_EQ(controller->childViewControllers().size(), 1u);
    EXPECT_EQ(panel(*controller), shown);
    EXPECT_TRUE(first.expired());  // the controller let the first unit go
    // The old panel's sliders still write into storage that is alive (the first unit's).
    EXPECT_TRUE(shown->moveSlider("Mix", 0.25));
    dispatch_queue_drain(mainQueue());
    // Row 5 is Mix. Its text shows the move, while the second unit's Mix keeps its default of 1.
    EXPECT_EQ(valueText(*shown, 5), "0.25");
    EXPECT_EQ(second->parameterTree()->allParameters()[5]->value(), 1.0f);
}

TEST_F(ParameterViewTest, PanelLayout) {
    auto controller = makeController();
    controller->view();
    createUnit(*controller);
    dispatch_queue_drain(mainQueue());
    ViewKit::ViewGraph& graph = *panel(*controller);
    // The root is a leading-aligned vstack with 12-point spacing, padded 16 on every edge and then
    // framed to fill all space from the top-leading corner. The modifiers are read by index, so
    // their order is part of what is checked.
    const Element& root = graph.tree();

    EXPECT_EQ(root.kind, ElementKind::vstack);
    EXPECT_EQ(root.horizontalAlignment, ViewKit::HorizontalAlignment::leading);
    EXPECT_EQ(root.spacing, 12.0);
    ASSERT_EQ(root.modifiers.size(), 2u);  // padding first, then the frame
    EXPECT_EQ(std::get<ViewKit::EdgeInsets>(root.modifiers[0]), (ViewKit::EdgeInsets{16, 16, 16, 16}));
    const auto& frame = std::get<ViewKit::FrameLayout>(root.modifiers[1]);
    EXPECT_EQ(frame.maxWidth, ViewKit::infinity);
    EXPECT_EQ(frame.maxHeight, ViewKit::infinity);
    EXPECT_EQ(frame.alignment, ViewKit::Alignment::topLeading);

    // Seven children: the headline title, then one row per parameter in tree order.
    ASSERT_EQ(root.children.size(), 7u);
    EXPECT_EQ(root.children[0].kind, ElementKind::text);
    EXPECT_EQ(root.children[0].text, "Orvella \u00b7 Tape Machine");
    EXPECT_EQ(root.children[0].textFont, ViewKit::Font::headline);

    const std::vector<std::string> names{"Input", "Soften", "Head Bump", "Flutter", "Output", "Mix"};
    const std::vector<std::string> values{"0.50", "0.50", "0.50", "0.50", "0.50", "1.00"};
    ASSERT_EQ(graph.elements(ElementKind::slider).size(), 6u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Element& row = root.children[i + 1];
        EXPECT_EQ(row.kind, ElementKind::hstack);
        // A row's identity is the root path plus its index, which ties each row to its parameter's
        // position.
        EXPECT_EQ(row.identity, "root/" + std::to_string(i));
        EXPECT_EQ(row.verticalAlignment, ViewKit::VerticalAlignment::center);
        EXPECT_EQ(row.spacing, std::nullopt);
        ASSERT_EQ(row.children.size(), 3u);
        const Element& label = row.children[0];
        EXPECT_EQ(label.text, names[i]);
        EXPECT_EQ(label.frameModifier()->width, 96.0);
        EXPECT_EQ(label.frameModifier()->alignment, ViewKit::Alignment::leading);
        const Element& slider = row.children[1];
        EXPECT_EQ(slider.kind, ElementKind::slider);
        EXPECT_EQ(slider.accessibilityLabelText, names[i]);
        EXPECT_EQ(slider.range.lowerBound, 0.0);
        EXPECT_EQ(slider.range.upperBound, 1.0);
        // Sliders start at the parameter defaults: 0.5 everywhere except Mix, which starts at 1.
        EXPECT_EQ(slider.value.get(), i == 5 ? 1.0 : 0.5);
        const Element& text = row.children[2];
        EXPECT_EQ(text.text, values[i]);
        EXPECT_TRUE(text.monospacedDigits);
        // Labels are a fixed 96 points and value texts a fixed 44 points with monospaced digits,
        // so sliders line up across rows.
        EXPECT_EQ(text.frameModifier()->width, 44.0);
        EXPECT_EQ(text.frameModifier()->alignment, ViewKit::Alignment::trailing);
    }
}

TEST_F(ParameterViewTest, SliderMovesReachTheUnitWithoutEcho) {
    auto controller = makeController();
    controller->view();
    auto unit = createUnit(*controller);
    // The fake engine is installed before allocation so every engine call made during render lands
    // in its log.
    unit->useEngine(FakeEngine::functions());
    dispatch_queue_drain(mainQueue());
    ViewKit::ViewGraph& graph = *panel(*controller);

    ASSERT_TRUE(graph.moveSlider("Head Bump", 0.8));
    EXPECT_EQ(dispatch_queue_pending(mainQueue()), 0u);  // its own observer was skipped
    EXPECT_EQ(valueText(graph, 2), "0.80");
    // The parameter holds 0.8f and the text reads 0.80 at once, with no queue turn.
    EXPECT_EQ(unit->parameterTree()->allParameters()[2]->value(), 0.8f);

    // The next render sends it to the engine.
    NSError error;
    // The change is sent to the engine during render, so the unit is allocated and one 8-frame
    // block is rendered with nothing to pull.
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(&error));
    AUInternalRenderBlock block = unit->internalRenderBlock();
    std::vector<float> left(8), right(8);
    StereoBufferList list;
    list.point(left.data(), right.data(), 8);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{};
    ASSERT_EQ(block(&flags, &timestamp, 8, 0, list.list(), nullptr, nothingToPull()), noErr);
    // The render sets all six parameters in tree order, so entry 2 is headBump, carrying the float
    // 0.8f widened to double.
    const auto sets = FakeEngine::instance().callsOf("set");
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets[2].text, "headBump");
    EXPECT_EQ(sets[2].value, double(0.8f));
}

TEST_F(ParameterViewTest, HostChangesMoveTheSliderOnTheNextMainQueueTurn) {
    auto controller = makeController();
    controller->view();
    auto unit = createUnit(*controller);
    dispatch_queue_drain(mainQueue());
    ViewKit::ViewGraph& graph = *panel(*controller);

    // The change is made on another thread, as host automation would make it. The panel learns of
    // it through exactly one queued item.
    std::thread automation([&] { unit->parameterTree()->allParameters()[0]->setValue(0.75f); });
    automation.join();
    EXPECT_EQ(graph.slider("Input")->value.get(), 0.5);  // not yet: the change waits for the main queue
    EXPECT_EQ(dispatch_queue_pending(mainQueue()), 1u);
    EXPECT_TRUE(dispatch_queue_run_one(mainQueue()));
    EXPECT_EQ(graph.slider("Input")->value.get(), 0.75);
    EXPECT_EQ(valueText(graph, 0), "0.75");
    // Only the changed slider moves; Mix stays at its default.
    EXPECT_EQ(graph.slider("Mix")->value.get(), 1.0);
}

TEST_F(ParameterViewTest, ClosingThePanelRemovesItsObservers) {
    auto controller = makeController();
    controller->view();
    auto unit = createUnit(*controller);
    dispatch_queue_drain(mainQueue());
    controller.reset();  // the panel goes away with its controller
    unit->parameterTree()->allParameters()[1]->setValue(0.1f);
    // With the panel's observers removed, a parameter change queues nothing on the main thread.
    EXPECT_EQ(dispatch_queue_pending(mainQueue()), 0u);
}

TEST_F(ParameterViewTest, ValueTextShowsTwoDecimals) {
    EXPECT_EQ(formatParameterValue(0.5), "0.50");
    EXPECT_EQ(formatParameterValue(1), "1.00");
    EXPECT_EQ(formatParameterValue(0), "0.00");
    // Values always show two decimals, and 0.125 shows as 0.12.
    EXPECT_EQ(formatParameterValue(0.125), "0.12");
}

TEST_F(ParameterViewTest, HostFindsAndInstantiatesTheEffect) {
    // Loading the bundle registers its component. Lookup matches type, subtype and manufacturer,
    // so a subtype differing in one letter finds nothing.
    NSExtensionLoad(tapeMachineExtensionBundle());
    const AudioComponentDescription wanted{OSTypeFromText("aufx"), OSTypeFromText("ovtp"), OSTypeFromText("Orvl"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &wanted);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(AudioComponentCopyName(component), "Orvella: Tape Machine");
    const AudioComponentDescription other{OSTypeFromText("aufx"), OSTypeFromText("ovtq"), OSTypeFromText("Orvl"), 0, 0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &other), nullptr);

    std::shared_ptr<AUAudioUnit> unit;
    // The test requires the completion handler to run before this call returns, because the unit
    // is checked immediately afterwards.
    AUAudioUnit::instantiateWithComponentDescription(wanted, 0, [&](std::shared_ptr<AUAudioUnit> made, std::optional<NSError> error) {
        EXPECT_FALSE(error.has_value());
        unit = std::move(made);
    });
    ASSERT_NE(dynamic_cast<OrvellaEffectUnit*>(unit.get()), nullptr);
    EXPECT_EQ(unit->componentDescription().componentManufacturer, OSTypeFromText("Orvl"));
    std::shared_ptr<AUViewController> controller = NSExtensionViewControllerForAudioUnit(unit.get());
    ASSERT_NE(controller, nullptr);
    controller->view();
    dispatch_queue_drain(mainQueue());
    EXPECT_EQ(controller->childViewControllers().size(), 1u);
    // Once the controller and the unit are both dropped, the controller must be freed, so no
    // reference cycle between them may keep it alive.
    std::weak_ptr<AUViewController> weakController = controller;
    controller.reset();
    unit.reset();  // the host lets go: the whole instance goes
    EXPECT_TRUE(weakController.expired());
}

}  // namespace
}  // namespace orvella::au::test
