#pragma once
// The extension's principal class: makes the audio unit for a host and shows the parameter
// panel once both the unit and the controller's view exist.

#include <memory>
#include <mutex>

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

    std::shared_ptr<OrvellaEffectUnit> unit() const;

private:
    // The host makes the unit on a thread of its own while the main thread may be showing the
    // controls: the two meet only here.
    mutable std::mutex unitMutex_;
    std::shared_ptr<OrvellaEffectUnit> unit_;
};

}  // namespace orvella::au
