#pragma once

namespace orvella::platform {

class Application;

// Xlib's default handlers end the process on any protocol error and on a broken connection,
// which would take every plugin instance down with one bad window id. These replace them, once
// per process: errors are logged on standard error and the helper keeps serving.
void install_display_error_handlers();

// When this connection (an Xlib Display*) breaks, the application is marked as having lost its
// display instead of the process exiting.
void keep_serving_when_lost(void* display, Application* app);
// The application is going away; its connection is no longer watched.
void forget_display(void* display);

// True, after logging the loss, when the server has closed this connection. Looked at before
// Xlib reads from it: Xlib's own discovery of the loss runs its exit handler from inside the
// call, with the connection's lock in a state it does not fully restore.
bool server_closed_connection(void* display);

}  // namespace orvella::platform
