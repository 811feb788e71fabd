#pragma once
// CoreAudioKit's AUViewController: the view controller base of an Audio Unit extension's
// principal class. Its subclass also adopts AUAudioUnitFactory to make the units.

#include "AppKit/AppKit.h"
#include "AudioToolbox/AUAudioUnit.h"

class AUViewController : public NSViewController {
public:
    using NSViewController::NSViewController;
};
