#pragma once

#include "comms/TKioskContext.h"
#include "foundation/TOperationState.h"
#include "records/TSSConfig.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class SampleSystemForm;
}

namespace Kestrova {
class TCommsAPI;
class TCommsManagerResult;
class TSampleSystemStatus;
struct TSSConfigItem;
} // namespace Kestrova

namespace Kestrova::Utility {

class TSSUpdaterLauncher;
class TSampleSystemPollThread;

// The "Sample System" page: the live status of the kiosk's sample-system module, six of its
// configuration values shown and written, its configuration reset, samples taken and ejected,
// all through the kiosk's connection manager; and the module's firmware updater window, which
// talks to the module over its own USB link.
//
// While its tab is current and the kiosk is logged in, the page polls the status about once a
// second and reads the configuration on the first 500 ms tick after a login or a write.
class TSampleSystemForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RefreshIntervalMs = 500;
    // What the page runs: the tick's configuration read, a write of values, a command or the
    // status poll. Each waits for the kiosk in nested event loops.
    enum class TOperation { Idle, ConfigRead, ConfigWrite, Command, StatusPoll };

    explicit TSampleSystemForm(QWidget *parent = nullptr);
    ~TSampleSystemForm() override;

    // The kiosk the page reaches through its link: the requests, the status polls and the
    // logins and disconnections it follows.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    // Whether the page's tab is the current one; the page polls only while it is.
    void SetActive(bool isActive);
    bool IsActive() const { return active; }
    TOperation Operation() const { return operation.Current(); }

    // Writes one item; a failure is shown. The next tick reads the configuration when
    // refreshAfter is set.
    bool WriteConfigItem(const TSSConfigItem &item, bool refreshAfter);
    void ShowDisconnected();
    // Every item at its table default, valid.
    void ResetConfigImage();

    TSampleSystemPollThread *PollThread() const { return pollThread.get(); }
    TSSUpdaterLauncher *Updater() const { return updater; }

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    void UpdateTimeout();
    void CommsConnected();
    void CommsDisconnected();
    void UpdateConfigFields();
    void WriteSerialNumber();
    void WriteCellSerialNumber();
    void WriteCompAttack();
    void WriteCompDecay();
    void WriteGasCorrection();
    void WriteTempTarget();
    void UpdateStatus(const Kestrova::TSampleSystemStatus &status);
    void DefaultConfig();
    void TakeSample();
    void EjectSample();

private:
    void SetupEditors();
    // Stores the value, clamped to the item's limits, and writes it as a transaction of its own.
    void WriteNumber(quint32 index, quint32 value);
    // The serial and cell serial as typed when their button was pressed: a write held while
    // the page reads the module sends them, not what the read put in the editors.
    void WriteSerialText(const QByteArray &text);
    void WriteCellSerialText(const QByteArray &text);
    // One kiosk request through the connection manager; fails with "Device not connected"
    // without one.
    TCommsManagerResult Request(const std::function<TCommsManagerResult(TCommsAPI &)> &request);
    // One command as a transaction of its own; a failure is shown.
    void RunCommand(const std::function<TCommsManagerResult(TCommsAPI &)> &request);
    void ShowCommsError(const TCommsManagerResult &result);
    void ShowCommsError(const QString &text);
    // Writes the items of what (the "serial number") in turn, each named for the technician,
    // and stops at the first failure, which names what was written and what was not.
    void WriteItems(const QList<TSSConfigItem> &items, const QStringList &names,
                    const QString &what);

    std::unique_ptr<Ui::SampleSystemForm> ui;
    std::unique_ptr<TSampleSystemPollThread> pollThread;
    bool refresh = false;
    QTimer *refreshTimer = nullptr;
    TSSConfig config;
    TSSUpdaterLauncher *updater = nullptr;
    bool active = false;
    TKioskContext kiosk;
    QList<QMetaObject::Connection> kioskConnections;
    // Writes and commands asked for, and a disconnect or a login that comes, while an operation
    // runs wait until it has ended.
    TOperationState<TOperation> operation;
    using TOperationScope = TOperationState<TOperation>::TScope;
};

} // namespace Kestrova::Utility
