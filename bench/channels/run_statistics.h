#pragma once

// Figures of timed round trips: percentiles within one run, and how many runs it takes before
// the median stops moving. A run is a fresh pair of processes. Back to back, a run's median
// falls into one of two modes: while each side hands over within the other's spin (4 us) no one
// sleeps and a round trip is a couple of microseconds; once a stall makes one side sleep, the
// other's spin runs out while it is woken, so from then on every round trip pays two wakes
// across cores, tens of microseconds, and it tends to stay so. Which mode a run ends in is chance
// and load, so one run's median says little on its own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ipc/wait.h"

namespace orvella::bench {

// The value at fraction p (0..1) of the sorted values (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

struct RunFigures {
    double median_us = 0.0;
    double p99_us = 0.0;
    double worst_us = 0.0;
};

inline RunFigures figures_of(const std::vector<double>& micros) {
    return {percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 1.0)};
}

// The fewest runs k whose median lies within +-tolerance (a fraction) of the median of all the
// runs in at least `confidence` of random draws of k runs out of them (without replacement, a
// fixed seed): how many runs one must take, and then take the median of, to be told the same
// figure again. It is at most the number of runs given; when it comes close to that, more runs
// were needed to say.
inline std::size_t runs_to_settle(const std::vector<double>& run_medians, double tolerance = 0.10,
                                  double confidence = 0.90, int draws = 2000) {
    const std::size_t n = run_medians.size();
    if (n == 0) return 0;
    const double all = percentile(run_medians, 0.5);
    std::mt19937 random(12345);
    std::vector<double> pool = run_medians;
    std::vector<double> sample;
    for (std::size_t k = 1; k < n; ++k) {
        int close = 0;
        for (int d = 0; d < draws; ++d) {
            // A partial Fisher-Yates shuffle: the first k of the pool are a uniform draw.
            for (std::size_t i = 0; i < k; ++i) {
                std::uniform_int_distribution<std::size_t> pick(i, n - 1);
                std::swap(pool[i], pool[pick(random)]);
            }
            sample.assign(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
            if (std::abs(percentile(sample, 0.5) - all) <= tolerance * all) ++close;
        }
        if (close >= confidence * draws) return k;
    }
    return n;
}

// A case's figures over its runs.
struct RunsSummary {
    double median_us = 0.0;  // the median of the run medians
    double lowest_median_us = 0.0;
    double quarter_median_us = 0.0;         // 25th percentile of the run medians
    double three_quarters_median_us = 0.0;  // 75th
    double highest_median_us = 0.0;
    double p99_us = 0.0;    // over every round trip of every run
    double worst_us = 0.0;  // likewise
    std::size_t settle_runs = 0;
    std::size_t runs = 0;
    std::size_t hot_runs = 0;      // runs whose median shows the spins catching the hand-overs
    double hot_median_us = 0.0;    // the median of their medians (0: none)
    double woken_median_us = 0.0;  // the median of the other runs' medians (0: none)
};

// A run whose median is below twice the waits' spin had most hand-overs caught by a spinning
// side; above it, most round trips went through a kernel wake.
inline constexpr double kHotRunMedianUs = 2.0 * static_cast<double>(ipc::spin_ns) / 1000.0;

// The run medians as "lowest/p25/p75/highest".
inline std::string run_median_spread(const RunsSummary& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f/%.1f/%.1f", s.lowest_median_us, s.quarter_median_us,
                  s.three_quarters_median_us, s.highest_median_us);
    return text;
}

inline RunsSummary summarise(const std::vector<std::vector<double>>& runs) {
    if (runs.empty()) return {};
    std::vector<double> medians;
    std::vector<double> all;
    for (const auto& run : runs) {
        medians.push_back(percentile(run, 0.5));
        all.insert(all.end(), run.begin(), run.end());
    }
    const auto [lowest, highest] = std::minmax_element(medians.begin(), medians.end());
    std::vector<double> hot;
    std::vector<double> woken;
    for (double m : medians) (m < kHotRunMedianUs ? hot : woken).push_back(m);
    return {percentile(medians, 0.5),  *lowest,
            percentile(medians, 0.25), percentile(medians, 0.75),
            *highest,                  percentile(all, 0.99),
            percentile(all, 1.0),      runs_to_settle(medians),
            medians.size(),            hot.size(),
            percentile(hot, 0.5),      percentile(woken, 0.5)};
}

// The table of cases over their runs: a header, one row per case, and what the columns mean.
inline void print_runs_header(int name_width) {
    std::printf("%-*s %10s %27s %9s %10s %11s %8s %11s %12s\n", name_width, "case", "median_us",
                "run_medians_min/p25/p75/max", "p99_us", "worst_us", "settle_runs", "hot_runs", "hot_median",
                "woken_median");
}
inline void print_runs_row(int name_width, const std::string& name, const RunsSummary& s) {
    std::printf("%-*s %10.2f %27s %9.1f %10.1f %8zu/%-2zu %5zu/%-2zu %11.1f %12.1f\n", name_width, name.c_str(),
                s.median_us, run_median_spread(s).c_str(), s.p99_us, s.worst_us, s.settle_runs, s.runs, s.hot_runs,
                s.runs, s.hot_median_us, s.woken_median_us);
}
inline void print_runs_legend() {
    std::printf("median_us: the median of the run medians, whose spread follows; p99_us and worst_us: over every "
                "round trip of every run;\nsettle_runs: the fewest runs whose median lies within 10%% of median_us in 9 "
                "of 10 random draws of that many runs;\nhot_runs: runs whose median is under twice the waits' spin (%.0f us), "
                "where the spins caught the hand-overs, with the median of their medians and of the others' (0: none)\n",
                kHotRunMedianUs);
}

}  // namespace orvella::bench
