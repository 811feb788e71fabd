// Time to probe every bundle of Debian's zam-plugins (17 CLAP, 17 VST3), one helper process per
// bundle as the host application runs it: cold, with the plugins' files dropped from the page
// cache before each round, and warm. For comparison, the same descriptions inside one process,
// where the CLAP libraries are already loaded after the first round.
#include "helper_process.h"
#include "orvella/plugin_host/catalog.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

std::vector<std::string> entries(const std::string& dir, const std::string& extension) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
                found.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct Bundle {
    std::string path;
    std::vector<std::string> files;  // what loading it reads: the library, or the bundle's libraries
};

std::vector<Bundle> zam_bundles() {
    std::vector<Bundle> bundles;
    for (const auto& clap : entries("/usr/lib/clap", ".clap"))
        if (clap.find("/Zam") != std::string::npos || clap.find("/ZaM") != std::string::npos)
            bundles.push_back({clap, {clap}});
    for (const auto& vst3 : entries("/usr/lib/vst3", ".vst3"))
        if (vst3.find("/Zam") != std::string::npos || vst3.find("/ZaM") != std::string::npos)
            bundles.push_back({vst3, entries(vst3 + "/Contents/x86_64-linux", ".so")});
    return bundles;
}

// Asks the kernel to drop the file's cached pages; pages that some process has mapped stay.
void drop_from_page_cache(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fdatasync(fd);
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void probe_every_bundle(benchmark::State& state, bool cold) {
    const auto bundles = zam_bundles();
    if (bundles.empty()) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    double probing_ms = 0.0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (const auto& bundle : bundles)
                for (const auto& file : bundle.files) drop_from_page_cache(file);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        for (const auto& bundle : bundles) {
            const auto run = orvella::test::run_helper({"probe", bundle.path});
            if (run.status != 0 || run.out.rfind("{\"ok\":true", 0) != 0) {
                state.SkipWithError(("probe failed: " + bundle.path + ": " + run.out).c_str());
                return;
            }
        }
        probing_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bundles"] = double(bundles.size());
    state.counters["per_bundle_ms"] = probing_ms / double(state.iterations() * bundles.size());
}

void BM_ProbeEveryZamBundleCold(benchmark::State& state) { probe_every_bundle(state, true); }
void BM_ProbeEveryZamBundleWarm(benchmark::State& state) { probe_every_bundle(state, false); }
BENCHMARK(BM_ProbeEveryZamBundleCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProbeEveryZamBundleWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What a helper process costs without any plugin: "--version", started and reaped the same way.
void BM_HelperStartAndExit(benchmark::State& state) {
    for (auto _ : state) {
        const auto run = orvella::test::run_helper({"--version"});
        if (run.status != 0) {
            state.SkipWithError("the helper did not run");
            return;
        }
    }
}
BENCHMARK(BM_HelperStartAndExit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// describe_bundle on every bundle inside this process: the first round loads each CLAP library
// for good, later rounds only create and describe the plugins again (VST3 modules are loaded and
// released each time).
void BM_DescribeEveryZamBundleInProcess(benchmark::State& state) {
    const auto bundles = zam_bundles();
    if (bundles.empty()) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    for (auto _ : state) {
        for (const auto& bundle : bundles) {
            auto found = orvella::describe_bundle(bundle.path);
            if (!found) {
                state.SkipWithError(found.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(found.value().data());
        }
    }
}
BENCHMARK(BM_DescribeEveryZamBundleInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
