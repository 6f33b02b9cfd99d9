/*
 * Lets the user pick a firmware file for the attached sample system module and runs the update.
 * The connection manager reports device changes to OnConnectedDeviceChanged, which refreshes the
 * labels and drops a file that does not suit the new device. UpdateOnClicked creates a TBootloader
 * that is given the same manager and reports back by signals, ending in OnFinished. The machine
 * pointer is set when an update starts and cleared in OnFinished, and other methods test it before
 * they act on a running update.
 */
#include "samplesystem/SSUpdaterWindow.h"

#include "ui_SSUpdaterWindow.h"

#include "samplesystem/TBootloader.h"
#include "samplesystem/firmwarefiles.h"
#include "samplesystem/tComms.h"

#include "comms/singletonregistry.h"
#include "foundation/THeldDeletion.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"

#include <QCloseEvent>
#include <QDebug>

namespace Kestrova {
namespace Utility {

namespace {

void Trace(const char *text, const TCommsDeviceInfo &device)
{
    qDebug().noquote() << QString::fromLatin1(text) + device.bootloaderVersion
                              + QStringLiteral(" F:") + device.firmwareVersion;
}

} // namespace

bool IsFirmwarePathForDevice(const QString &path, const TCommsDeviceInfo &device)
{
    if (path.isEmpty() || !IsSampleSystemDevice(device))
        return false;
    return IsFirmwareFileForDevice(QFileInfo(path), device);
}

SSUpdaterWindow::SSUpdaterWindow(QWidget *parent, SS::TSSClock *clock)
    : QMainWindow(parent), ui(std::make_unique<Ui::SSUpdaterWindow>()), manager(this, clock)
{
    ui->setupUi(this);
    SetDeviceLabels(QString(), QString(), QString());
    // Shows the device the manager already holds; the signal connected below brings only later
    // changes.
    OnConnectedDeviceChanged(manager.currentDevice);
    connect(ui->bUpdate, &QPushButton::clicked, this, &SSUpdaterWindow::UpdateOnClicked);
    connect(ui->bFindFile, &QPushButton::clicked, this, &SSUpdaterWindow::FindFileOnClicked);
    connect(&manager, &TSSConnectionManager::ConnectedDeviceChanged, this,
            &SSUpdaterWindow::OnConnectedDeviceChanged);
    // Closed while a request waits for the module: the waiting code still runs on this window,
    // its manager and machine, so the deletion waits until no request does.
    auto *deletion = new THeldDeletion(this);
    connect(&manager.GetComms(), &SS::Comms::tComms::WaitsBegan, deletion, &THeldDeletion::Acquire);
    connect(&manager.GetComms(), &SS::Comms::tComms::WaitsEnded, deletion, &THeldDeletion::Release);
    ShowResult(false, QString());
    UpdateFileLabel();
}

SSUpdaterWindow::~SSUpdaterWindow()
{
    // Done here because the members are destroyed after this body: the machine was given a pointer
    // to manager, and its handlers write to ui.
    delete machine;
}

// Null outside an update. OnFinished schedules the object's deletion, so a caller must not keep
// the pointer.
TBootloader *SSUpdaterWindow::Machine() const
{
    return machine;
}

void SSUpdaterWindow::SetDeviceLabels(const QString &name, QString firmware, QString bootloader)
{
    ui->lConnectedDevice->setText(name);
    // A named device with a version missing shows "Unknown"; without a name the versions stay as
    // passed, which leaves the labels blank when no device is shown.
    if (!name.isEmpty()) {
        if (firmware.isEmpty())
            firmware = QStringLiteral("Unknown");
        if (bootloader.isEmpty())
            bootloader = QStringLiteral("Unknown");
    }
    ui->lConnectedFirmware->setText(firmware);
    ui->lConnectedBootloader->setText(bootloader);
}

void SSUpdaterWindow::ShowResult(bool success, const QString &text)
{
    if (text.isEmpty()) {
        ui->lSuccess->clear();
        return;
    }
    ui->lSuccess->setText((success ? QStringLiteral("<H3><font color=\"Green\">")
                                   : QStringLiteral("<H3><font color=\"Red\">"))
                          + text + QStringLiteral("</font></H3>"));
}

void SSUpdaterWindow::UpdateFileLabel()
{
    if (firmwarePath.isEmpty()) {
        ui->lFilePath->setText(QStringLiteral("No File Selected"));
        return;
    }
    // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole path; "a/b.S19" gives
    // "b.S19".
    ui->lFilePath->setText(firmwarePath.mid(firmwarePath.lastIndexOf(QLatin1Char('/')) + 1));
}

void SSUpdaterWindow::OnConnectedDeviceChanged(TCommsDeviceInfo info)
{
    if (machine && machine->IsBusy()) {
        // The module drops off and comes back during an update; the machine follows that.
        Trace("OnConnectedDeviceChanged() - Updating Device - B:", info);
        // lastDevice is left alone too, so the call from OnFinished compares with the device seen
        // before the update.
        return;
    }
    if (!IsSampleSystemDevice(info)) {
        SetDeviceLabels(QString(), QString(), QString());
        Append(manager.statusMessage);
        Trace("OnConnectedDeviceChanged() - Current Device Invalid - B:", info);
    } else {
        Trace("currentDevice.isValid()  - B:", info);
        // Only mode and port are compared, so a changed version alone keeps the old result and
        // status text.
        const bool sameDevice
            = info.mode == lastDevice.mode && info.port.portName() == lastDevice.port.portName();
        if (!sameDevice) {
            Trace("!lastDevice.isValid()  - B:", info);
            ShowResult(false, QString());
            ui->teFirmwareUpdateStatus->clear();
        }
        if (!IsFirmwarePathForDevice(firmwarePath, info)) {
            Trace("Invalid firmware against device  - B:", info);
            firmwarePath.clear();
            UpdateFileLabel();
        }
        SetDeviceLabels(QStringLiteral("Kestrova ") + DeviceKindNames[info.kind],
                        info.firmwareVersion, info.bootloaderVersion);
        Trace("bootloader is compatible  - B:", info);
    }
    lastDevice = info;
}

void SSUpdaterWindow::UpdateOnClicked()
{
    ui->teFirmwareUpdateStatus->clear();
    if (!manager.statusMessage.isEmpty()) {
        Append(QStringLiteral("There is currently no device attached"));
        return;
    }
    if (firmwarePath.isEmpty()) {
        Append(QStringLiteral("There is currently no firmware file selected"));
        return;
    }
    ShowResult(false, QString());
    machine = new TBootloader(this, &manager);
    // Both connections precede Start, so nothing it emits is missed. Being direct, the handlers
    // run inside the machine's own emit.
    connect(
        machine, &TBootloader::Finished, machine, [this](bool success) { OnFinished(success); },
        Qt::DirectConnection);
    connect(
        machine, &TBootloader::EventOccurred, machine,
        [this](const QString &text) { Append(text); }, Qt::DirectConnection);
    machine->Start(firmwarePath);
    ui->bFindFile->setEnabled(false);
    ui->bUpdate->setEnabled(false);
}

void SSUpdaterWindow::FindFileOnClicked()
{
    QString start = firmwarePath;
    if (start.isEmpty()) {
        const auto settings = GetSettings();
        // Without settings the dialog starts at "/".
        start = (settings ? settings->FirmwarePath() : QString()) + QStringLiteral("/");
    }
    const QString chosen
        = ChooseOpenFileName(this, QStringLiteral("Select Firmware File"), start,
                             FirmwareFileFilter(TCommsDeviceInfo::SampleSystemBootloader));
    // Cancelling keeps the earlier choice; an unsuitable file, below, clears it.
    if (chosen.isEmpty())
        return;
    // Read after the dialog returns, since the module can change while it is open.
    const TCommsDeviceInfo device = manager.currentDevice;
    if (IsSampleSystemDevice(device) && IsFirmwareFileForDevice(QFileInfo(chosen), device)) {
        firmwarePath = chosen;
    } else {
        firmwarePath.clear();
        Append(QStringLiteral("Invalid Firmware File"));
    }
    UpdateFileLabel();
}

void SSUpdaterWindow::closeEvent(QCloseEvent *event)
{
    // Stopping comes first, so the machine has been told before Release ends a request it may be
    // waiting on.
    if (machine)
        machine->Stop();
    // A request that waits ends at once, so the tick in progress returns.
    manager.Release();
    emit Closing();
    event->accept();
}

void SSUpdaterWindow::OnFinished(bool success)
{
    // This runs inside the machine's Finished signal, so deleting it at once would destroy the
    // sender during its emit.
    if (machine)
        machine->deleteLater();
    // Cleared before the refresh below, which would return early if the machine still counted as
    // busy.
    machine = nullptr;
    // The refresh may clear the status box or append to it; saving the text and putting it back
    // keeps the update's own messages.
    const QString kept = ui->teFirmwareUpdateStatus->toPlainText();
    OnConnectedDeviceChanged(manager.currentDevice);
    ui->teFirmwareUpdateStatus->setPlainText(kept);
    // Comes after the refresh, which blanks the result when mode or port differ from before the
    // update.
    ShowResult(success, success ? QStringLiteral("Updated Successfully")
                                : QStringLiteral("Failed To Update"));
    ui->bFindFile->setEnabled(true);
    ui->bUpdate->setEnabled(true);
}

void SSUpdaterWindow::Append(const QString &text)
{
    ui->teFirmwareUpdateStatus->append(text);
}

} // namespace Utility
} // namespace Kestrova
