#pragma once

#include <QFileInfo>
#include <QObject>
#include <QStringList>

namespace Kestrova {
namespace SS {
class TSSClock;
namespace Comms {
class tComms;
}
} // namespace SS

namespace Utility {

class TSSConnectionManager;

// Replaces the sample-system module's firmware with the S3 records of an S-record file, over
// the request queue of a connection manager. A state machine on a 1 ms tick: check the module
// and the file, restart the module into its bootloader when needed, erase, write one line per
// request, finalise, restart into the new firmware and wait for it. Every step is one line of
// EventOccurred; the end is one Finished. One machine serves one update.
class TBootloader : public QObject
{
    Q_OBJECT

public:
    enum State {
        WaitingForStart = 0,
        ValidatingFile = 1,
        CheckingMode = 2,
        RebootingToBootloader = 3,
        Erasing = 4,
        Writing = 5,
        RebootingToFirmware = 6,
        Done = 7,
    };

    // Pacing, each exceeded when strictly more milliseconds have passed.
    static constexpr qint64 LineInterval = 15;
    static constexpr qint64 ErasePollInterval = 500;
    static constexpr qint64 RebootWait = 30000;
    static constexpr qint64 EraseLimit = 60000;

    TBootloader(QObject *parent, TSSConnectionManager *manager);

    // Starts an update with that file; false, with a line and Finished(false), when an update
    // was started before.
    bool Start(const QString &filePath);
    bool IsBusy() const { return busy; }
    // No tick after the one in progress; the update ends where it is, without Finished.
    void Stop() { stopped = true; }
    unsigned CurrentState() const { return state; }

    // The S3 lines of an S-record file that begins with an S0 record, trimmed, in file order.
    // False, with lines emptied, for a file that cannot be read, holds a line that is not an
    // S-record (a blank one too, or one above 252 characters), has no S0 record, has S3 records
    // before it, or has no S3 record.
    static bool LoadFirmwareFile(const QFileInfo &file, QStringList &lines);

public slots:
    void StateMachine();

signals:
    void EventOccurred(QString text);
    void Finished(bool success);

private:
    enum class WriteResult { Continue, Done, Failed };

    void Log(const QString &text);
    void Finish(bool success);
    bool CheckDevice();
    bool ValidateFirmwareFile();
    void Rebooting(bool entering, quint8 command, int wantedMode, const QString &timeoutLine);
    void StartErase();
    void CheckEraseStatus();
    void StartUpdate();
    WriteResult WriteNextLine();
    void RestartWait();
    qint64 Waited() const;
    qint64 WaitedNanoseconds() const;
    bool PauseEnded(qint64 milliseconds);

    TSSConnectionManager *manager;
    SS::Comms::tComms &comms;
    SS::TSSClock &clock;
    QFileInfo firmwareFile;
    QStringList lines;
    unsigned nextLine = 0;
    unsigned lastPercent = 0;
    unsigned state = WaitingForStart;
    unsigned previousState = 8;
    bool deviceChanged = false;
    bool startRequested = false;
    bool busy = false;
    bool success = false;
    bool stopped = false;
    unsigned deviceChangeCount = 0;
    qint64 waitStart = -1;
    qint64 waitStartNanoseconds = 0;
    qint64 eraseStart = -1;
};

} // namespace Utility
} // namespace Kestrova
