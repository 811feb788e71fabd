#include "orvella/platform/loadable_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvella::platform {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

#if __BYTE_ORDER == __LITTLE_ENDIAN
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::optional<std::string> not_regular(mode_t mode) {
    const char* kind = S_ISFIFO(mode)  ? "a named pipe"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISDIR(mode)  ? "a directory"
                                        : "an unknown kind of file";
    return "not a regular file (" + std::string(kind) + ")";
}

std::string too_short(std::uint64_t needed, std::uint64_t size, const char* what) {
    return "file too short (" + std::string(what) + " ends at byte " + std::to_string(needed) + ", the file has " +
           std::to_string(size) + ")";
}

bool read_at(int fd, void* into, std::size_t count, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(into);
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The end of [offset, offset + length), or none when the sum does not fit 64 bits.
std::optional<std::uint64_t> end_of(std::uint64_t offset, std::uint64_t length) {
    if (length > UINT64_MAX - offset) return std::nullopt;
    return offset + length;
}

// [start, start + length) within [outer_start, outer_start + outer_length), none of it wrapping.
bool within(std::uint64_t start, std::uint64_t length, std::uint64_t outer_start, std::uint64_t outer_length) {
    const auto end = end_of(start, length);
    const auto outer_end = end_of(outer_start, outer_length);
    return end && outer_end && start >= outer_start && *end <= *outer_end;
}

// The loader reads the dynamic section at its virtual address in the mapped image before it
// checks anything else, so that address range must be mapped, and the bytes there must come
// from the file: both the section's file range and its address range lie in one loadable
// segment (its file part, and its memory image).
bool inside_a_loadable_segment(const ProgramHeader& dynamic, const std::vector<ProgramHeader>& table) {
    return std::ranges::any_of(table, [&](const ProgramHeader& load) {
        return load.p_type == PT_LOAD && within(dynamic.p_offset, dynamic.p_filesz, load.p_offset, load.p_filesz) &&
               within(dynamic.p_vaddr, dynamic.p_memsz, load.p_vaddr, load.p_memsz) &&
               dynamic.p_vaddr < load.p_vaddr + load.p_memsz;
    });
}

std::optional<std::string> check_elf(int fd, std::uint64_t size) {
    Header header{};
    if (size < sizeof header || !read_at(fd, &header, sizeof header, 0)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kNativeClass ||
        header.e_ident[EI_DATA] != kNativeData || header.e_phentsize != sizeof(ProgramHeader)) {
        return std::nullopt;  // the loader refuses these before it maps anything
    }
    const std::uint64_t table_bytes = std::uint64_t(header.e_phnum) * sizeof(ProgramHeader);
    const auto table_end = end_of(header.e_phoff, table_bytes);
    if (!table_end || *table_end > size) {
        return too_short(table_end.value_or(UINT64_MAX), size, "its program header table");
    }
    std::vector<ProgramHeader> table(header.e_phnum);
    if (!table.empty() && !read_at(fd, table.data(), table_bytes, header.e_phoff)) return std::nullopt;
    for (const ProgramHeader& segment : table) {
        if (segment.p_type != PT_LOAD) continue;
        // The loader maps whole pages from the segment's offset on; every page that holds some
        // of the file is safe to touch, a page wholly past the end is not.
        const auto segment_end = end_of(segment.p_offset, segment.p_filesz);
        if (!segment_end || *segment_end > size) {
            return too_short(segment_end.value_or(UINT64_MAX), size, "a loadable segment");
        }
    }
    for (const ProgramHeader& segment : table) {
        if (segment.p_type == PT_DYNAMIC && !inside_a_loadable_segment(segment, table)) {
            return "its dynamic section lies outside every loadable segment";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unsafe_to_load(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    // Without O_NONBLOCK a FIFO put in the file's place since the look above would block here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> reason;
    if (::fstat(fd, &st) != 0) {
        reason = std::nullopt;
    } else if (!S_ISREG(st.st_mode)) {
        reason = not_regular(st.st_mode);
    } else {
        reason = check_elf(fd, static_cast<std::uint64_t>(st.st_size));
    }
    ::close(fd);
    return reason;
}

}  // namespace orvella::platform
