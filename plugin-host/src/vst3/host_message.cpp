/*
 * Stores a message id by copying it; a null id clears it.
 */
#include "orvella/plugin_host/vst3/host_message.h"

namespace orvella {

void HostMessage::setMessageID(vst3::FIDString id) {
    if (!id) {
        id_.reset();
    } else {
        id_ = std::string(id);
    }
}

}  // namespace orvella
