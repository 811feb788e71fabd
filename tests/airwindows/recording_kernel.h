#pragma once

// A kernel that records every call the processor makes, for checking the control-block
// schedule. It writes a running sample counter into both channels so tests can see which
// samples it touched, and can be told to report a blow-up on chosen calls of run.

#include <cstddef>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "orvella/airwindows/kernel.h"

namespace orvella::airwindows::test {

struct KernelLog {
    // "begin@<sample>", "run:<length>", "reset@<sample>", where sample counts samples run so far.
    std::vector<std::string> calls;
    std::vector<Params> begun_with;
    std::vector<double> begun_rates;
    std::vector<float> right_inputs;  // every right-channel sample run saw, in order
    std::set<std::size_t> blow_up_on_run;  // 0-based indices of run calls that report a blow-up
    std::size_t samples = 0;
    std::size_t runs = 0;
};

class RecordingKernel final : public Kernel {
public:
    explicit RecordingKernel(std::shared_ptr<KernelLog> log) : log_(std::move(log)) {}

    void begin(const Params& params, double sample_rate) override {
        log_->calls.push_back("begin@" + std::to_string(log_->samples));
        log_->begun_with.push_back(params);
        log_->begun_rates.push_back(sample_rate);
    }

    bool run(std::span<float> left, std::span<float> right) override {
        log_->calls.push_back("run:" + std::to_string(left.size()));
        for (std::size_t i = 0; i < left.size(); ++i) {
            log_->right_inputs.push_back(right[i]);
            left[i] = float(log_->samples + i) + 1.0f;
            right[i] = -left[i];
        }
        log_->samples += left.size();
        return log_->blow_up_on_run.count(log_->runs++) != 0;
    }

    void reset() override { log_->calls.push_back("reset@" + std::to_string(log_->samples)); }

private:
    std::shared_ptr<KernelLog> log_;
};

}  // namespace orvella::airwindows::test
