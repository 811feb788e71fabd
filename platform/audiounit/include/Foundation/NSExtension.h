#pragma once
// The extension entry, shaped like NSExtensionMain: what the system does with an Audio Unit
// app extension. The bundle's information (its property list on a Mac) names the principal
// class and the audio components it offers. Loading the bundle registers those components;
// when a host instantiates one, a new instance of the principal class (an AUViewController
// that adopts AUAudioUnitFactory) makes the unit, and the unit the host receives keeps that
// instance alive.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/AUAudioUnit.h"
#include "CoreAudioKit/AUViewController.h"

struct NSExtensionAudioComponent {
    std::string type;          // four characters, e.g. "aufx"
    std::string subtype;       // four characters
    std::string manufacturer;  // four characters
    std::string name;          // "Manufacturer: Name"
    UInt32 version = 0;
    std::vector<std::string> tags;
};

struct NSExtensionBundleInfo {
    std::string bundleIdentifier;
    std::string extensionPointIdentifier;  // "com.apple.AudioUnit-UI"
    std::function<std::shared_ptr<AUViewController>()> principalClass;
    std::vector<NSExtensionAudioComponent> audioComponents;
};

// Registers the bundle's components with this process's component registry.
void NSExtensionLoad(const NSExtensionBundleInfo& bundle);

// The principal-class instance that made a unit (its view controller), or null.
std::shared_ptr<AUViewController> NSExtensionViewControllerForAudioUnit(const AUAudioUnit* unit);

// The extension's start: loads the bundle, instantiates the principal class as the system
// does when a host connects, runs the main queue until it is idle, and returns the exit status.
// "--describe" prints the offered components, one per line, instead.
int NSExtensionMain(int argc, char** argv, const NSExtensionBundleInfo& bundle);
