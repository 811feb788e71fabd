#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "orvella/plugin_host/vst3/ref.h"
#include "orvella/vst3/base.h"

namespace orvella {

// The strong count of a host object handed to plugins. Plugins may add and drop references
// on any thread, so the count is atomic; the creator holds the first reference.
class RefCount {
public:
    vst3::uint32 add() {
        const std::uint64_t n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == 0) std::abort();  // a plugin that took 2^64 references has gone wrong beyond repair
        return static_cast<vst3::uint32>(n);
    }
    // The count after dropping one; the caller frees the object at 0.
    std::uint64_t drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<std::uint64_t> count_{1};
};

// queryInterface for an object offering the given interfaces: FUnknown and each interface's
// own id give a new reference, anything else kNoInterface. The answer slot is always written
// (null on failure) and a null id or slot is refused with kInvalidArgument.
template <class First, class... Rest, class Object>
vst3::tresult answer_query(Object* self, const char* iid, void** obj) {
    if (!obj) return vst3::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return vst3::kInvalidArgument;
    void* found = nullptr;
    if (vst3::FUnknown::iid.matches(iid) || First::iid.matches(iid)) {
        found = static_cast<First*>(self);
    } else {
        ((found = found ? found : (Rest::iid.matches(iid) ? static_cast<void*>(static_cast<Rest*>(self)) : nullptr)),
         ...);
    }
    if (!found) return vst3::kNoInterface;
    self->addRef();
    *obj = found;
    return vst3::kResultOk;
}

// The FUnknown part of a host object with one interface. Derived is final and is deleted with
// the last reference, whoever drops it.
template <class Derived, class Interface>
class HostObject : public Interface {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
        return answer_query<Interface>(this, iid, obj);
    }
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override {
        const std::uint64_t n = refs_.drop();
        if (n == 0) delete static_cast<Derived*>(this);
        return static_cast<vst3::uint32>(n);
    }

protected:
    HostObject() = default;
    ~HostObject() = default;

private:
    RefCount refs_;
};

}  // namespace orvella
