// CPU an idle helper uses on a display: with no editor open, with a fixture plugin's editor
// (embedded, never drawing) and with the editor of a real plugin that repaints from its timers.
#include "helper_process.h"
#include "xvfb_server.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using orvella::test::HelperOptions;
using orvella::test::HelperProcess;
using orvella::test::XvfbServer;

// On-CPU time of every thread of the process, in nanoseconds.
std::uint64_t cpu_ns_of(pid_t pid) {
    std::uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        std::uint64_t run_ns = 0;
        if (schedstat >> run_ns) total += run_ns;
    }
    closedir(dir);
    return total;
}

struct Editor {
    const char* format;
    const char* path;
    const char* id;
};

// state.range(0): 0 no plugin, 1 a plugin without its editor, 2 the same with its editor open.
void idle_on_display(benchmark::State& state, const Editor& plugin) {
    auto xvfb = XvfbServer::start();
    if (!xvfb) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    HelperProcess helper(HelperOptions{{"serve"}, {{"DISPLAY", xvfb->display()}}, {}, {}});
    const int mode = static_cast<int>(state.range(0));
    if (mode >= 1) {
        auto opened = helper.request(
            {{"op", "open"}, {"format", plugin.format}, {"path", plugin.path}, {"pluginId", plugin.id}});
        if (!opened || (*opened)["ok"] != true) {
            state.SkipWithError("the plugin did not open");
            return;
        }
        if (mode == 2) {
            auto editor = helper.request({{"op", "editor-open"}, {"instance", (*opened)["instance"]}});
            if (!editor || (*editor)["ok"] != true) {
                state.SkipWithError("the editor did not open");
                return;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first paint
    double cpu_percent = 0.0;
    for (auto _ : state) {
        const std::uint64_t before = cpu_ns_of(helper.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_percent = 100.0 * static_cast<double>(cpu_ns_of(helper.pid()) - before) / (seconds * 1e9);
    }
    state.counters["cpu_percent"] = cpu_percent;
}

void BM_IdleHelperWithFixtureEditor(benchmark::State& state) {
    idle_on_display(state, {"clap", ORVELLA_CLAP_FIXTURE_DIR "/fixture-plugins.clap", "org.orvella.fixture.gain"});
}
BENCHMARK(BM_IdleHelperWithFixtureEditor)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleHelperWithZamClapEditor(benchmark::State& state) {
    idle_on_display(state, {"clap", "/usr/lib/clap/ZamComp.clap", "com.zamaudio.ZamComp"});
}
BENCHMARK(BM_IdleHelperWithZamClapEditor)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
