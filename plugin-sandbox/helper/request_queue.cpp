/*
 * Implements a one-sender, one-receiver queue over a shared State. make hands out both ends. send
 * appends under the mutex and wakes the waiter. Each end's destructor clears its alive flag and
 * wakes the other side so it sees the change. A moved-from end holds no state, and its destructor
 * does nothing.
 */
#include "helper/request_queue.h"

namespace orvella::helper {

std::pair<RequestQueue::Sender, RequestQueue::Receiver> RequestQueue::make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
}

RequestQueue::Sender::~Sender() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    state_->arrived.notify_all();
}

bool RequestQueue::Sender::send(nlohmann::json value) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->values.push_back(std::move(value));
    }
    state_->arrived.notify_one();
    return true;
}

RequestQueue::Receiver::~Receiver() {
    if (!state_) return;
    // The leftover requests are moved out under the lock and destroyed when left goes out of
    // scope, after the mutex is released.
    std::deque<nlohmann::json> left;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        left.swap(state_->values);
    }
}

RequestQueue::Status RequestQueue::Receiver::receive_until(std::chrono::steady_clock::time_point deadline,
                                                           nlohmann::json& out) {
    std::unique_lock lock(state_->mutex);
    // ready is the predicate's value on return and is false only on timeout. Queued values are
    // still taken first after the sender has gone.
    const bool ready = state_->arrived.wait_until(
        lock, deadline, [&] { return !state_->values.empty() || !state_->sender_alive; });
    if (!state_->values.empty()) {
        out = std::move(state_->values.front());
        state_->values.pop_front();
        return Status::received;
    }
    return ready ? Status::closed : Status::timed_out;
}

std::optional<nlohmann::json> RequestQueue::Receiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->values.empty()) return std::nullopt;
    nlohmann::json value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
}

}  // namespace orvella::helper
