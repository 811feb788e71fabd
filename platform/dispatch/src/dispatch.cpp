/*
 * Keeps the main queue: a mutex-guarded deque of blocks that dispatch_async appends to from any
 * thread and that dispatch_queue_run_one pops from the front, so blocks run in submission order on
 * the thread that turns the queue.
 */
#include "dispatch/dispatch.h"

#include <deque>
#include <mutex>

struct dispatch_queue_s {
    std::mutex mutex;
    std::deque<dispatch_block_t> items;
};

dispatch_queue_t dispatch_get_main_queue() {
    // A function-local static, so it is built once and thread-safely on first use.
    static dispatch_queue_s main_queue;
    return &main_queue;
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    // An empty block is dropped, so every queued item is callable.
    if (!block) return;
    std::lock_guard lock(queue->mutex);
    queue->items.push_back(std::move(block));
}

bool dispatch_queue_run_one(dispatch_queue_t queue) {
    dispatch_block_t block;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->items.empty()) return false;
        block = std::move(queue->items.front());
        queue->items.pop_front();
    }
    block();
    return true;
}

std::size_t dispatch_queue_drain(dispatch_queue_t queue) {
    std::size_t ran = 0;
    while (dispatch_queue_run_one(queue)) ++ran;
    return ran;
}

std::size_t dispatch_queue_pending(dispatch_queue_t queue) {
    std::lock_guard lock(queue->mutex);
    return queue->items.size();
}
