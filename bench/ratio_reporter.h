// A console reporter for benchmark programs that time one operation beside a baseline (memcpy
// of the same bytes): it prints every run as usual and, at the end, the median times of the
// two (real and CPU time) and the operation's speed as a fraction of the baseline's.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter(std::string subject, std::string baseline)
      : subject_(std::move(subject)), baseline_(std::move(baseline)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto subject = medians_.find(subject_);
    const auto baseline = medians_.find(baseline_);
    if (subject == medians_.end() || baseline == medians_.end()) return;
    const char* clocks[] = {"real", "cpu"};
    for (int i = 0; i < 2; ++i) {
      std::printf("median %s time: %s %.1f us, %s %.1f us; speed of %s relative to %s: %.3f\n",
                  clocks[i], subject_.c_str(), subject->second[i] / 1000.0, baseline_.c_str(),
                  baseline->second[i] / 1000.0, subject_.c_str(), baseline_.c_str(),
                  baseline->second[i] / subject->second[i]);
    }
  }

 private:
  std::string subject_;
  std::string baseline_;
  // Median real and CPU time per benchmark, in nanoseconds (the benchmarks' time unit).
  std::map<std::string, std::array<double, 2>> medians_;
};

inline int RunWithRatio(int argc, char** argv, const char* subject, const char* baseline) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter(subject, baseline);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
