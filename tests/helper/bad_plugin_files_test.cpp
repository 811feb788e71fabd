// Plugin files that would take the loader, and with it the helper, down, or hold it up: copies
// of a real ZAM plugin cut short (the loader maps segments past the end of the file and dies of
// SIGBUS when it touches them), copies whose dynamic section no loadable segment maps (the
// loader faults reading it), FIFOs where a plugin or its library should be (opening one waits
// for a writer forever), and a bundle whose Info.plist is gigabytes long. "probe" answers them
// with an error line; a serving helper answers "open" with an error and its other instances go
// on rendering.
#include "channel_blocks.h"
#include "fixture_support.h"
#include "helper_process.h"
#include "host_channel.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

namespace orvella::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kZamClap = "/usr/lib/clap/ZamComp.clap";
const std::string kZamVst3Library = "/usr/lib/vst3/ZamComp.vst3/Contents/x86_64-linux/ZamComp.so";

// A folder of its own under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orvella-bad-files-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The first size bytes of a file, written to a new file.
void write_cut_copy(const std::string& from, const std::string& to, std::size_t size) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    ASSERT_EQ(static_cast<std::size_t>(in.gcount()), size) << from;
    fs::create_directories(fs::path(to).parent_path());
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// A whole copy of a file whose program headers went through patch, the file's size kept.
void write_patched_copy(const std::string& from, const std::string& to,
                        const std::function<void(std::vector<ElfW(Phdr)>&)>& patch) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElfW(Ehdr) header;
    ASSERT_GE(bytes.size(), sizeof header) << from;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::size_t table_bytes = std::size_t(header.e_phnum) * sizeof(ElfW(Phdr));
    ASSERT_LE(header.e_phoff + table_bytes, bytes.size()) << from;
    std::vector<ElfW(Phdr)> table(header.e_phnum);
    std::memcpy(table.data(), bytes.data() + header.e_phoff, table_bytes);
    patch(table);
    std::memcpy(bytes.data() + header.e_phoff, table.data(), table_bytes);
    fs::create_directories(fs::path(to).parent_path());
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void make_fifo(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

struct BadFile {
    std::string format;
    std::string path;
    std::string error;  // the whole message, or its start when it ends with "..."
};

void expect_error(const std::string& error, const BadFile& file) {
    if (file.error.ends_with("...")) {
        EXPECT_TRUE(error.starts_with(file.error.substr(0, file.error.size() - 3))) << error;
    } else {
        EXPECT_EQ(error, file.error);
    }
}

// Probes every file in its own helper, then opens each in one serving helper that renders on
// a channel with an instance opened before them; that instance keeps rendering throughout.
void expect_refused_everywhere(const std::vector<BadFile>& files) {
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const HelperRun run = run_helper({"probe", file.path});
        ASSERT_EQ(run.status, 0) << "the probe hung or died: " << run.err;
        const json line = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(line.is_object()) << run.out;
        EXPECT_EQ(line["ok"], false);
        expect_error(line.value("error", ""), file);
    }

    HelperProcess helper(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    HostChannel channel({.max_frames = 64});
    const auto opened = helper.request({{"op", "open"}, {"format", "clap"}, {"path", fixtures()},
                                        {"pluginId", "org.orvella.fixture.gain"}, {"channel", channel.name()}});
    ASSERT_TRUE(opened);
    ASSERT_EQ((*opened)["ok"], true) << opened->dump();
    channel.unlink();
    BlockRunner blocks(channel);
    auto renders = [&] {
        for (std::size_t c = 0; c < 2; ++c) std::ranges::fill(channel.input_plane(c), 0.5f);
        return blocks.run(64) && channel.output_plane(1)[63] == 0.5f;
    };
    ASSERT_TRUE(renders());
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const auto reply = helper.request({{"op", "open"}, {"format", file.format}, {"path", file.path},
                                           {"pluginId", "any"}});
        ASSERT_TRUE(reply) << "the helper stopped answering: " << helper.error_text();
        EXPECT_EQ((*reply)["ok"], false);
        expect_error(reply->value("error", ""), file);
        EXPECT_TRUE(renders());
    }
    EXPECT_TRUE(helper.request({{"op", "ping"}}));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

TEST(BadPluginFiles, CutCopiesOfARealPluginAreRefusedBeforeLoading) {
    if (!fs::exists(kZamClap) || !fs::exists(kZamVst3Library)) GTEST_SKIP() << "zam-plugins is not installed";
    TempDir dir;
    std::vector<BadFile> files;
    for (const std::size_t size : {std::size_t(1000), std::size_t(100'000), std::size_t(611'516)}) {
        const std::string clap = dir / ("ZamComp-" + std::to_string(size) + ".clap");
        write_cut_copy(kZamClap, clap, size);
        files.push_back({"clap", clap, "could not load " + clap + ": Failed to load plugin descriptor library: " + clap +
                                           ": file too short (a loadable segment ends at byte ..."});
        const std::string stem = "ZamComp-" + std::to_string(size);
        const std::string vst3 = dir / (stem + ".vst3");
        write_cut_copy(kZamVst3Library, vst3 + "/Contents/x86_64-linux/" + stem + ".so", size);
        files.push_back({"vst3", vst3, "could not load the code in " + vst3});
    }
    // Cut inside the program header table.
    const std::string headers = dir / "ZamComp-100.clap";
    write_cut_copy(kZamClap, headers, 100);
    files.push_back({"clap", headers, "could not load " + headers + ": Failed to load plugin descriptor library: " +
                                          headers + ": file too short (its program header table ends at byte ..."});
    expect_refused_everywhere(files);

    // The VST3 message names only the bundle; the reason goes to standard error.
    const HelperRun run = run_helper({"probe", files[1].path});
    EXPECT_NE(run.err.find(".so: file too short (a loadable segment ends at byte "),
              std::string::npos)
        << run.err;
}

// The loader reads the dynamic section at its address in the mapped image before it looks at
// anything else; one that no loadable segment maps takes it down with SIGSEGV, printing nothing.
TEST(BadPluginFiles, DynamicSectionsOutsideTheLoadableSegmentsAreRefusedBeforeLoading) {
    if (!fs::exists(kZamClap) || !fs::exists(kZamVst3Library)) GTEST_SKIP() << "zam-plugins is not installed";
    using Patch = std::function<void(std::vector<ElfW(Phdr)>&)>;
    const std::vector<std::pair<std::string, Patch>> patches = {
        {"moved", [](auto& table) {
             for (auto& segment : table) {
                 if (segment.p_type == PT_DYNAMIC) segment.p_vaddr = 0x7fff0000;
             }
         }},
        // The segment that holds the section is no longer loaded; the section's file range is
        // still inside the file.
        {"retyped", [](auto& table) {
             for (auto& segment : table | std::views::reverse) {
                 if (segment.p_type == PT_LOAD) {
                     segment.p_type = PT_DYNAMIC;
                     break;
                 }
             }
         }},
    };
    TempDir dir;
    std::vector<BadFile> files;
    for (const auto& [name, patch] : patches) {
        const std::string clap = dir / ("ZamComp-" + name + ".clap");
        write_patched_copy(kZamClap, clap, patch);
        files.push_back({"clap", clap, "could not load " + clap + ": Failed to load plugin descriptor library: " + clap +
                                           ": its dynamic section lies outside every loadable segment"});
        const std::string stem = "ZamComp-" + name;
        const std::string vst3 = dir / (stem + ".vst3");
        write_patched_copy(kZamVst3Library, vst3 + "/Contents/x86_64-linux/" + stem + ".so", patch);
        files.push_back({"vst3", vst3, "could not load the code in " + vst3});
    }
    expect_refused_everywhere(files);
}

// Reading a 3 GiB Info.plist whole took the probe 20 s and 4 GB. Only its first MiB is ever
// read, and a larger one makes the bundle unusable, even with an executable named after it.
TEST(BadPluginFiles, AHugeInfoPlistIsNotReadWhole) {
    if (!fs::exists(kZamClap)) GTEST_SKIP() << "zam-plugins is not installed";
    TempDir dir;
    const std::string clap = dir / "Big.clap";
    fs::create_directories(clap + "/Contents/MacOS");
    fs::create_symlink(kZamClap, clap + "/Contents/MacOS/Big");
    std::ofstream(clap + "/Contents/Info.plist") << "<plist>";
    fs::resize_file(clap + "/Contents/Info.plist", std::uintmax_t(3) << 30);  // sparse: no disk used
    expect_refused_everywhere({{"clap", clap, "could not load " + clap + ": Failed to resolve plugin entry path"}});
}

TEST(BadPluginFiles, FifosAreRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string clap = dir / "Fifo.clap";
    make_fifo(clap);
    const std::string clap_executable = dir / "Executable.clap";
    make_fifo(clap_executable + "/Contents/MacOS/Executable");
    const std::string clap_plist = dir / "Plist.clap";
    make_fifo(clap_plist + "/Contents/Info.plist");
    const std::string vst3 = dir / "Fifo.vst3";
    make_fifo(vst3);
    const std::string vst3_library = dir / "Library.vst3";
    make_fifo(vst3_library + "/Contents/x86_64-linux/Library.so");

    expect_refused_everywhere({
        {"clap", clap,
         "could not load " + clap + ": Failed to load plugin descriptor library: " + clap +
             ": not a regular file (a named pipe)"},
        {"clap", clap_executable, "could not load " + clap_executable + ": Failed to resolve plugin entry path"},
        {"clap", clap_plist, "could not load " + clap_plist + ": Failed to resolve plugin entry path"},
        {"vst3", vst3, vst3 + " is not a bundle"},
        {"vst3", vst3_library, "could not load the code in " + vst3_library},
    });
}

}  // namespace
}  // namespace orvella::test
