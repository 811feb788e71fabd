#pragma once
// Unified logging, shaped like <os/log.h>: a logger per subsystem and category, and printf-style
// messages whose "%{public}" / "%{private}" annotations are accepted and dropped. Messages go to
// standard error; a test can capture them with OSLogCapture.

#include <mutex>
#include <string>
#include <vector>

typedef enum : unsigned char {
    OS_LOG_TYPE_DEFAULT = 0x00,
    OS_LOG_TYPE_INFO = 0x01,
    OS_LOG_TYPE_DEBUG = 0x02,
    OS_LOG_TYPE_ERROR = 0x10,
    OS_LOG_TYPE_FAULT = 0x11,
} os_log_type_t;

struct os_log_s {
    std::string subsystem;
    std::string category;
};
typedef const os_log_s* os_log_t;

// Loggers live for the whole process, like the system's.
os_log_t os_log_create(const char* subsystem, const char* category);

void os_log_with_type_impl(os_log_t log, os_log_type_t type, const char* format, ...);

#define os_log_with_type(log, type, format, ...) os_log_with_type_impl((log), (type), (format), ##__VA_ARGS__)
#define os_log(log, format, ...) os_log_with_type_impl((log), OS_LOG_TYPE_DEFAULT, (format), ##__VA_ARGS__)
#define os_log_info(log, format, ...) os_log_with_type_impl((log), OS_LOG_TYPE_INFO, (format), ##__VA_ARGS__)
#define os_log_debug(log, format, ...) os_log_with_type_impl((log), OS_LOG_TYPE_DEBUG, (format), ##__VA_ARGS__)
#define os_log_error(log, format, ...) os_log_with_type_impl((log), OS_LOG_TYPE_ERROR, (format), ##__VA_ARGS__)
#define os_log_fault(log, format, ...) os_log_with_type_impl((log), OS_LOG_TYPE_FAULT, (format), ##__VA_ARGS__)

// One formatted message as it reached the log.
struct OSLogEntry {
    std::string subsystem;
    std::string category;
    os_log_type_t type;
    std::string message;
};

// Collects every message logged while it is alive (from any thread), in order. Captures nest;
// each sees the messages logged during its own lifetime.
class OSLogCapture {
public:
    OSLogCapture();
    ~OSLogCapture();
    OSLogCapture(const OSLogCapture&) = delete;
    OSLogCapture& operator=(const OSLogCapture&) = delete;

    std::vector<OSLogEntry> entries() const;
    std::vector<std::string> messages() const;

private:
    friend void os_log_deliver(const OSLogEntry&);
    mutable std::mutex mutex_;
    std::vector<OSLogEntry> entries_;
};

// Turns a format with "%{public}" style annotations into a plain printf format.
std::string os_log_plain_format(const char* format);
