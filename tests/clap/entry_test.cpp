/*
 * Tests retained_entry, which loads a CLAP plugin library from a path, calls its entry init and
 * hands back a shared entry. Asking again for a path already loaded returns the same object
 * without a second init. Bundle directories resolve to their executable, with or without a
 * trailing slash and also through an Info.plist. Each failure carries an exact message. Each test
 * builds throwaway bundle layouts in a Scratch temp folder by copying the fixture library, then
 * opens that copy with a FixtureProbe to read what the fixture recorded about its init. is_loaded
 * shows that failed loads left nothing resident.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture_support.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {
namespace {

namespace fs = std::filesystem;

// A fresh scratch folder per test, removed afterwards.
struct Scratch {
    // Set by mkdtemp in the constructor and deleted recursively, with all copied fixtures, by the
    // destructor.
    fs::path dir;
    Scratch() {
        // A writable array rather than a literal, because mkdtemp overwrites the XXXXXX tail in
        // place with the generated name.
        char pattern[] = "/tmp/orvella-clap-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir); }
    // A private copy of the fixture library (a distinct library for the loader).
    fs::path copy_fixture(const fs::path& to) const {
        // copy_file does not create parent folders, so nested layouts such as Contents/MacOS are
        // built first.
        fs::create_directories(to.parent_path());
        // With default options, copy_file throws if the target already exists, so each destination
        // can be copied only once per Scratch.
        fs::copy_file(test::fixtures(), to);
        return to;
    }
};

// RTLD_NOLOAD makes dlopen return a handle only for a library already resident and never load one.
// The handle it returns adds a reference, so it is closed at once to leave the count unchanged.
bool is_loaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(RetainedEntry, LoadsEachPathOnceAndKeepsIt) {
    auto first = retained_entry(test::fixtures());
    ASSERT_TRUE(first) << first.error();
    auto again = retained_entry(test::fixtures());
    ASSERT_TRUE(again) << again.error();
    // Comparing the raw pointers shows the second call handed back the very same retained entry,
    // not an equal copy.
    EXPECT_EQ(first.value().get(), again.value().get());
    // The default probe opens the shared fixture library, which is already resident, so it reads
    // the counters the host's load updated.
    test::FixtureProbe probe;
    EXPECT_EQ(probe.init_calls(), 1);
    EXPECT_EQ(probe.init_path(), test::fixtures());
}

TEST(RetainedEntry, BundleDirectoryResolvesToItsExecutableAndInitialisesOnce) {
    Scratch scratch;
    const fs::path bundle = scratch.dir / "Fixture.clap";
    // The executable is named after the bundle stem, "Fixture" for "Fixture.clap", with no
    // Info.plist present.
    const fs::path executable = scratch.copy_fixture(bundle / "Contents" / "MacOS" / "Fixture");

    auto entry = retained_entry(bundle.string());
    ASSERT_TRUE(entry) << entry.error();
    // Another text for the same bundle loads again but reaches the same initialised entry.
    auto slash = retained_entry(bundle.string() + "/");
    ASSERT_TRUE(slash) << slash.error();
    // Both texts, with and without the trailing slash, lead to one entry, so the pair shows a
    // single init below.
    EXPECT_EQ(entry.value().get(), slash.value().get());

    // The probe must open the copied executable, because that copy is a distinct library with its
    // own counters, separate from the default fixture.
    test::FixtureProbe probe(executable.string());
    EXPECT_EQ(probe.init_calls(), 1);
    // init receives the bundle folder as first given, not the path of the executable inside it.
    EXPECT_EQ(probe.init_path(), bundle.string());
}

TEST(RetainedEntry, BundleExecutableNamedByItsPropertyList) {
    Scratch scratch;
    const fs::path bundle = scratch.dir / "Named.clap";
    // "RealName" differs from the bundle stem "Named", so only CFBundleExecutable in the property
    // list can lead the loader to it.
    scratch.copy_fixture(bundle / "Contents" / "MacOS" / "RealName");
    // The temporary stream is flushed and closed at the end of this statement, before
    // retained_entry reads the file.
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist><dict>\n  <key>CFBundleExecutable</key>\n  <string>RealName</string>\n"
           "</dict></plist>\n";
    auto entry = retained_entry(bundle.string());
    EXPECT_TRUE(entry) << entry.error();
}

TEST(RetainedEntry, LibraryInsideAClapFolderIsToldItsBundle) {
    Scratch scratch;
    const fs::path bundle = scratch.dir / "Folder.clap";
    // A plain shared library two levels down inside a folder whose name ends in .clap.
    const fs::path library = scratch.copy_fixture(bundle / "lib" / "inner.so");
    auto entry = retained_entry(library.string());
    ASSERT_TRUE(entry) << entry.error();
    test::FixtureProbe probe(library.string());
    // init is given the enclosing .clap folder rather than the library's own path.
    EXPECT_EQ(probe.init_path(), bundle.string());
}

TEST(RetainedEntry, BareFileNameLoadsTheFileInTheWorkingDirectory) {
    Scratch scratch;
    scratch.copy_fixture(scratch.dir / "local.clap");
    const fs::path before = fs::current_path();
    fs::current_path(scratch.dir);
    auto entry = retained_entry("local.clap");
    // The working directory is restored before any ASSERT can return early, so later tests never
    // run inside a folder that Scratch deletes.
    fs::current_path(before);
    ASSERT_TRUE(entry) << entry.error();
    test::FixtureProbe probe((scratch.dir / "local.clap").string());
    // The relative text is passed to init unchanged, not made absolute.
    EXPECT_EQ(probe.init_path(), "local.clap");
}

TEST(RetainedEntry, FailuresCarryTheirExactMessages) {
    Scratch scratch;
    const std::string missing = (scratch.dir / "missing.clap").string();
    auto none = retained_entry(missing);
    ASSERT_FALSE(none);
    // The OS error text and its number are both appended after the path.
    EXPECT_EQ(none.error(), "could not load " + missing + ": " + std::strerror(2) + " (os error 2)");

    // The explicit length 13 keeps the embedded NUL, which a C-string constructor would stop at.
    const std::string with_nul = std::string("bad\0name.clap", 13);
    auto nul = retained_entry(with_nul);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "could not load " + with_nul + ": file name contained an unexpected NUL byte");

    // A bundle layout with an empty MacOS folder, so there is no executable to resolve.
    fs::create_directories(scratch.dir / "Empty.clap" / "Contents" / "MacOS");
    auto empty = retained_entry((scratch.dir / "Empty.clap").string());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "could not load " + (scratch.dir / "Empty.clap").string() +
                                 ": Failed to resolve plugin entry path");

    const std::string junk = (scratch.dir / "junk.clap").string();
    std::ofstream(junk) << "not a library";
    auto not_elf = retained_entry(junk);
    ASSERT_FALSE(not_elf);
    // Only the prefix is compared, because the loader's own message that follows varies by
    // platform. rfind at position 0 returns 0 only for a prefix match.
    EXPECT_EQ(not_elf.error().rfind("could not load " + junk + ": Failed to load plugin descriptor library: " + junk, 0),
              0u)
        << not_elf.error();

    const std::string no_entry = test::fixture_path("no-entry");
    auto symbol = retained_entry(no_entry);
    ASSERT_FALSE(symbol);
    EXPECT_EQ(symbol.error().rfind("could not load " + no_entry + ": Failed to load plugin descriptor library: ", 0), 0u);
    // The dynamic loader's text names the missing entry symbol, so the message reports it.
    EXPECT_NE(symbol.error().find("undefined symbol: clap_entry"), std::string::npos) << symbol.error();

    const std::string old = test::fixture_path("old-version");
    auto incompatible = retained_entry(old);
    ASSERT_FALSE(incompatible);
    EXPECT_EQ(incompatible.error(),
              "could not load " + old + ": Incompatible CLAP version: plugin is v0.3.7, host is v1.2.2");

    const std::string no_init = test::fixture_path("no-init");
    auto uninitialisable = retained_entry(no_init);
    ASSERT_FALSE(uninitialisable);
    // A fixture whose entry has no init is reported with the version wording even though both
    // versions are equal.
    EXPECT_EQ(uninitialisable.error(),
              "could not load " + no_init + ": Incompatible CLAP version: plugin is v1.2.2, host is v1.2.2");

    const std::string refuses = test::fixture_path("init-refuses");
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed path is not remembered: tried again
        auto refused = retained_entry(refuses);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "could not load " + refuses + ": Plugin entry initialization failed");
    }

    // Failed loads leave no library behind.
    for (const auto& path : {no_entry, old, no_init, refuses}) EXPECT_FALSE(is_loaded(path)) << path;
}

}  // namespace
}  // namespace orvella
