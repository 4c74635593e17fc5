#pragma once
// The console reporter of the benchmark programs that print ratios to a reference:
// it also keeps each benchmark's real time and items per second, the median where
// runs are repeated (the shared machine being noisy), else the last run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && !(r.run_type == Run::RT_Iteration && r.iterations > 0)) continue;
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            Figures& f = median ? medians[name] : last[name];
            f.time = r.GetAdjustedRealTime();
            auto rate = r.counters.find("items_per_second");
            if (rate != r.counters.end()) f.rate = rate->second;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 for a benchmark that did not run (or counts no items).
    double time(const std::string& name) const { return figures(name).time; }
    double rate(const std::string& name) const { return figures(name).rate; }
    // Every benchmark that ran, in the order they ran.
    const std::vector<std::string>& order() const { return names; }

private:
    struct Figures {
        double time = 0.0;
        double rate = 0.0;
    };
    Figures figures(const std::string& name) const {
        auto m = medians.find(name);
        if (m != medians.end()) return m->second;
        auto l = last.find(name);
        return l != last.end() ? l->second : Figures{};
    }
    std::map<std::string, Figures> medians, last;
    std::vector<std::string> names;
};
