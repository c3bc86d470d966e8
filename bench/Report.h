// Runs the registered Google benchmarks, best of five repetitions, and
// prints RATIO lines from their times.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

// Keeps every run's time per iteration, by name, beside the console output.
class TCollector : public benchmark::ConsoleReporter {
public:
    TCollector() : ConsoleReporter(OO_Tabular) {}

    // The best repetition of each: the machine's noise only ever adds time.
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.run_name.str();
            const double seconds = r.GetAdjustedRealTime() / 1e3; // reported in milliseconds
            if (!FSeconds.count(name) || seconds < FSeconds[name])
                FSeconds[name] = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }

    // The best time of Name with argument N.
    double At(const std::string& Name, long N) { return FSeconds[Name + "/" + std::to_string(N)]; }
    // The best time of the run named RunName in full ("BM_Open/1000/iterations:3").
    double Best(const std::string& RunName) { return FSeconds[RunName]; }

private:
    std::map<std::string, double> FSeconds;
};

// Runs every benchmark, five repetitions unless the command line says otherwise.
inline void RunBenchmarks(int argc, char** argv, TCollector& Collector)
{
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char quiet[] = "--benchmark_report_aggregates_only=false";
    args.insert(args.begin() + 1, {repetitions, quiet});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&Collector);
}

// Makes both sides of a comparison reuse memory the allocator already
// holds, so that what is measured is the work and not the page faults of
// fresh memory.
inline void ReuseFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

inline void Ratio(const char* Case, double Measured, double Bound)
{
    std::printf("RATIO %s %.3f %g\n", Case, Measured, Bound);
}

// The RATIO line of Case: the best time of Ours over that of Baseline,
// both with argument N.
inline void RatioOf(TCollector& Collector, const char* Case, const char* Ours, const char* Baseline, long N,
                    double Bound)
{
    Ratio(Case, Collector.At(Ours, N) / Collector.At(Baseline, N), Bound);
}
