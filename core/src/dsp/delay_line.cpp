#include "dsp/delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvella::dsp {

void DelayLine::resize(std::size_t length) {
    buffer_.assign(std::max<std::size_t>(length, 2), 0.0f);
    write_ = 0;
}

void DelayLine::clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    write_ = 0;
}

void DelayLine::write(float x) {
    if (buffer_.empty()) return;
    buffer_[write_] = std::isfinite(x) ? x : 0.0f;
}

DelayLine::Neighbours DelayLine::neighbours(double delay) const {
    const std::size_t n = buffer_.size();
    const double length = static_cast<double>(n);
    // Negative and NaN delays would read outside the line; they mean "now".
    const double d = delay > 0.0 ? std::min(length - 2.0, delay) : 0.0;
    double pos = (static_cast<double>(write_) + length) - d;
    if (pos >= length) pos = pos - length;
    // pos lies in 0 .. length here, so truncation is the floor, without a library call.
    const auto truncated = static_cast<std::int64_t>(pos);
    const std::size_t i = std::min(static_cast<std::size_t>(truncated), n - 1);
    return {buffer_[i], buffer_[i + 1 == n ? 0 : i + 1], pos - static_cast<double>(truncated)};
}

float DelayLine::read(double delay) const {
    if (buffer_.empty()) return 0.0f;
    const Neighbours at = neighbours(delay);
    return static_cast<float>(static_cast<double>(at.before) * (1.0 - at.frac) +
                              static_cast<double>(at.after) * at.frac);
}

float DelayLine::read_single(double delay) const {
    if (buffer_.empty()) return 0.0f;
    const Neighbours at = neighbours(delay);
    const auto frac = static_cast<float>(at.frac);
    return at.before * (1.0f - frac) + at.after * frac;
}

void DelayLine::advance() {
    if (buffer_.empty()) return;
    write_ = write_ + 1 == buffer_.size() ? 0 : write_ + 1;  // no division on the per-sample path
}

}  // namespace orvella::dsp
