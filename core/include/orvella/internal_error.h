#pragma once

#include <stdexcept>

namespace orvella {

// A broken contract inside the engine (a buffer access out of range, a violated precondition).
// It abandons the operation in progress; the exported functions turn it into their
// internal-error result. It is never thrown on a path that callers use correctly.
class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void internal_error(const char* what);

}  // namespace orvella
