#pragma once
// The extension's principal class: makes the audio unit for a host and shows the parameter
// panel once both the unit and the controller's view exist.

#include <memory>

#include "CoreAudioKit/AUViewController.h"
#include "OrvellaEffectUnit.h"

namespace orvella::au {

class AudioUnitViewController : public AUViewController,
                                public AUAudioUnitFactory,
                                public std::enable_shared_from_this<AudioUnitViewController> {
public:
    AudioUnitViewController(const std::string& nibName, NSBundle* bundle) : AUViewController(nibName, bundle) {}
    explicit AudioUnitViewController(NSCoder& coder) : AUViewController(coder) {}

    // Needs the controller to be held by a shared pointer (the extension entry does that):
    // the scheduled showControls keeps it alive until it runs.
    std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(const AudioComponentDescription& description,
                                                                         NSError* outError) override;
    void viewDidLoad() override;
    void showControls();

    const std::shared_ptr<OrvellaEffectUnit>& unit() const { return unit_; }

private:
    std::shared_ptr<OrvellaEffectUnit> unit_;
};

}  // namespace orvella::au
