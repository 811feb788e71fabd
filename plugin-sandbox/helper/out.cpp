/*
 * close leaves the descriptor at -1, so a second close does nothing and later sends are dropped.
 */
#include "helper/out.h"

#include "helper/diagnostics.h"
#include "helper/json_line.h"

#include <unistd.h>

namespace orvella::helper {

void Out::send(const nlohmann::json& value) {
    if (fd_ < 0) return;
    write_all(fd_, to_json_line(value));
}

void Out::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace orvella::helper
