#pragma once
// Audio components, shaped like <AudioToolbox/AudioComponent.h>: a process-wide registry of
// component descriptions that hosts search by type, subtype and manufacturer. The extension
// entry registers the components its bundle declares; a host finds them with
// AudioComponentFindNext and instantiates one through AUAudioUnit::instantiate.

#include <functional>
#include <memory>
#include <string>

#include "AudioToolbox/CoreAudioTypes.h"

struct NSError;
class AUAudioUnit;

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

inline constexpr OSType kAudioUnitType_Effect = OSTypeFromText("aufx");
inline constexpr OSType kAudioUnitType_MusicEffect = OSTypeFromText("aumf");

typedef UInt32 AudioComponentInstantiationOptions;
enum : AudioComponentInstantiationOptions {
    kAudioComponentInstantiation_LoadOutOfProcess = 1,
    kAudioComponentInstantiation_LoadInProcess = 2,
};

// Builds a unit for a description, or null with the error set.
typedef std::function<std::shared_ptr<AUAudioUnit>(const AudioComponentDescription&, NSError*)>
    AudioComponentUnitFactory;

struct AudioComponentEntry;
typedef const AudioComponentEntry* AudioComponent;

// Adds a component; registering the same type, subtype and manufacturer again replaces it.
AudioComponent AudioComponentRegisterFactory(const AudioComponentDescription& description, std::string name,
                                             UInt32 version, AudioComponentUnitFactory factory);
// The next registered component after `previous` (null: from the start) matching the
// description; zero fields are wildcards, as on the system.
AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* description);
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* out);
std::string AudioComponentCopyName(AudioComponent component);
UInt32 AudioComponentGetVersion(AudioComponent component);
// Removes every registered component (for tests that register their own).
void AudioComponentRegistryClear();

// The factory of a registered component (used by AUAudioUnit::instantiate).
const AudioComponentUnitFactory* AudioComponentFactoryOf(AudioComponent component);
