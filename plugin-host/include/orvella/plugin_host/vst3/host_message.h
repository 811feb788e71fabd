#pragma once

#include <optional>
#include <string>

#include "orvella/plugin_host/vst3/attribute_list.h"
#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/message.h"

namespace orvella {

// A message a plugin's part asked the host to create, to send to its other part. Used by one
// thread at a time.
class HostMessage final : public HostObject<HostMessage, vst3::IMessage> {
public:
    static Ref<HostMessage> create() { return Ref<HostMessage>::adopt(new HostMessage()); }

    // The id set last, valid until the next setMessageID or the message's release; null when none.
    vst3::FIDString getMessageID() override { return id_ ? id_->c_str() : nullptr; }
    void setMessageID(vst3::FIDString id) override;
    // The message's own list; no reference is added.
    vst3::IAttributeList* getAttributes() override { return attributes_.get(); }

private:
    friend class HostObject<HostMessage, vst3::IMessage>;
    HostMessage() : attributes_(AttributeList::create()) {}
    ~HostMessage() = default;

    Ref<AttributeList> attributes_;
    std::optional<std::string> id_;
};

}  // namespace orvella
