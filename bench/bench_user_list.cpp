// The user list page with a 10,000-user list: opened from a local CSV file into the table and
// sorted, then uploaded enciphered to the kiosk emulator over loopback TCP (the long command
// limit of a logged-in kiosk). Prints the time of each step.

#include <benchmark/benchmark.h>

#include "comms/TCommsAPI.h"
#include "comms/TCommsBase.h"
#include "comms/singletonregistry.h"
#include "config/TUserListForm.h"
#include "foundation/TKVUSettings.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace Kestrova;
using Kestrova::Utility::TUserListForm;

namespace {

// This one number sets the rows written to the CSV file, the row count expected after a load and
// the smallest upload accepted.
const int kUsers = 10000;
// Both ends need the same phrase: the setup writes it to the settings file for the program's side
// and hands it to the emulator for the kiosk's side.
const char *const kPhrase = "User list bench key phrase 0123456789";
const QString kKioskList = QStringLiteral("sd:\\userlist.txt");

// A catalogue whose link takes the long commands of a logged-in kiosk from firmware 1.1000 on.
class TBenchLink : public TCommsAPI
{
public:
    // The setup calls this once the connection is open.
    void UseLongCommands() { Transport()->SetExtendedLength(true); }
};

// Everything a run needs, built in the constructor and released with the object. Failures do not
// throw; they leave ready false, which each benchmark has to test first. Members are destroyed in
// reverse order, so the temporary folder outlives all that was built on it.
struct TBenchSetup
{
    TBenchSetup()
    {
        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QByteArray("[comms]\nlinkKeyPhrase=") + kPhrase + "\n");
        ini.close();
        settings = std::make_shared<TKVUSettings>(ini.fileName(), setup,
                                                  dir.path() + QStringLiteral("/docs"));
        settings->SetUserListEncryption(true);
        // Installed before the link and the forms are made, so that the key phrase and the
        // encryption switch are in place from their start.
        SetSettings(settings);

        kiosk.SetKeyPhrase(QString::fromLatin1(kPhrase));
        link = std::make_shared<TBenchLink>();
        TCommsManagerSettings config(128, QString(), TCommsManagerSettings::LinkEthernet);
        config.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        // Each step runs if the one before it succeeded, so an emulator that is not ready is never
        // connected to.
        ready = kiosk.IsReady() && link->SetConfig(config) && link->OpenConnectionBlocking();
        if (ready)
            link->UseLongCommands();

        // Users in descending ID order, so that the sort has work to do.
        csvPath = dir.path() + QStringLiteral("/users.csv");
        // The file object closes at the end of the constructor, which flushes the last buffered
        // rows before a benchmark loads the file.
        QFile csv(csvPath);
        ready = ready && csv.open(QIODevice::WriteOnly);
        // The ID is padded to six digits: 10000 gives U010000,First010000,Last010000,operator and
        // 9999 gives a subject. Every tenth user is an operator, 1,000 in all.
        for (int i = kUsers; i > 0; --i)
            csv.write(QStringLiteral("U%1,First%1,Last%1,%2\n")
                          .arg(i, 6, 10, QLatin1Char('0'))
                          .arg(i % 10 ? QStringLiteral("subject") : QStringLiteral("operator"))
                          .toLatin1());
    }
    // The body runs before the members go, so the shared settings are cleared while the link and
    // the kiosk still exist.
    ~TBenchSetup() { SetSettings(nullptr); }

    QTemporaryDir dir;
    std::shared_ptr<TKVUSettings> settings;
    TKioskEmulator kiosk;
    // Takes the kiosk above in its initialiser, so it must stay declared after it.
    TEmulatedSDCard card{kiosk};
    std::shared_ptr<TBenchLink> link;
    QString csvPath;
    bool ready = false;
};

void OpenAndSort(benchmark::State &state)
{
    TBenchSetup setup;
    if (!setup.ready) {
        state.SkipWithError("setup failed");
        return;
    }
    TUserListForm form;
    for (auto _ : state) {
        // Turning the table back into a list is part of the time measured. The same form is loaded
        // again in each pass, so a second load that left 20,000 rows would end the run.
        if (!form.LoadListFile(setup.csvPath) || form.TableToList().Size() != kUsers) {
            state.SkipWithError("open failed");
            return;
        }
    }
    state.counters["users"] = kUsers;
}

void UploadEnciphered(benchmark::State &state)
{
    TBenchSetup setup;
    TUserListForm form;
    if (!setup.ready || !form.LoadListFile(setup.csvPath)) {
        state.SkipWithError("setup failed");
        return;
    }
    form.SetComms({setup.link, [] { return TStatus(QStringLiteral("12345678")); }});
    for (auto _ : state) {
        // Empties the file on the card, so that the check below sees this pass's upload and not
        // the one before.
        setup.card.AddFile(kKioskList, QByteArray());
        form.UploadClicked();
        // The size must reach 200,000 bytes, 20 for each user, so an upload that stops early or
        // writes nothing counts as failed.
        if (setup.card.File(kKioskList).size() < kUsers * 20 || !setup.card.LastWriteEnciphered()) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.counters["requests"] = setup.kiosk.RequestCount() / double(state.iterations());
}

} // namespace

BENCHMARK(OpenAndSort)->Unit(benchmark::kMillisecond);
// The fixed count replaces the library's own search for a number of iterations.
BENCHMARK(UploadEnciphered)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is made, so the default has to be
    // set before that. A value already in the environment wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    // Made before the benchmarks run because widgets need it. It also takes Qt's own options out
    // of the arguments before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
