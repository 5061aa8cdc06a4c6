// Console output of a benchmark program plus the seconds per iteration of
// every run (the best repetition of a run repeated), so that main can print
// the ratios the goals are stated in.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zelkor::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations <= 0 || r.run_type == Run::RT_Aggregate) continue;
      const double s = r.real_accumulated_time / static_cast<double>(r.iterations);
      std::string name = r.benchmark_name();
      const size_t repeats = name.find("/repeats:");  // every repetition under the run's own name
      if (repeats != std::string::npos) name.resize(repeats);
      const auto [it, added] = seconds_.emplace(name, s);
      if (!added && s < it->second) it->second = s;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of the named run (its fastest repetition); 0 when
  // it did not run.
  double Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace zelkor::bench
