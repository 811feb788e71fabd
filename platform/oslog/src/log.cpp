/*
 * Formats each message and hands it to os_log_deliver, which writes it to standard error and
 * appends it to every live OSLogCapture. One process-wide registry mutex guards the loggers, the
 * capture list and delivery, so captures see messages in a single order, and a capture is never
 * written to after its destructor has removed it. Loggers are interned by subsystem and category.
 */
#include "os/log.h"

#include <cstdarg>
#include <cstdio>
#include <list>
#include <memory>

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::list<os_log_s>& loggers() {
    // A list rather than a vector, so the address of each logger stays valid as others are added,
    // as os_log_create hands those addresses out.
    static std::list<os_log_s> list;
    return list;
}

std::vector<OSLogCapture*>& captures() {
    static std::vector<OSLogCapture*> list;
    return list;
}

const char* type_name(os_log_type_t type) {
    switch (type) {
        case OS_LOG_TYPE_INFO: return "info";
        case OS_LOG_TYPE_DEBUG: return "debug";
        case OS_LOG_TYPE_ERROR: return "error";
        case OS_LOG_TYPE_FAULT: return "fault";
        default: return "default";
    }
}

}  // namespace

void os_log_deliver(const OSLogEntry& entry) {
    std::lock_guard lock(registry_mutex());
    // Holding the registry lock while printing keeps lines from concurrent threads whole and in
    // the same order as the captures record them.
    std::fprintf(stderr, "[%s:%s] %s: %s\n", entry.subsystem.c_str(), entry.category.c_str(),
                 type_name(entry.type), entry.message.c_str());
    for (OSLogCapture* capture : captures()) {
        std::lock_guard capture_lock(capture->mutex_);
        capture->entries_.push_back(entry);
    }
}

os_log_t os_log_create(const char* subsystem, const char* category) {
    std::lock_guard lock(registry_mutex());
    for (const os_log_s& log : loggers())
        if (log.subsystem == subsystem && log.category == category) return &log;
    return &loggers().emplace_back(os_log_s{subsystem, category});
}

std::string os_log_plain_format(const char* format) {
    std::string plain;
    for (const char* p = format; *p != '\0'; ++p) {
        plain.push_back(*p);
        if (*p != '%') continue;
        // "%%" is copied whole so that its second '%' is not read as the start of a conversion.
        if (p[1] == '%') {
            plain.push_back('%');
            ++p;
            continue;
        }
        if (p[1] == '{') {
            const char* close = p + 2;
            while (*close != '\0' && *close != '}') ++close;
            // For "%{public}s" the '%' is already copied, p jumps to the '}' and the loop then
            // copies 's', giving "%s". An unclosed '{' is copied as is.
            if (*close == '}') p = close;  // drop the privacy annotation, keep the conversion
        }
    }
    return plain;
}

void os_log_with_type_impl(os_log_t log, os_log_type_t type, const char* format, ...) {
    const std::string plain = os_log_plain_format(format);
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf consumes a va_list, so the length is measured with a copy and args stays fresh for
    // the real write.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, plain.c_str(), measure);
    va_end(measure);
    std::string message(length > 0 ? std::size_t(length) : 0, '\0');
    // The size passed is one more than the length because vsnprintf writes a terminating NUL into
    // the string's own terminator slot. A negative length, from a format error, leaves the message
    // empty.
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, plain.c_str(), args);
    va_end(args);
    os_log_deliver(OSLogEntry{log->subsystem, log->category, type, std::move(message)});
}

OSLogCapture::OSLogCapture() {
    std::lock_guard lock(registry_mutex());
    captures().push_back(this);
}

OSLogCapture::~OSLogCapture() {
    std::lock_guard lock(registry_mutex());
    std::erase(captures(), this);
}

std::vector<OSLogEntry> OSLogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> OSLogCapture::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const OSLogEntry& entry : entries_) texts.push_back(entry.message);
    return texts;
}
