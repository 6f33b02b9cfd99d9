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
#include <map>

namespace {

constexpr int kSettleMs = 4000;
constexpr int kWindowMs = 10000;

// Time on a CPU of each thread of the process so far, in seconds, from the scheduler's own
// nanosecond counts.
std::map<QString, double> ThreadRunSeconds(qint64 pid)
{
    std::map<QString, double> seconds;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + "/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            seconds[task] = schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return seconds;
}

// The CPU time the process's threads use over the window, looked at every 100 ms: a thread that
// starts meanwhile counts from its start, one that ends counts up to the last look.
double RunSecondsOver(qint64 pid, int windowMs)
{
    std::map<QString, double> last = ThreadRunSeconds(pid);
    double used = 0;
    for (int waited = 0; waited < windowMs; waited += 100) {
        QThread::msleep(100);
        for (const auto &[task, seconds] : ThreadRunSeconds(pid)) {
            const auto before = last.find(task);
            used += seconds - (before == last.end() ? 0.0 : before->second);
            last[task] = seconds;
        }
    }
    return used;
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
        const double wallStart = WallSeconds();
        const double used = RunSecondsOver(pid, kWindowMs);
        const double share = used / (WallSeconds() - wallStart) * 100.0;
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
    return RunBenchmarksAndGoals(&argc, argv);
}
