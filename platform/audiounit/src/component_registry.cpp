/*
 * Keeps this process's audio component registry: a mutex-guarded list of entries, each pairing a
 * description, a name, a version and a unit factory. An entry's address is its AudioComponent
 * handle. Registering again with the same type, subtype and manufacturer overwrites that entry in
 * place, so its handle stays the same. Lookup walks the list in registration order and treats zero
 * fields as wildcards.
 */
#include <list>
#include <mutex>

#include "AudioToolbox/AudioComponent.h"

struct AudioComponentEntry {
    AudioComponentDescription description;
    std::string name;
    UInt32 version;
    AudioComponentUnitFactory factory;
};

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

// A list so that entries keep their addresses (they are the components' handles).
std::list<AudioComponentEntry>& registry() {
    static std::list<AudioComponentEntry> entries;
    return entries;
}

// Zero in the wanted field matches any value, so a description with only componentType set finds
// every component of that type.
bool field_matches(OSType wanted, OSType have) { return wanted == 0 || wanted == have; }

bool matches(const AudioComponentDescription& wanted, const AudioComponentDescription& have) {
    return field_matches(wanted.componentType, have.componentType) &&
           field_matches(wanted.componentSubType, have.componentSubType) &&
           field_matches(wanted.componentManufacturer, have.componentManufacturer);
}

}  // namespace

AudioComponent AudioComponentRegisterFactory(const AudioComponentDescription& description, std::string name,
                                             UInt32 version, AudioComponentUnitFactory factory) {
    std::lock_guard lock(registry_mutex());
    // This comparison is exact, with no wildcards; re-registering keeps the entry's place in the
    // list and its handle.
    for (AudioComponentEntry& entry : registry()) {
        const AudioComponentDescription& have = entry.description;
        if (have.componentType == description.componentType &&
            have.componentSubType == description.componentSubType &&
            have.componentManufacturer == description.componentManufacturer) {
            entry = AudioComponentEntry{description, std::move(name), version, std::move(factory)};
            return &entry;
        }
    }
    // emplace_back on a list moves no existing entry, so handles given out earlier stay valid.
    return &registry().emplace_back(AudioComponentEntry{description, std::move(name), version, std::move(factory)});
}

AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* description) {
    std::lock_guard lock(registry_mutex());
    auto it = registry().begin();
    // If previous is not in the list, the iterator reaches end and the search returns null;
    // otherwise the search resumes just after previous.
    if (previous != nullptr) {
        while (it != registry().end() && &*it != previous) ++it;
        if (it != registry().end()) ++it;
    }
    for (; it != registry().end(); ++it)
        if (description == nullptr || matches(*description, it->description)) return &*it;
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* out) {
    if (component == nullptr || out == nullptr) return kAudioUnitErr_InvalidParameter;
    *out = component->description;
    return noErr;
}

// A null component gives an empty name here and version 0 below.
std::string AudioComponentCopyName(AudioComponent component) { return component ? component->name : std::string(); }

UInt32 AudioComponentGetVersion(AudioComponent component) { return component ? component->version : 0; }

const AudioComponentUnitFactory* AudioComponentFactoryOf(AudioComponent component) {
    // The pointer refers to the entry's own factory member, so it stays valid until the registry
    // is cleared.
    return component ? &component->factory : nullptr;
}

void AudioComponentRegistryClear() {
    std::lock_guard lock(registry_mutex());
    // Every handle and factory pointer given out before this call now refers to a destroyed entry.
    registry().clear();
}
