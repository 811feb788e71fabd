/*
 * Creates the effect unit when a host asks and builds its parameter panel on the main thread. The
 * unit and the view can appear in either order, so both viewDidLoad and a showControls scheduled
 * after creation try to build the panel, which happens only once both exist and the unit has a
 * parameter tree.
 */
#include "AudioUnitViewController.h"

#include <utility>

#include "ParameterView.h"
#include "ViewKit/ViewKit.h"
#include "dispatch/dispatch.h"

namespace orvella::au {

std::shared_ptr<AUAudioUnit> AudioUnitViewController::createAudioUnitWithComponentDescription(
    const AudioComponentDescription& description, NSError* outError) {
    auto unit = AUAudioUnit::alloc_init<OrvellaEffectUnit>(description, 0, outError);
    if (!unit) return nullptr;
    std::shared_ptr<OrvellaEffectUnit> previous;  // let go of outside the lock
    {
        std::lock_guard lock(unitMutex_);
        // A later call replaces the held unit, but a panel already built stays on the old unit's
        // parameters, since showControls builds it only once.
        previous = std::exchange(unit_, unit);
    }
    // weak_from_this yields nothing if the controller is not owned by a shared pointer; then no
    // panel is scheduled here, though viewDidLoad can still build it.
    if (auto self = weak_from_this().lock())
        dispatch_async(dispatch_get_main_queue(), [self] { self->showControls(); });
    return unit;
}

std::shared_ptr<OrvellaEffectUnit> AudioUnitViewController::unit() const {
    std::lock_guard lock(unitMutex_);
    return unit_;
}

void AudioUnitViewController::viewDidLoad() {
    AUViewController::viewDidLoad();
    showControls();
}

void AudioUnitViewController::showControls() {
    const std::shared_ptr<OrvellaEffectUnit> current = unit();
    if (!isViewLoaded() || !current) return;
    const std::shared_ptr<AUParameterTree> tree = current->parameterTree();
    if (!tree) return;
    if (!childViewControllers().empty()) return;  // the panel is built once per controller

    auto hosting = std::make_shared<NSHostingController<EffectControls>>(EffectControls{tree->allParameters()});
    addChildViewController(hosting);
    std::shared_ptr<NSView> panel = hosting->sharedView();
    panel->setFrame(view()->bounds());
    panel->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    view()->addSubview(panel);
    // The height grows 52 points per parameter plus 60: six parameters give 420 by 372.
    setPreferredContentSize(NSSize{420, 52.0 * double(tree->allParameters().size()) + 60});
}

}  // namespace orvella::au
