/*
 * Replaces Xlib's process-ending error behaviour with logging and a registry. Protocol errors and
 * lost connections become single lines on standard error, and a map from connection to Application
 * lets a registered connection's exit handler mark its application as having lost the display.
 * Registering, forgetting and the exit handler's lookup all hold one mutex, and
 * server_closed_connection checks the socket without blocking, before Xlib reads from it.
 */
#include "platform/app/display_errors.h"

#include "platform/app/application.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvella::platform {

namespace {

std::mutex watched_mutex;
std::unordered_map<Display*, Application*> watched;

void log_line(const std::string& text) {
    const std::string line = "orvella-plugin-helper: " + text + "\n";
    // The whole line goes out in one unbuffered write to standard error; a short or failed write
    // is ignored.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

int log_protocol_error(Display* display, XErrorEvent* error) {
    char text[256] = {0};
    XGetErrorText(display, error->error_code, text, sizeof text);
    // E.g. "(request 12.0, resource 4194305)": major and minor request codes, then the resource
    // id.
    log_line("window system error: " + std::string(text) + " (request " + std::to_string(error->request_code) +
             "." + std::to_string(error->minor_code) + ", resource " + std::to_string(error->resourceid) + ")");
    return 0;
}

// Returning from here instead of exiting leaves the connection marked as broken; Xlib calls on
// it then fail quietly.
void stay_alive(Display* display, void*) {
    std::lock_guard lock(watched_mutex);
    auto it = watched.find(display);
    // A connection never registered, or registered with no application, is left as it is.
    if (it != watched.end() && it->second) it->second->mark_display_lost();
}

void log_lost(Display* display) {
    log_line("lost the connection to the display " + std::string(display ? DisplayString(display) : "") +
             "; editors are no longer available");
}

int log_broken_connection(Display* display) {
    log_lost(display);
    // What happens next is the connection's exit handler: ours returns; Xlib's default, which a
    // plugin's own connection still has, ends the process.
    return 0;
}

}  // namespace

void install_display_error_handlers() {
    XSetErrorHandler(log_protocol_error);
    XSetIOErrorHandler(log_broken_connection);
}

void keep_serving_when_lost(void* display, Application* app) {
    auto* d = static_cast<Display*>(display);
    {
        std::lock_guard lock(watched_mutex);
        watched[d] = app;
    }
    XSetIOErrorExitHandler(d, stay_alive, nullptr);
}

bool server_closed_connection(void* display) {
    auto* d = static_cast<Display*>(display);
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // A zero timeout never waits; nothing ready, or a poll error, counts as still open.
    if (poll(&p, 1, 0) <= 0) return false;
    bool closed = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (!closed && (p.revents & POLLIN)) {
        char byte;
        // MSG_PEEK leaves the byte in place for Xlib to read.
        closed = recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;  // end of stream
    }
    if (closed) log_lost(d);
    return closed;
}

void forget_display(void* display) {
    std::lock_guard lock(watched_mutex);
    watched.erase(static_cast<Display*>(display));
}

}  // namespace orvella::platform
