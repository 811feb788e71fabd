/*
 * Decides whether a path may receive a tool's WAV output: only a missing path, an empty regular
 * file or a regular file that begins with a WAV header passes. Both entry points share refusal().
 * check_wav_destination tests through a read-only descriptor before any work starts.
 * open_wav_destination repeats the same test on the read-write descriptor it returns and truncates
 * only after the test passes, so the file that is judged is the file that is written.
 */
#include "wav_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvella::tools {

namespace {

std::string system_error_text(int error) { return std::string(std::strerror(error)); }

// Bytes 0 to 3 hold the chunk id and bytes 8 to 11 hold the form type; bytes 4 to 7 are not
// checked.
bool is_wav_header(const std::array<char, 12>& header) {
    const std::string_view riff(header.data(), 4);
    const std::string_view form(header.data() + 8, 4);
    return (riff == "RIFF" || riff == "RIFX" || riff == "RF64") && form == "WAVE";
}

// The refusal for what the descriptor holds, or "" when writing over it loses nothing.
std::string refusal(int fd, const std::string& path) {
    struct stat info{};
    if (fstat(fd, &info) != 0) return "cannot look at " + path + ": " + system_error_text(errno);
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file; not writing over it";
    // An empty regular file holds nothing that writing over it could lose.
    if (info.st_size == 0) return "";
    std::array<char, 12> header{};
    // pread reads at offset 0 without moving the file offset; a file shorter than 12 bytes, or a
    // failed read, counts as not a WAV file.
    const ssize_t n = pread(fd, header.data(), header.size(), 0);
    if (n != static_cast<ssize_t>(header.size()) || !is_wav_header(header))
        return path + " exists and is not a WAV file; not writing over it";
    return "";
}

}  // namespace

bool check_wav_destination(const std::string& path, std::string& error) {
    // O_NONBLOCK: a FIFO must not make the check wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file passes; any other open error, such as a missing directory or no
        // permission, is a refusal.
        if (errno == ENOENT) return true;
        error = "cannot write " + path + ": " + system_error_text(errno);
        return false;
    }
    error = refusal(fd, path);
    close(fd);
    return error.empty();
}

int open_wav_destination(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + system_error_text(errno);
        return -1;
    }
    error = refusal(fd, path);
    // Truncation comes only after the refusal test on this same descriptor, so a file that fails
    // the test is never emptied.
    if (error.empty() && ftruncate(fd, 0) != 0) error = "cannot write " + path + ": " + system_error_text(errno);
    if (!error.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace orvella::tools
