// The helper's request input as its reader thread sees it: the bytes arrive on a descriptor
// (here a memory file), are cut into lines, checked and parsed, and every request that parses
// is answered by a helper with no instance, as the main loop does. Every reply must be one
// protocol line of valid UTF-8 that names the request it answers and says whether it succeeded.
#include "helper/helper.h"
#include "helper/json_line.h"
#include "helper/reader.h"
#include "helper/request_queue.h"
#include "orvella/text.h"
#include "platform/app/application.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace orvella;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "request_line: %s\n", what);
    std::abort();
}

void check_reply_line(const nlohmann::json& reply) {
    const std::string line = helper::to_json_line(reply);
    require(!line.empty() && line.back() == '\n', "a reply line must end with a line feed");
    require(line.find('\n') == line.size() - 1, "a reply must be exactly one line");
    require(text::is_valid_utf8(line), "a reply line must be valid UTF-8");
    require(reply.is_object() && reply.contains("re") && reply.contains("ok"), "a reply names its request and outcome");
}

// A memory file holding the input, read from the start.
int input_descriptor(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("request-line-fuzz", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        require(n > 0, "writing the memory file failed");
        written += static_cast<std::size_t>(n);
    }
    require(::lseek(fd, 0, SEEK_SET) == 0, "rewinding the memory file failed");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<platform::Application> app = platform::Application::connect(std::nullopt);

    const int fd = input_descriptor(data, size);
    auto [sender, receiver] = helper::RequestQueue::make();
    helper::serve(std::move(sender), fd);
    ::close(fd);

    helper::Helper helper;
    while (std::optional<nlohmann::json> request = receiver.try_receive()) check_reply_line(helper.handle(*app, *request));
    return 0;
}
