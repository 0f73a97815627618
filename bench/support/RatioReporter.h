#pragma once
// A console reporter that also keeps the time per item of every benchmark (the mean, with
// repetitions), so a program can print "ours vs peer" ratios measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type == Run::RT_Aggregate && !mean) continue;
            auto items = run.counters.find("items_per_second");
            if (items == run.counters.end() || items->second.value <= 0) continue;
            const std::string& name = run.run_name.function_name;
            if (mean || !m_nanosPerItem.count(name)) m_nanosPerItem[name] = 1e9 / items->second.value;
        }
    }

    // Prints one line "label  ours ns vs peer ns  ratio R", with the goal's verdict when one is given.
    // Nothing when either benchmark did not run (a filter left it out).
    void PrintRatio(const char* label, const std::string& ours, const std::string& peer,
                    std::optional<double> goal = std::nullopt) const {
        auto a = m_nanosPerItem.find(ours);
        auto b = m_nanosPerItem.find(peer);
        if (a == m_nanosPerItem.end() || b == m_nanosPerItem.end()) return;
        double ratio = a->second / b->second;
        std::printf("%-46s %7.1f ns vs %7.1f ns  ratio %.2f", label, a->second, b->second, ratio);
        if (goal) std::printf(" (goal <= %.2f, %s)", *goal, ratio <= *goal ? "met" : "NOT met");
        std::printf("\n");
    }

private:
    std::map<std::string, double> m_nanosPerItem;
};

}  // namespace kelvo::bench
