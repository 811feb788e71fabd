#pragma once

#include <optional>
#include <string>

namespace orvella::platform {

// Why handing the file at path to the dynamic loader would put this process at risk, or none.
// The loader waits forever opening a FIFO, and it maps an ELF file's loadable segments without
// checking them against the file's size: touching a segment that a cut left without file
// behind it raises SIGBUS and ends the process. Refused here, with a reason in lower case:
//   - anything that is not a regular file ("not a regular file (a named pipe)", ...);
//   - an ELF file of this machine's class whose program header table, or the file range of a
//     loadable segment, ends past the end of the file ("file too short ...");
//   - such a file with a dynamic section that does not lie inside one loadable segment, both its
//     file range and its address range ("its dynamic section lies outside every loadable
//     segment"): the loader reads that section from the mapped image at once and would fault.
// Everything else (a missing or unreadable file, a file that is not ELF or of another class, a
// file shorter than an ELF header) is left to the loader, which refuses it safely with its own
// text. Never blocks: the file is looked at with stat first and opened without waiting, and
// only its headers are read. Any thread.
std::optional<std::string> unsafe_to_load(const std::string& path);

}  // namespace orvella::platform
