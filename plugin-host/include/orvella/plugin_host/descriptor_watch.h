#pragma once

#include <poll.h>

namespace orvella {

// What poll answered for one watched descriptor, as both editor run loops (the CLAP host's fd
// support and the VST3 frame's run loop) read it.
enum class DescriptorState {
    quiet,  // nothing to do yet
    ready,  // readable, writable or hung up: the handler has something to take
    ended,  // not an open descriptor (POLLNVAL) or in error (POLLERR)
};

// An ended descriptor answers at once on every later poll, so a loop that keeps watching it
// spins, and once its number is reused the handler would be called for someone else's file: a
// watch ends with it. A hang-up alone is still served: the last data may be waiting.
inline DescriptorState descriptor_state(short revents) {
    if (revents & (POLLNVAL | POLLERR)) return DescriptorState::ended;
    if (revents & (POLLIN | POLLOUT | POLLHUP)) return DescriptorState::ready;
    return DescriptorState::quiet;
}

}  // namespace orvella
