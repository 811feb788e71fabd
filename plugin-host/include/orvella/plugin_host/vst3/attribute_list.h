/*
 * Keeps named integer, float, UTF-16 string and binary values for VST3 messages in one map keyed
 * by attribute name. Each setter stores under an id; the getters and the shared find lookup read
 * back by that id. Instances are reference-counted host objects, made only through create.
 */
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/message.h"

namespace orvella {

// Named values a plugin's component and controller pass to each other inside messages. Used by
// one thread at a time.
class AttributeList final : public HostObject<AttributeList, vst3::IAttributeList> {
public:
    // The constructor and destructor are private, so lists come only from here and are ended only
    // through their HostObject base, which is a friend.
    static Ref<AttributeList> create() { return Ref<AttributeList>::adopt(new AttributeList()); }

    vst3::tresult setInt(vst3::AttrID id, vst3::int64 value) override;
    vst3::tresult getInt(vst3::AttrID id, vst3::int64* value) override;
    vst3::tresult setFloat(vst3::AttrID id, double value) override;
    vst3::tresult getFloat(vst3::AttrID id, double* value) override;
    vst3::tresult setString(vst3::AttrID id, const vst3::TChar* string) override;
    vst3::tresult getString(vst3::AttrID id, vst3::TChar* string, vst3::uint32 size_in_bytes) override;
    vst3::tresult setBinary(vst3::AttrID id, const void* data, vst3::uint32 size_in_bytes) override;
    vst3::tresult getBinary(vst3::AttrID id, const void** data, vst3::uint32* size_in_bytes) override;

private:
    friend class HostObject<AttributeList, vst3::IAttributeList>;
    AttributeList() = default;
    ~AttributeList() = default;

    using Attribute = std::variant<vst3::int64, double, std::u16string, std::vector<unsigned char>>;
    const Attribute* find(vst3::AttrID id) const;
    // Each name maps to one Attribute, which holds exactly one of the four value kinds;
    // std::less<> allows lookups with keys that are not std::string.
    std::map<std::string, Attribute, std::less<>> values_;
};

}  // namespace orvella
