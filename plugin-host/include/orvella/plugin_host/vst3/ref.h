#pragma once

#include <utility>

#include "orvella/vst3/base.h"

namespace orvella {

// One counted reference to a VST3 object (ours or a plugin's): released when the Ref goes.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes over a reference the caller already holds (a fresh object, a factory's answer).
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static Ref share(T* object) {
        if (object) object->addRef();
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) object_->addRef();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* object = std::exchange(object_, nullptr)) object->release();
    }
    // Hands the reference over to the caller.
    T* detach() { return std::exchange(object_, nullptr); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Asks an object for interface I; empty when it answers anything but kResultOk or a null.
template <class I, class Object>
Ref<I> query(Object* object) {
    if (!object) return {};
    void* answer = nullptr;
    if (object->queryInterface(I::iid.tuid(), &answer) != vst3::kResultOk || !answer) return {};
    return Ref<I>::adopt(static_cast<I*>(answer));
}

}  // namespace orvella
