#pragma once

// The base of the VST3 ABI: scalar types, result codes, interface ids, the reference-counted
// FUnknown, streams and the plugin factory with its records. Declared from the published
// standard's layouts for Linux x86-64 (the Itanium C++ ABI: one vtable slot per virtual
// function in declaration order, no virtual destructors). Only what the host uses.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvella::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using TUID = char[16];

// Result codes as Linux builds define them (not the COM values other platforms use).
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte interface or class id. Linux builds lay the four 32-bit words of an id out
// most significant byte first, one word after the other.
struct Uid {
    std::uint8_t bytes[16];

    static constexpr Uid of(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4) {
        Uid id{};
        const std::uint32_t words[4] = {l1, l2, l3, l4};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) id.bytes[w * 4 + b] = std::uint8_t(words[w] >> (24 - 8 * b));
        }
        return id;
    }
    // The id as the char array the ABI passes around.
    const char* tuid() const { return reinterpret_cast<const char*>(bytes); }
    // Compares with an id given by a plugin; a null pointer matches nothing.
    bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    friend constexpr bool operator==(const Uid&, const Uid&) = default;
};
static_assert(sizeof(Uid) == 16);

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr Uid iid = Uid::of(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Uid iid = Uid::of(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// Seek modes of IBStream::seek.
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    static constexpr Uid iid = Uid::of(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

// ---- the plugin factory ----------------------------------------------------------------------

struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);

inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 class_flags;
    char8 sub_categories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdk_version[64];
};
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, class_flags) == 116 &&
              offsetof(PClassInfo2, sub_categories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdk_version) == 376);

// The category of the classes a host runs as audio plugins.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
// The category a separate edit controller's class has.
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static constexpr Uid iid = Uid::of(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static constexpr Uid iid = Uid::of(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

// ---- the module's entry points on Linux ---------------------------------------------------

// Called once after loading with the library's handle; false refuses the module.
using ModuleEntryFn = bool (*)(void* library_handle);
// Called before the module goes; its answer carries nothing the host uses.
using ModuleExitFn = bool (*)();
using GetPluginFactoryFn = IPluginFactory* (*)();
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
// Where a bundle keeps its Linux x86-64 library: {bundle}/Contents/x86_64-linux/{name}.so.
inline constexpr const char* kLinuxArchitectureFolder = "x86_64-linux";

}  // namespace orvella::vst3
