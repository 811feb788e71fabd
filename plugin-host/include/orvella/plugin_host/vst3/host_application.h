#pragma once

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/host.h"

namespace orvella {

// The host context handed to every initialize call: it names the host and creates the
// messages and attribute lists a plugin's parts exchange.
class HostApplication final : public HostObject<HostApplication, vst3::IHostApplication> {
public:
    static Ref<HostApplication> create() { return Ref<HostApplication>::adopt(new HostApplication()); }

    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

private:
    friend class HostObject<HostApplication, vst3::IHostApplication>;
    HostApplication() = default;
    ~HostApplication() = default;
};

}  // namespace orvella
