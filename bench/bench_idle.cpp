// The program idle with no kiosk: the built program started offscreen, with a home, settings and
// temporary folders of its own, left alone for a few seconds after its start, and then watched
// for three windows of 10 s.
//
// Goal: the CPU time of all its threads at most 0.5 % of one core over each window. The floor
// of an idle program is no CPU at all, so the goal is a share of the wall time.

#include <benchmark/benchmark.h>

#include "bench/benchratio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

constexpr int kSettleMs = 4000;
constexpr int kWindowMs = 10000;

// Time on a CPU of every thread of the process so far, in seconds, from the scheduler's own
// nanosecond counts.
double ProcessRunSeconds(qint64 pid)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + "/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            seconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return seconds;
}

void ProgramIdle(benchmark::State &state)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"config", "data", "cache", "runtime", "tmp"}) {
        QDir(home.path()).mkpath(folder);
    }
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("TMPDIR", home.filePath("tmp"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KV_PROGRAM_PATH), QStringList());
    if (!program.waitForStarted(10000)) {
        state.SkipWithError("the program did not start");
        return;
    }
    const qint64 pid = program.processId();
    QThread::msleep(kSettleMs);
    for (auto _ : state) {
        const double runStart = ProcessRunSeconds(pid);
        const double wallStart = WallSeconds();
        QThread::msleep(kWindowMs);
        const double share
            = (ProcessRunSeconds(pid) - runStart) / (WallSeconds() - wallStart) * 100.0;
        if (program.state() != QProcess::Running) {
            state.SkipWithError("the program ended");
            return;
        }
        TBenchGoals::Add("program idle with no kiosk (% of one core)", share, 0.5, true);
        state.counters["cpu_percent"] = share;
    }
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace

BENCHMARK(ProgramIdle)->Iterations(BenchRuns(3))->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TBenchGoals::Print();
    benchmark::Shutdown();
    return 0;
}
