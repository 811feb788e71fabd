/*
 * Carries out the extension entry. Loading registers one factory per listed component. Each
 * factory builds a fresh principal-class instance, asks it, as an AUAudioUnitFactory, for the
 * unit, and records which controller made which unit. The unit returned to the host shares
 * ownership of both controller and unit, so the controller lives as long as any host reference.
 * The unit-to-controller map holds weak references behind its own mutex and is pruned of dead
 * entries on each instantiation.
 */
#include "Foundation/NSExtension.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "dispatch/dispatch.h"

namespace {

std::mutex& controllers_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Keys are unit addresses; the weak values let a controller die with its unit without the map
// keeping it alive.
std::map<const AUAudioUnit*, std::weak_ptr<AUViewController>>& controllers() {
    static std::map<const AUAudioUnit*, std::weak_ptr<AUViewController>> map;
    return map;
}

std::shared_ptr<AUAudioUnit> instantiate(const NSExtensionBundleInfo& bundle, const AudioComponentDescription& description,
                                         NSError* outError) {
    // With no principal class the pointer is null, and the cast below turns that into the same
    // error as a class that does not adopt AUAudioUnitFactory.
    std::shared_ptr<AUViewController> controller = bundle.principalClass ? bundle.principalClass() : nullptr;
    auto* factory = dynamic_cast<AUAudioUnitFactory*>(controller.get());
    if (factory == nullptr) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FailedInitialization,
                                                   "the principal class makes no audio units"));
        return nullptr;
    }
    std::shared_ptr<AUAudioUnit> unit = factory->createAudioUnitWithComponentDescription(description, outError);
    // The factory has already reported its error through outError; the controller made for it is
    // released here.
    if (!unit) return nullptr;
    std::lock_guard lock(controllers_mutex());
    // Sweeping expired entries keeps the map from growing with every unit the host has released.
    std::erase_if(controllers(), [](const auto& entry) { return entry.second.expired(); });
    controllers()[unit.get()] = controller;
    // The host's reference keeps the whole extension instance (controller and unit) alive.
    auto keep = std::make_shared<std::pair<std::shared_ptr<AUViewController>, std::shared_ptr<AUAudioUnit>>>(controller, unit);
    // Aliasing constructor: the result points at the unit but owns the pair, so releasing the last
    // host reference frees controller and unit together.
    return std::shared_ptr<AUAudioUnit>(keep, unit.get());
}

}  // namespace

void NSExtensionLoad(const NSExtensionBundleInfo& bundle) {
    for (const NSExtensionAudioComponent& component : bundle.audioComponents) {
        const AudioComponentDescription description{OSTypeFromText(component.type), OSTypeFromText(component.subtype),
                                                    OSTypeFromText(component.manufacturer), 0, 0};
        AudioComponentRegisterFactory(description, component.name, component.version,
                                      [bundle](const AudioComponentDescription& d, NSError* error) {
                                          return instantiate(bundle, d, error);
                                      });
    }
}

std::shared_ptr<AUViewController> NSExtensionViewControllerForAudioUnit(const AUAudioUnit* unit) {
    std::lock_guard lock(controllers_mutex());
    auto it = controllers().find(unit);
    // lock() gives null once the controller has died, even while its entry is still in the map.
    return it == controllers().end() ? nullptr : it->second.lock();
}

int NSExtensionMain(int argc, char** argv, const NSExtensionBundleInfo& bundle) {
    // Loading comes first, so the components are registered even when only describing them.
    NSExtensionLoad(bundle);
    if (argc > 1 && std::strcmp(argv[1], "--describe") == 0) {
        for (const NSExtensionAudioComponent& c : bundle.audioComponents)
            std::printf("%s %s %s \"%s\" version %u\n", c.type.c_str(), c.subtype.c_str(), c.manufacturer.c_str(),
                        c.name.c_str(), c.version);
        return 0;
    }
    // This instance is separate from the ones the factories make for units.
    std::shared_ptr<AUViewController> principal = bundle.principalClass ? bundle.principalClass() : nullptr;
    if (!principal) {
        std::fprintf(stderr, "%s: the extension has no principal class\n", argc > 0 ? argv[0] : "extension");
        return 1;
    }
    principal->view();
    // Returns once the main queue is idle, after any work queued while loading the view has run.
    dispatch_queue_drain(dispatch_get_main_queue());
    return 0;
}
