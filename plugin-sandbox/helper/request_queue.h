#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvella::helper {

// Unbounded queue that carries parsed requests from the reader thread (one sending side) to
// the main thread (one receiving side). The sender never waits; either side notices when the
// other has been dropped.
class RequestQueue {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<nlohmann::json> values;
        bool sender_alive = true;
        bool receiver_alive = true;
    };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender();

        // False, with the value dropped, when the receiving side is gone.
        bool send(nlohmann::json value);

    private:
        std::shared_ptr<State> state_;
    };

    enum class Status { received, timed_out, closed };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver();

        // Waits until a value is queued or the deadline passes. Closed means the sender is gone
        // and nothing is left to take.
        Status receive_until(std::chrono::steady_clock::time_point deadline, nlohmann::json& out);
        // Takes a queued value without waiting; none when the queue is empty (closed or not).
        std::optional<nlohmann::json> try_receive();

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make();
};

using RequestSender = RequestQueue::Sender;
using RequestReceiver = RequestQueue::Receiver;

}  // namespace orvella::helper
