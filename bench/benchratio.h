#pragma once

// The goals of the benchmarks: each goal gathers one value per run (a ratio to its floor, a
// share of the CPU, a time) and, once every benchmark has run, prints one line
//     ratio NAME: min X, median Y over N runs (goal <= Z)
// (or ">=" for a goal that is a lower bound). Ratios are taken within one run, program and
// floor measured one after the other, so that the load of the machine weighs on both.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

class TBenchGoals
{
public:
    static void Add(const std::string &name, double value, double goal, bool atMost)
    {
        TGoal &entry = Goals()[name];
        entry.values.push_back(value);
        entry.goal = goal;
        entry.atMost = atMost;
    }

    static void Print()
    {
        for (const auto &[name, entry] : Goals()) {
            std::vector<double> values = entry.values;
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
            std::printf("ratio %s: min %.4g, median %.4g over %zu runs (goal %s %g)\n",
                        name.c_str(), values.front(), median, n,
                        entry.atMost ? "<=" : ">=", entry.goal);
        }
        std::fflush(stdout);
    }

private:
    struct TGoal
    {
        std::vector<double> values;
        double goal = 0;
        bool atMost = true;
    };
    static std::map<std::string, TGoal> &Goals()
    {
        static std::map<std::string, TGoal> goals;
        return goals;
    }
};

// Runs of each goal: the number given, or KV_BENCH_RUNS when set (at least 1).
inline int BenchRuns(int runs)
{
    const char *value = std::getenv("KV_BENCH_RUNS");
    return value && std::atoi(value) > 0 ? std::atoi(value) : runs;
}

// CPU time of the calling thread, in seconds.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the whole process (every thread, user and system), in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time on the monotonic clock, in seconds.
inline double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A benchmark program's run: the benchmarks asked for on the command line, then the goals' lines.
inline int RunBenchmarksAndGoals(int *argc, char **argv)
{
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TBenchGoals::Print();
    benchmark::Shutdown();
    return 0;
}
