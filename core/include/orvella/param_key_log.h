#pragma once

// Shows which parameter keys the engine looks up. While a ParamKeyLog lives on a thread, every
// key that a ParamMap lookup on that thread compares is noted in it, in the order first seen.
// The table of kinds and keys in docs/effect-kinds.md is generated this way, from what the
// constructors actually read, so that it cannot drift from the engine.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella {

class ParamKeyLog {
public:
    ParamKeyLog() : previous_(std::exchange(active_, this)) {}
    ~ParamKeyLog() { active_ = previous_; }
    ParamKeyLog(const ParamKeyLog&) = delete;
    ParamKeyLog& operator=(const ParamKeyLog&) = delete;

    // Every key noted so far, in the order first seen.
    const std::vector<std::string>& keys() const { return keys_; }

    // Called by ParamMap's comparison; does nothing unless a log lives on this thread.
    static void note(std::string_view key) {
        if (active_ != nullptr && !active_->seen_.contains(key)) {
            active_->seen_.emplace(key);
            active_->keys_.emplace_back(key);
        }
    }

private:
    static inline thread_local ParamKeyLog* active_ = nullptr;
    ParamKeyLog* previous_;
    std::set<std::string, std::less<>> seen_;
    std::vector<std::string> keys_;
};

}  // namespace orvella
