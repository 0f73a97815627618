#pragma once
// What every benchmark program of bench/ shares: a robust way to hold a measurement against its
// reference or its limit on a machine that other work shares.
//
//  - Run() starts Google Benchmark with every benchmark repeated (9 times unless
//    --benchmark_repetitions says otherwise) and the repetitions of all benchmarks run in a random
//    interleaved order (--benchmark_enable_random_interleaving), so a measured run and its
//    reference run side by side in time and a slow spell of the machine touches both.
//  - RatioReporter keeps every repetition. A ratio is taken per pair of repetitions (the k-th run
//    of the measured benchmark against the k-th run of its reference) and the median of those
//    ratios is the figure; a counter (frames, milliseconds) is the median over its repetitions.
//  - Every goal prints one verdict line ending in "met" or "NOT met" (or "not measured" when a
//    filter left a side out or it failed), and Run() ends with the count of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Defaults) {}

    // Shows the aggregates (median, mean, spread) of repeated benchmarks and each run of the
    // others; keeps every repetition's time per iteration and counters.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        bool aggregates = false;
        for (const Run& run : runs) aggregates |= run.run_type == Run::RT_Aggregate;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                Samples& samples = m_samples[run.run_name.function_name];
                size_t index = run.repetition_index < 0 ? samples.seconds.size() : static_cast<size_t>(run.repetition_index);
                if (samples.seconds.size() <= index) samples.seconds.resize(index + 1, -1.0);
                if (samples.cpuSeconds.size() <= index) samples.cpuSeconds.resize(index + 1, -1.0);
                samples.seconds[index] = run.real_accumulated_time / static_cast<double>(run.iterations);
                samples.cpuSeconds[index] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
                for (const auto& [name, counter] : run.counters) samples.counters[name].push_back(counter.value);
            }
            if (!aggregates || run.run_type == Run::RT_Aggregate) shown.push_back(run);
        }
        ConsoleReporter::ReportRuns(shown);
    }

    // Time of `ours` over time of `reference`: met when the median ratio is at most `goal`.
    void AtMostTimes(const char* label, const std::string& ours, const std::string& reference, double goal) {
        Ratio(label, ours, reference, goal, false);
    }
    // Time of `reference` over time of `ours` (how many times faster ours is): met when the median
    // is at least `goal`.
    void AtLeastTimesFaster(const char* label, const std::string& ours, const std::string& reference, double goal) {
        Ratio(label, ours, reference, goal, true);
    }
    // What `ours` costs on top of `reference` per iteration (median of paired differences): met
    // when it is at most `limitSeconds`.
    void ExtraAtMost(const char* label, const std::string& ours, const std::string& reference, double limitSeconds) {
        auto a = m_samples.find(ours);
        auto b = m_samples.find(reference);
        if (a == m_samples.end() || b == m_samples.end()) return NotMeasured(label);
        std::vector<double> extra;
        size_t pairs = std::min(a->second.seconds.size(), b->second.seconds.size());
        for (size_t k = 0; k < pairs; ++k)
            if (a->second.seconds[k] > 0 && b->second.seconds[k] > 0) extra.push_back(a->second.seconds[k] - b->second.seconds[k]);
        if (extra.empty()) return NotMeasured(label);
        double median = Median(extra);
        bool met = median <= limitSeconds;
        std::printf("%-52s %s vs %s  extra %s (median of %zu pairs)  goal <= %s: %s\n", label, Pretty(MedianSeconds(ours)).c_str(),
                    Pretty(MedianSeconds(reference)).c_str(), Pretty(median).c_str(), extra.size(), Pretty(limitSeconds).c_str(),
                    met ? "met" : "NOT met");
        Count(met);
    }
    // What `ours` costs on top of `base` (a frame with nothing in it), over what `reference` (the
    // bare work) costs: per repetition k, (ours[k] - base[k]) / reference[k]; met when the median is
    // at most `goal`.
    void ExtraRatioAtMost(const char* label, const std::string& ours, const std::string& base, const std::string& reference,
                          double goal) {
        auto a = m_samples.find(ours);
        auto b = m_samples.find(base);
        auto c = m_samples.find(reference);
        if (a == m_samples.end() || b == m_samples.end() || c == m_samples.end()) return NotMeasured(label);
        std::vector<double> ratios;
        size_t n = std::min({a->second.seconds.size(), b->second.seconds.size(), c->second.seconds.size()});
        for (size_t k = 0; k < n; ++k)
            if (a->second.seconds[k] > 0 && b->second.seconds[k] > 0 && c->second.seconds[k] > 0)
                ratios.push_back((a->second.seconds[k] - b->second.seconds[k]) / c->second.seconds[k]);
        if (ratios.empty()) return NotMeasured(label);
        double median = Median(ratios);
        auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        bool met = median <= goal;
        std::printf("%-52s %s - %s vs %s  ratio %.2f (median of %zu, %.2f-%.2f)  goal <= %.2f: %s\n", label,
                    Pretty(MedianSeconds(ours)).c_str(), Pretty(MedianSeconds(base)).c_str(), Pretty(MedianSeconds(reference)).c_str(),
                    median, ratios.size(), *low, *high, goal, met ? "met" : "NOT met");
        Count(met);
    }
    // The same median ratio, printed for information only (no goal).
    void TimesOnly(const char* label, const std::string& ours, const std::string& reference) {
        Ratio(label, ours, reference, 0, false, false);
    }
    // The median of a counter of `benchmark` against a limit: met when it is at most `limit`.
    void CounterAtMost(const char* label, const std::string& benchmark, const std::string& counter, double limit,
                       const char* unit) {
        std::vector<double> values = CounterValues(benchmark, counter);
        if (values.empty()) return NotMeasured(label);
        double median = Median(values);
        auto [low, high] = std::minmax_element(values.begin(), values.end());
        bool met = median <= limit;
        std::printf("%-52s %10.3f %s (median of %zu, %.3f-%.3f)  goal <= %.3f %s: %s\n", label, median, unit, values.size(), *low,
                    *high, limit, unit, met ? "met" : "NOT met");
        Count(met);
    }
    // The highest value of a counter over every repetition against a limit, for worst cases (the
    // longest frame of any run).
    void CounterHighestAtMost(const char* label, const std::string& benchmark, const std::string& counter, double limit,
                              const char* unit) {
        std::vector<double> values = CounterValues(benchmark, counter);
        if (values.empty()) return NotMeasured(label);
        const double highest = *std::max_element(values.begin(), values.end());
        bool met = highest <= limit;
        std::printf("%-52s %10.3f %s (highest of %zu)  goal <= %.3f %s: %s\n", label, highest, unit, values.size(), limit, unit,
                    met ? "met" : "NOT met");
        Count(met);
    }
    // The median time per iteration of `benchmark`, divided by `items` per iteration, against a
    // limit in seconds.
    void TimeAtMost(const char* label, const std::string& benchmark, double limitSeconds, double items = 1) {
        double seconds = MedianSeconds(benchmark);
        if (seconds <= 0) return NotMeasured(label);
        bool met = seconds / items <= limitSeconds;
        std::printf("%-52s %s  goal <= %s: %s\n", label, Pretty(seconds / items).c_str(), Pretty(limitSeconds).c_str(),
                    met ? "met" : "NOT met");
        Count(met);
    }
    // The same against the median CPU time of the benchmark's thread, for work whose wall time would
    // also count waits that are not its own (a GL driver's).
    void CpuTimeAtMost(const char* label, const std::string& benchmark, double limitSeconds, double items = 1) {
        auto it = m_samples.find(benchmark);
        std::vector<double> valid;
        if (it != m_samples.end())
            for (double s : it->second.cpuSeconds)
                if (s > 0) valid.push_back(s);
        if (valid.empty()) return NotMeasured(label);
        double seconds = Median(valid);
        bool met = seconds / items <= limitSeconds;
        std::printf("%-52s %s CPU  goal <= %s: %s\n", label, Pretty(seconds / items).c_str(), Pretty(limitSeconds).c_str(),
                    met ? "met" : "NOT met");
        Count(met);
    }
    // A figure measured outside Google Benchmark against a limit, with its own description.
    void ValueAtMost(const char* label, double value, double limit, const char* unit) {
        bool met = value <= limit;
        std::printf("%-52s %10.3f %s  goal <= %.3f %s: %s\n", label, value, unit, limit, unit, met ? "met" : "NOT met");
        Count(met);
    }
    void NotMeasured(const char* label) {
        std::printf("%-52s not measured (filtered out or failed)\n", label);
        ++m_notMeasured;
    }

    // Median seconds per iteration of a benchmark; 0 when it did not run.
    double MedianSeconds(const std::string& benchmark) const {
        auto it = m_samples.find(benchmark);
        if (it == m_samples.end()) return 0;
        std::vector<double> valid;
        for (double s : it->second.seconds)
            if (s > 0) valid.push_back(s);
        return valid.empty() ? 0 : Median(valid);
    }
    std::vector<double> CounterValues(const std::string& benchmark, const std::string& counter) const {
        auto it = m_samples.find(benchmark);
        if (it == m_samples.end()) return {};
        auto c = it->second.counters.find(counter);
        return c == it->second.counters.end() ? std::vector<double>{} : c->second;
    }

    // Prints the tally; the number of goals not met.
    int Summary() const {
        std::printf("goals: %d met, %d NOT met, %d not measured\n", m_met, m_notMet, m_notMeasured);
        return m_notMet;
    }

    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

private:
    struct Samples {
        std::vector<double> seconds;     // wall time by repetition; -1 for a repetition that failed
        std::vector<double> cpuSeconds;  // the same in CPU time of the benchmark's thread
        std::map<std::string, std::vector<double>> counters;
    };

    void Ratio(const char* label, const std::string& ours, const std::string& reference, double goal, bool faster,
               bool verdict = true) {
        auto a = m_samples.find(ours);
        auto b = m_samples.find(reference);
        if (a == m_samples.end() || b == m_samples.end()) {
            if (verdict) NotMeasured(label);
            return;
        }
        std::vector<double> ratios;
        size_t pairs = std::min(a->second.seconds.size(), b->second.seconds.size());
        for (size_t k = 0; k < pairs; ++k) {
            double x = a->second.seconds[k];
            double y = b->second.seconds[k];
            if (x > 0 && y > 0) ratios.push_back(faster ? y / x : x / y);
        }
        if (ratios.empty()) {
            if (verdict) NotMeasured(label);
            return;
        }
        double median = Median(ratios);
        auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        if (!verdict) {
            std::printf("%-52s time %s vs %s  ratio %.2f (median of %zu pairs, %.2f-%.2f)\n", label, Pretty(MedianSeconds(ours)).c_str(),
                        Pretty(MedianSeconds(reference)).c_str(), median, ratios.size(), *low, *high);
            return;
        }
        bool met = faster ? median >= goal : median <= goal;
        std::printf("%-52s time %s vs %s  %s %.2f (median of %zu pairs, %.2f-%.2f)  goal %s %.2f: %s\n", label,
                    Pretty(MedianSeconds(ours)).c_str(), Pretty(MedianSeconds(reference)).c_str(), faster ? "speed-up" : "ratio",
                    median, ratios.size(), *low, *high, faster ? ">=" : "<=", goal, met ? "met" : "NOT met");
        Count(met);
    }

    static std::string Pretty(double seconds) {
        char text[32];
        if (seconds < 0) {
            std::string text = Pretty(-seconds);
            text.insert(text.begin(), '-');
            return text;
        }
        if (seconds >= 1) std::snprintf(text, sizeof text, "%.3f s", seconds);
        else if (seconds >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
        else if (seconds >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
        else std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
        return text;
    }

    void Count(bool met) { met ? ++m_met : ++m_notMet; }

    std::map<std::string, Samples> m_samples;
    int m_met = 0;
    int m_notMet = 0;
    int m_notMeasured = 0;
};

// Runs the program's benchmarks, repeated and interleaved, then its verdicts. `defaults` are
// flags placed before the user's own (which therefore win). Exit status: 1 for unrecognised
// arguments, else 0 (a goal not met is a measurement, not a failure of the program).
inline int Run(int argc, char** argv, const std::function<void(RatioReporter&)>& verdicts,
               std::vector<std::string> defaults = {}) {
    defaults.insert(defaults.begin(), {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9"});
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& flag : defaults) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nverdicts (medians of interleaved repetitions):\n");
    verdicts(reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kelvo::bench
