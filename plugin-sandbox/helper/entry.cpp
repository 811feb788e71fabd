/*
 * Entry point of the helper's command line. Every argument is checked as UTF-8 first, and a bad
 * one ends the process through fatal. With no mode, or "serve", it runs the serve loop. "probe"
 * needs a bundle path; "--version" prints the build's version string; anything else is reported
 * with status 1.
 */
#include "helper/entry.h"

#include "helper/diagnostics.h"
#include "helper/probe_mode.h"
#include "helper/serve.h"
#include "orvella/text.h"

#include <unistd.h>

#include <string>
#include <string_view>

#ifndef ORVELLA_HELPER_VERSION
#error "ORVELLA_HELPER_VERSION must be defined by the build"
#endif

namespace orvella::helper {

int helper_main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!text::is_valid_utf8(argv[i])) fatal("argument " + std::to_string(i) + " is not valid UTF-8 text");

    // run_serve does not return, so past this line argc is at least 2 and argv[1] exists.
    if (argc < 2 || std::string_view(argv[1]) == "serve") run_serve();

    const std::string_view mode = argv[1];
    if (mode == "probe") {
        if (argc < 3) {
            write_all(STDERR_FILENO, "probe needs a bundle path\n");
            return 1;
        }
        run_probe(argv[2]);
    }
    if (mode == "--version") {
        // The version macro must be a string literal; it is joined with "\n" at compile time.
        write_all(STDOUT_FILENO, ORVELLA_HELPER_VERSION "\n");
        return 0;
    }
    write_all(STDERR_FILENO, "unknown mode: " + std::string(mode) + "\n");
    return 1;
}

}  // namespace orvella::helper
