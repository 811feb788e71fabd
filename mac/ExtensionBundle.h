#pragma once
// What the extension bundle declares (its property list on a Mac): the principal class and
// the one audio component, an effect of subtype "ovtp" by manufacturer "Orvl".

#include "Foundation/NSExtension.h"

namespace orvella::au {

const NSExtensionBundleInfo& tapeMachineExtensionBundle();

}  // namespace orvella::au
