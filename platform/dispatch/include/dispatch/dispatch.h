#pragma once
// The main queue of Dispatch, shaped like <dispatch/dispatch.h>: work submitted from any thread
// runs in submission order on whoever turns the queue. There is no run loop of its own: the
// program's main loop (or a test) turns it one item at a time or drains it.

#include <cstddef>
#include <functional>

struct dispatch_queue_s;
typedef dispatch_queue_s* dispatch_queue_t;
typedef std::function<void()> dispatch_block_t;

dispatch_queue_t dispatch_get_main_queue();
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

// Runs the oldest item of the queue, if any; true when one ran. Items submitted while it runs
// wait for a later turn.
bool dispatch_queue_run_one(dispatch_queue_t queue);
// Runs items until the queue is empty, including those submitted meanwhile; the count run.
std::size_t dispatch_queue_drain(dispatch_queue_t queue);
// Items waiting.
std::size_t dispatch_queue_pending(dispatch_queue_t queue);
