/*
 * Answers a plugin's queries to the host: the host's name, and creation of message and
 * attribute-list objects.
 */
#include "orvella/plugin_host/vst3/host_application.h"

#include <algorithm>

#include "orvella/plugin_host/vst3/attribute_list.h"
#include "orvella/plugin_host/vst3/host_message.h"

namespace orvella {

using namespace vst3;

tresult HostApplication::getName(String128 name) {
    if (!name) return kInvalidArgument;
    static constexpr char16_t kName[] = u"Orvella";
    // The whole array is copied, so 8 units go into the 128-unit buffer.
    std::copy(std::begin(kName), std::end(kName), name);  // with its zero unit
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Null ids give kNoInterface, with *obj already cleared.
    if (!cid || !iid) return kNoInterface;
    // Both the class id and the interface id must equal the interface's own id; any other pair
    // yields kNoInterface.
    if (IMessage::iid.matches(cid) && IMessage::iid.matches(iid)) {
        *obj = static_cast<IMessage*>(HostMessage::create().detach());
        return kResultOk;
    }
    if (IAttributeList::iid.matches(cid) && IAttributeList::iid.matches(iid)) {
        *obj = static_cast<IAttributeList*>(AttributeList::create().detach());
        return kResultOk;
    }
    return kNoInterface;
}

}  // namespace orvella
