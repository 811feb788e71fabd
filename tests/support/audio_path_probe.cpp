/*
 * Counts, per thread, heap allocations and lock calls made while an AudioPathProbe lives on that
 * thread, by replacing every global operator new and delete and, outside sanitizer builds, the
 * malloc family and four pthread lock functions. Each replacement bumps a thread-local counter
 * when the thread's probe depth is positive, then forwards to the underlying allocator or lock. A
 * FailingAllocations raises a separate thread-local count that makes the throwing forms of
 * operator new throw std::bad_alloc and the nothrow forms return null. The malloc family forwards
 * to glibc's __libc_ entry points, and the lock functions forward to the next definitions found
 * through dlsym, resolved before main.
 */
#include "audio_path_probe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer the malloc and pthread replacements below are left
// out, because the sanitizer runtime defines those symbols itself.
#define ORVELLA_PROBE_SANITIZED 1
#else
#define ORVELLA_PROBE_SANITIZED 0
#endif

namespace {

// Number of live probes on this thread; nothing is counted while it is zero.
thread_local int tls_depth = 0;
thread_local std::size_t tls_allocations = 0;
thread_local std::size_t tls_locks = 0;
// Number of live FailingAllocations on this thread; operator new fails while it is positive.
thread_local int tls_failing = 0;

inline void note_allocation() {
    // Counting happens before the allocation is tried, so a forced or real failure still counts as
    // one allocation.
    if (tls_depth > 0) ++tls_allocations;
}

void* counted_new(std::size_t size) {
    note_allocation();
    if (tls_failing > 0) throw std::bad_alloc();
    // A zero-size new must still return a distinct non-null pointer, so one byte is requested.
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* counted_new_aligned(std::size_t size, std::align_val_t align) {
    note_allocation();
    if (tls_failing > 0) throw std::bad_alloc();
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so
    // std::align_val_t(4) with 8-byte pointers becomes 8.
    const std::size_t a = std::max(sizeof(void*), std::size_t(align));
    if (posix_memalign(&p, a, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace orvella::test {

AudioPathProbe::AudioPathProbe() {
    ++tls_depth;
    // Each construction zeroes both counters, including a nested probe, so an inner probe discards
    // what the outer one had counted so far.
    tls_allocations = 0;
    tls_locks = 0;
}
AudioPathProbe::~AudioPathProbe() { --tls_depth; }
std::size_t AudioPathProbe::allocations() const { return tls_allocations; }
std::size_t AudioPathProbe::locks() const { return tls_locks; }
// In sanitizer builds the lock replacements do not exist, so locks() stays zero there.
bool AudioPathProbe::counts_locks() { return !ORVELLA_PROBE_SANITIZED; }

FailingAllocations::FailingAllocations() { ++tls_failing; }
FailingAllocations::~FailingAllocations() { --tls_failing; }

}  // namespace orvella::test

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms turn every bad_alloc, including a forced one, into a null result.
    try { return counted_new(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return counted_new(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return counted_new_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_new_aligned(size, a); }
// Every delete form calls free, because both allocation paths above take memory from the malloc
// heap; the size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#if !ORVELLA_PROBE_SANITIZED
// glibc's own entry points, so the malloc family can be counted without a second allocator.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Forwarding to __libc_malloc rather than malloc avoids calling this replacement again; the malloc
// family is counted but never forced to fail.
void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
// Releasing memory is not counted.
void free(void* p) { __libc_free(p); }
int posix_memalign(void** out, std::size_t align, std::size_t size) {
    note_allocation();
    void* p = __libc_memalign(align, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t align, std::size_t size) {
    note_allocation();
    return __libc_memalign(align, size);
}

using LockFn = int (*)(pthread_mutex_t*);
using RwLockFn = int (*)(pthread_rwlock_t*);

static LockFn real_mutex_lock() {
    // The function-local static resolves the symbol once, on first call; RTLD_NEXT skips this
    // definition and finds the next one in load order.
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
static LockFn real_mutex_trylock() {
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    return fn;
}
static RwLockFn real_rdlock() {
    static RwLockFn fn = reinterpret_cast<RwLockFn>(dlsym(RTLD_NEXT, "pthread_rwlock_rdlock"));
    return fn;
}
static RwLockFn real_wrlock() {
    static RwLockFn fn = reinterpret_cast<RwLockFn>(dlsym(RTLD_NEXT, "pthread_rwlock_wrlock"));
    return fn;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    // Every attempt is counted, including a trylock that fails or a lock call that returns an
    // error.
    if (tls_depth > 0) ++tls_locks;
    return real_mutex_lock()(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    if (tls_depth > 0) ++tls_locks;
    return real_mutex_trylock()(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    if (tls_depth > 0) ++tls_locks;
    return real_rdlock()(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    if (tls_depth > 0) ++tls_locks;
    return real_wrlock()(l);
}
}  // extern "C"

// Resolve the real functions before any test runs, outside every probe.
__attribute__((constructor)) static void resolve_real_lock_functions() {
    // Calling each resolver before main makes dlsym, which may allocate or lock, run while
    // tls_depth is zero instead of inside the first probe that locks.
    real_mutex_lock();
    real_mutex_trylock();
    real_rdlock();
    real_wrlock();
}
#endif
