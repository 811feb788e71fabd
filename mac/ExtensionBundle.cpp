/*
 * Builds, on first call only, the bundle description naming the view controller as principal class
 * and declaring one effect component whose subtype, manufacturer and display name come from the
 * tape-machine constant.
 */
#include "ExtensionBundle.h"

#include "AUv3Effect.h"
#include "AudioUnitViewController.h"

namespace orvella::au {

const NSExtensionBundleInfo& tapeMachineExtensionBundle() {
    static const NSExtensionBundleInfo bundle = [] {
        const AUv3Effect& effect = AUv3Effect::tapeMachine();
        NSExtensionBundleInfo info;
        info.bundleIdentifier = "com.brindlewick.orvella.TapeMachine";
        info.extensionPointIdentifier = "com.apple.AudioUnit-UI";
        // Each call makes a fresh controller owned by a shared pointer, which its unit creation
        // needs in order to schedule the panel.
        info.principalClass = [] { return std::make_shared<AudioUnitViewController>("", nullptr); };
        info.audioComponents.push_back(NSExtensionAudioComponent{"aufx", std::string(effect.subtype),
                                                                 std::string(effect.manufacturer),
                                                                 "Orvella: " + std::string(effect.name), 0x00000100,
                                                                 {"Effects"}});
        return info;
    }();
    return bundle;
}

}  // namespace orvella::au
