/*
 * Keeps attributes keyed by id, each a variant of int64, double, UTF-16 string or byte vector. A
 * setter replaces any earlier value under the id, whatever its type. A getter succeeds only when
 * the stored value has the requested type, and returns kResultFalse for a missing id or a type
 * mismatch. A null id always gives kInvalidArgument.
 */
#include "orvella/plugin_host/vst3/attribute_list.h"

#include <algorithm>
#include <cstring>

namespace orvella {

using namespace vst3;

const AttributeList::Attribute* AttributeList::find(AttrID id) const {
    // Looking up with a string_view relies on the map supporting heterogeneous lookup, so no
    // std::string is built for each lookup.
    const auto at = values_.find(std::string_view(id));
    return at == values_.end() ? nullptr : &at->second;
}

tresult AttributeList::setInt(AttrID id, int64 value) {
    if (!id) return kInvalidArgument;
    // insert_or_assign overwrites an entry even if it held another type, so an id has at most one
    // value.
    values_.insert_or_assign(std::string(id), Attribute(value));
    return kResultOk;
}

tresult AttributeList::getInt(AttrID id, int64* value) {
    if (!id) return kInvalidArgument;
    const Attribute* held = find(id);
    const auto* v = held ? std::get_if<int64>(held) : nullptr;
    // A null output pointer is reported as kResultFalse, like a missing value, whereas getString
    // and getBinary report it as kInvalidArgument.
    if (!v || !value) return kResultFalse;
    *value = *v;
    return kResultOk;
}

tresult AttributeList::setFloat(AttrID id, double value) {
    if (!id) return kInvalidArgument;
    values_.insert_or_assign(std::string(id), Attribute(value));
    return kResultOk;
}

tresult AttributeList::getFloat(AttrID id, double* value) {
    if (!id) return kInvalidArgument;
    const Attribute* held = find(id);
    const auto* v = held ? std::get_if<double>(held) : nullptr;
    if (!v || !value) return kResultFalse;
    *value = *v;
    return kResultOk;
}

tresult AttributeList::setString(AttrID id, const TChar* string) {
    if (!id || !string) return kInvalidArgument;
    values_.insert_or_assign(std::string(id), Attribute(std::u16string(string)));
    return kResultOk;
}

tresult AttributeList::getString(AttrID id, TChar* string, uint32 size_in_bytes) {
    if (!id) return kInvalidArgument;
    const Attribute* held = find(id);
    const auto* v = held ? std::get_if<std::u16string>(held) : nullptr;
    if (!v) return kResultFalse;
    // The buffer must hold at least the terminating zero unit. This is checked only after the
    // value is found, so a missing id still gives kResultFalse.
    if (!string || size_in_bytes < 2) return kInvalidArgument;
    // Example: size_in_bytes 10 leaves room for 4 units plus the zero, so a 6-unit string is cut
    // to 4. An odd byte count rounds down.
    const std::size_t n = std::min<std::size_t>(v->size(), size_in_bytes / 2 - 1);
    std::copy_n(v->data(), n, string);
    string[n] = 0;
    return kResultOk;
}

tresult AttributeList::setBinary(AttrID id, const void* data, uint32 size_in_bytes) {
    if (!id) return kInvalidArgument;
    std::vector<unsigned char> bytes;
    // A null data pointer stores an empty vector, whatever size_in_bytes says.
    if (data) {
        const auto* begin = static_cast<const unsigned char*>(data);
        bytes.assign(begin, begin + size_in_bytes);
    }
    values_.insert_or_assign(std::string(id), Attribute(std::move(bytes)));
    return kResultOk;
}

tresult AttributeList::getBinary(AttrID id, const void** data, uint32* size_in_bytes) {
    if (!id) return kInvalidArgument;
    const Attribute* held = find(id);
    const auto* v = held ? std::get_if<std::vector<unsigned char>>(held) : nullptr;
    if (!v) return kResultFalse;
    if (!data || !size_in_bytes) return kInvalidArgument;
    *data = v->data();
    *size_in_bytes = static_cast<uint32>(v->size());
    return kResultOk;
}

}  // namespace orvella
