// The diagnostics page's hardware tests, service operations, factory writes and firmware update.

#include "diagnostics/TDiagnosticsForm.h"

#include "ui_TDiagnosticsForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/TDirectoryListing.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "diagnostics/factoryvalues.h"
#include "diagnostics/kioskfirmware.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/sharedfunctions.h"
#include "foundation/systemservices.h"
#include "logs/TLogReportData.h"
#include "logs/TLogReportForm.h"
#include "records/TLogImage.h"
#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QProgressDialog>

namespace Kestrova::Utility {

// One confirmed clearing: the question, what it adds while the kiosk holds records the
// database has not, the requests in order and the result box.
struct TDiagnosticsForm::TClearing
{
    QString questionTitle;
    // Must contain a blank line before its closing "Continue?", because RunConfirmedClearing looks
    // for the last one to place the pending warning.
    QString question;
    QString pendingWarning;
    // Run in this order, and the first failure stops the rest. Put first the request without which
    // the later ones should not happen.
    QList<TRequest> requests;
    // Shown only when the last request succeeded, which means all of them did, so it may speak for
    // the whole list.
    QString successText;
    QString resultTitle;
};

namespace {

const QString kCommsError = QStringLiteral("Comms Error");
// From this firmware on the printer test only starts the print.
const QString kPrinterInitiatedFirmware = QStringLiteral("1.0805");
// How long a restarting kiosk takes to drop its link.
constexpr int kRestartSettleMs = 6000;
const QString kFactoryOnly = QStringLiteral("Needs a factory login");
// Shared by the restart and the firmware update, since in both the kiosk can go down before it
// answers.
const QString kRestartNotConfirmed = QStringLiteral("Restart Not Confirmed");
// What a clearing adds to its question while the kiosk holds records the database has not.
const QString kRecordsPending
    = QStringLiteral("The device holds log records that are not in the database yet.");
const QString kSynchroniseFirst = QStringLiteral("Synchronise the log first to keep them.");

void ShowInformation(QWidget *parent, const QString &title, const QString &text)
{
    ShowMessageBox(parent, QMessageBox::Information, title, text);
}

// Anything but OK counts as a no, including a box that is closed. Cancel is the default button
// unless the caller passes another.
bool Confirmed(QWidget *parent, const QString &title, const QString &text,
               QMessageBox::StandardButton defaultButton = QMessageBox::Cancel)
{
    return ShowMessageBox(parent, QMessageBox::Question, title, text,
                          QMessageBox::Ok | QMessageBox::Cancel, defaultButton)
           == QMessageBox::Ok;
}

// A busy indicator over the page, without a way to close it.
std::unique_ptr<QProgressDialog> ShowBusy(QWidget *parent, const QString &label,
                                          Qt::WindowFlags flags)
{
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, and the null button
    // text leaves out the cancel button. The caller's pointer ends the indicator: Qt takes the
    // dialog off its parent when it is destroyed.
    auto progress = std::make_unique<QProgressDialog>(label, QString(), 0, 0, parent);
    progress->setWindowFlags(flags);
    // Waiting for the kiosk runs nested event loops, so without modality the page could still be
    // clicked under the indicator.
    progress->setWindowModality(Qt::WindowModal);
    // Qt otherwise holds a progress dialog back for a few seconds, and a short wait would pass
    // without one.
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();
    return progress;
}

} // namespace

// Puts the page in its state before a login: the real wait for restarts, and the factory controls
// disabled.
void TDiagnosticsForm::SetUpCommands()
{
    restartWait = WaitWithEvents;
    UpdateFactoryAccess(false);
}

void TDiagnosticsForm::SetRestartWait(std::function<void(int)> wait)
{
    // An empty function brings back the default, so RestartUnitPressed can call restartWait
    // without checking it; calling an empty std::function would throw.
    restartWait = wait ? std::move(wait) : std::function<void(int)>(WaitWithEvents);
}

// Asked twice for a factory write: when the controls are enabled and again as the slot runs,
// because the login may have changed between the two.
bool TDiagnosticsForm::FactoryWritesAllowed() const
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    // The level is tested as a set of bits, so a level that carries others beside the factory bit
    // passes as well.
    return manager && manager->IsLoggedIn()
           && (static_cast<quint32>(manager->EffectiveAccessLevel()) & kAccessFactory) != 0;
}

void TDiagnosticsForm::UpdateFactoryAccess(bool loggedIn)
{
    // A link that just closed may not have dropped its login yet.
    const bool allowed = loggedIn && FactoryWritesAllowed();
    // The editors are listed beside their buttons so that a value cannot be typed where it could
    // not be written. A new factory write needs its controls added here and the
    // FactoryWritesAllowed check in its slot.
    const QList<QWidget *> controls
        = {ui->pSerialNoWrite,  ui->leSerialNo,   ui->pBuildDateWrite,     ui->deBuildDate,
           ui->pCalFactorWrite, ui->dsbCalFactor, ui->pShortTermGainWrite, ui->dsbShortTermGain,
           ui->pBarometerWrite, ui->sbBarometer,  ui->pTestCountReset};
    for (QWidget *control : controls) {
        control->setEnabled(allowed);
        // The hint explains why the control is disabled, and is taken away again once the login
        // allows the write.
        control->setToolTip(allowed ? QString() : kFactoryOnly);
    }
}

QString TDiagnosticsForm::WriteFailure(const TCommsManagerResult &result, const QString &prefix)
{
    // After a write the page reads the kiosk's values again.
    return WriteFailureText(
        result, prefix,
        QStringLiteral("To see what it holds, check the values the page reads back."));
}

// The common way for the page to write a single configuration item, used by the clock and network
// slots too. It does not look at the access level itself, so slots for factory items must check
// FactoryWritesAllowed before they call it.
void TDiagnosticsForm::WriteConfigItem(quint32 index, quint32 value)
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result
        = manager->SetConfigItem(TConfigItem(index, value), true, true);
    if (!result.Success())
        ShowInformation(this, kCommsError, WriteFailure(result));
    emit CommsFinished();
    // Set whether or not the write succeeded, so that the page shows what the kiosk holds and not
    // what was asked of it.
    refresh = true;
}

// Sends one command word to the kiosk's commands.cgi and waits for the answer. Without a login it
// returns before CommsStarted and shows no message.
void TDiagnosticsForm::SendHardwareCommand(const QString &command)
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager || !manager->IsLoggedIn())
        return;
    emit CommsStarted();
    TCommsCommand request = manager->MakeCommand(QStringLiteral("commands.cgi"));
    request.AddArgument(QString(), command, true);
    const TCommsManagerResult result = manager->SendCommandBlocking(request);
    if (!result.Success())
        ShowInformation(this, kCommsError, WriteFailure(result));
    // No refresh is asked for, since these commands write no configuration item.
    emit CommsFinished();
}

// Runs a request that needs neither a question nor a value from the page. The request sees only
// the TCommsAPI side of the manager, and a failure is shown before CommsFinished.
void TDiagnosticsForm::RunPlainCommand(const TRequest &request)
{
    // The local pointer keeps the manager alive for the whole call, even if the page is given
    // another kiosk while the request waits in its event loop.
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = request(*manager);
    if (!result.Success())
        ShowInformation(this, kCommsError, WriteFailure(result));
    emit CommsFinished();
}

// Asks first, then sends the requests one after another and reports them in a single box.
// CommsStarted is held back until the user has agreed, so a cancelled clearing emits neither
// signal.
void TDiagnosticsForm::RunConfirmedClearing(const TClearing &clearing)
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    // Told before the closing "Continue?", which every question ends with.
    QString question = clearing.question;
    // The text goes in at the last blank line: "30 seconds.", blank line, "Continue?" becomes "30
    // seconds.", blank line, warning, blank line, "Continue?". The blank line already there ends
    // up after the warning.
    if (kiosk.LogsPending())
        question.insert(question.lastIndexOf(QLatin1String("\n\n")),
                        QStringLiteral("\n\n") + clearing.pendingWarning);
    if (!Confirmed(this, clearing.questionTitle, question))
        return;
    emit CommsStarted();
    // After the loop this holds the first failure or, if there was none, the result of the last
    // request. The text below depends on that, so the list must not be empty.
    TCommsManagerResult result;
    for (const auto &request : clearing.requests) {
        result = request(*manager);
        if (!result.Success())
            break;
    }
    QString text = result.Success() ? clearing.successText : result.ErrorString();
    // The link's failure alone would read as if nothing had been erased.
    if (result.Unanswered())
        text += QStringLiteral(
            "\n\nThe device did not answer, so it may have started erasing all the same.");
    // The same title serves success and failure; only the text tells them apart.
    ShowInformation(this, clearing.resultTitle, text);
    emit CommsFinished();
}

void TDiagnosticsForm::WriteBuildDate()
{
    // Checked here as well as on the control, because a press can wait behind another operation
    // while the login ends.
    if (FactoryWritesAllowed())
        WriteConfigItem(ItemBuildDate, DateItemValue(Editors().buildDate));
}

void TDiagnosticsForm::WriteCalFactor()
{
    // The second argument is the scale between the decimal in the editor and the whole number in
    // the item. It has to agree with the scale used to show the item, and differs from the 1000 of
    // the short term gain.
    if (FactoryWritesAllowed())
        WriteConfigItem(ItemCalFactor, RoundedItemValue(Editors().calFactor, 10000));
}

void TDiagnosticsForm::WriteShortTermGain()
{
    if (FactoryWritesAllowed())
        WriteConfigItem(ItemShortTermGain, RoundedItemValue(Editors().shortTermGain, 1000));
}

void TDiagnosticsForm::WriteGasPPM()
{
    WriteConfigItem(ItemGasPpm, GasPpmItemValue(Editors().gasPPM));
}

void TDiagnosticsForm::ResetTestCount()
{
    // The count is an ordinary configuration item, so resetting it is a write of 0, and the
    // refresh that follows brings back the kiosk's own figure.
    if (FactoryWritesAllowed())
        WriteConfigItem(ItemTestCount, 0);
}

void TDiagnosticsForm::ClearCoinCount()
{
    // Not among the factory writes, unlike the test count, so its slot has no access check and
    // UpdateFactoryAccess does not list its control.
    WriteConfigItem(ItemCoinCount, 0);
}

void TDiagnosticsForm::ResetServiceDate()
{
    // Takes the day from the PC through Now(), so a clock set with SetClock decides here too. The
    // time of day is dropped.
    WriteConfigItem(ItemServiceDate, DateItemValue(Now().date()));
}

// The serial number has its own request on the manager and does not go through WriteConfigItem, so
// this slot emits the signals and asks for the reload itself.
void TDiagnosticsForm::WriteSerialNo()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager || !FactoryWritesAllowed())
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->SetSerialNumber(Editors().serial);
    if (!result.Success())
        ShowInformation(this, kCommsError,
                        WriteFailure(result, QStringLiteral("Serial write failed: ")));
    // Asks for the editors to be filled again, after a failure too, so the field does not go on
    // showing a number the kiosk may not have taken.
    reloadEditors = true;
    emit CommsFinished();
}

// Follows the same steps as WriteSerialNo: factory check, own request, then a reload of the
// editors whatever the result.
void TDiagnosticsForm::WriteBarometricPressure()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager || !FactoryWritesAllowed())
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->SetBarometer(Editors().barometer);
    if (!result.Success())
        ShowInformation(this, kCommsError,
                        WriteFailure(result, QStringLiteral("Barometer write failed: ")));
    reloadEditors = true;
    emit CommsFinished();
}

// The outcome goes into the label beside the test and not into a message box, so a failed test
// does not stop the user with a dialog.
void TDiagnosticsForm::TestSDCard()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->TestSDCard();
    if (result.Success()) {
        qDebug() << "Wrote testSD";
        ui->lSDCardTestResult->setText(QStringLiteral("Success"));
    } else {
        qDebug().noquote() << "Test testSD failed: " + result.ErrorString();
        ui->lSDCardTestResult->setText(result.ErrorString());
    }
    emit CommsFinished();
}

// The word shown for success depends on the firmware. Version 1.0805 itself already counts as
// later firmware and gives "Initiated"; anything before it gives "Success".
void TDiagnosticsForm::TestPrinter()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->TestPrinter();
    if (result.Success()) {
        qDebug() << "testPrinter command successful";
        // Later firmware only starts the print and reports its outcome as a status flag.
        ui->lPrintTestResult->setText(manager->FirmwareAtLeast(kPrinterInitiatedFirmware)
                                          ? QStringLiteral("Initiated")
                                          : QStringLiteral("Success"));
    } else {
        qDebug().noquote() << "testPrinter command failed: " + result.ErrorString();
        ui->lPrintTestResult->setText(result.ErrorString());
    }
    emit CommsFinished();
}

void TDiagnosticsForm::Calibrate()
{
    // RunPlainCommand checks for the manager and passes it in, so the lambda can use its argument
    // directly.
    RunPlainCommand([](TCommsAPI &comms) { return comms.Calibrate(); });
}

void TDiagnosticsForm::ClearErrors()
{
    RunPlainCommand([](TCommsAPI &comms) { return comms.ClearErrors(); });
}

// This slot and the six toggles after it differ only in their pair of command words. The words are
// part of what the kiosk understands, so they must not be changed on this side alone.
void TDiagnosticsForm::SetFuelCellShortState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("fcShortOn") : QStringLiteral("fcShortOff"));
}

void TDiagnosticsForm::SetBeeperState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("beeperOn") : QStringLiteral("beeperOff"));
}

void TDiagnosticsForm::SetPumpState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("pumpOn") : QStringLiteral("pumpOff"));
}

void TDiagnosticsForm::SetAutoCalState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("autoCalOn") : QStringLiteral("autoCalOff"));
}

void TDiagnosticsForm::SetSpareOutputState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("spareOutOn") : QStringLiteral("spareOutOff"));
}

void TDiagnosticsForm::SetCoinState(bool checked)
{
    // The word here is the plural "coins", while the inhibit command below uses "coin".
    SendHardwareCommand(checked ? QStringLiteral("coinsOn") : QStringLiteral("coinsOff"));
}

// Checked means that the inhibit is switched on, not that coins are accepted.
void TDiagnosticsForm::SetCoinInhibitState(bool checked)
{
    SendHardwareCommand(checked ? QStringLiteral("coinInhibitOn")
                                : QStringLiteral("coinInhibitOff"));
}

// Two requests: if the internal log cannot be cleared, the copy on the card is left alone. The
// success text is shown only when both have gone through.
void TDiagnosticsForm::ClearInternalLogClicked()
{
    // The internal log and its copy on the card, which a synchronisation would fall back to.
    RunConfirmedClearing(
        {QStringLiteral("Clear Internal Log"),
         QStringLiteral(
             "This will initiate the erasing of the Internal log which will take about 30 "
             "seconds.\n\nContinue?"),
         kRecordsPending + QStringLiteral("\nThis erases them for good. ") + kSynchroniseFirst,
         {[](TCommsAPI &comms) { return comms.ClearInternalLog(); },
          [](TCommsAPI &comms) { return comms.ClearMirroredLog(); }},
         QStringLiteral("Successfully initiated erase of Internal logs\n"),
         QStringLiteral("Clear Log Status")});
}

// Sends only the second request of ClearInternalLogClicked. The warning says "may", because the
// internal log is not cleared here and can still hold the pending records.
void TDiagnosticsForm::ClearMirroredLogClicked()
{
    RunConfirmedClearing(
        {QStringLiteral("Clear Mirrored Log"),
         QStringLiteral(
             "This will initiate the erasing of the mirrored log which will take about 30 "
             "seconds.\n\nContinue?"),
         kRecordsPending + QStringLiteral("\nThis may erase them for good. ") + kSynchroniseFirst,
         {[](TCommsAPI &comms) { return comms.ClearMirroredLog(); }},
         QStringLiteral("Successfully initiated erase of mirrored log files\n"),
         QStringLiteral("Clear Mirrored Log Status")});
}

// The warning speaks of the photos of the pending records, as this request is for the images and
// not for a log.
void TDiagnosticsForm::ClearImagesClicked()
{
    RunConfirmedClearing({QStringLiteral("Clear Images"),
                          QStringLiteral("This will initiate the erasing of the images which could "
                                         "take several minutes.\n\nContinue?"),
                          kRecordsPending + QStringLiteral("\nThis erases their photos for good. ")
                              + kSynchroniseFirst,
                          {[](TCommsAPI &comms) { return comms.ClearImages(); }},
                          QStringLiteral("Successfully initiated erase of image files\n"),
                          QStringLiteral("Clear Images")});
}

// The log goes first and the images second, so a failure on the log leaves the images untouched.
// The success text names both, which holds because it needs both requests to succeed.
void TDiagnosticsForm::ClearSDLogClicked()
{
    RunConfirmedClearing(
        {QStringLiteral("Clear SD Log"),
         QStringLiteral("This will clear the SD Card log.\nIt will also erase all images.\n\n"
                        "Continue?"),
         kRecordsPending + QStringLiteral("\nThis may erase them and their photos for good. ")
             + kSynchroniseFirst,
         {[](TCommsAPI &comms) { return comms.ClearSDCardLog(); },
          [](TCommsAPI &comms) { return comms.ClearImages(); }},
         QStringLiteral("Successfully cleared SD Card logs\nSuccessfully cleared images\n"),
         QStringLiteral("Clear Log Status")});
}

// Restarts the kiosk after a question. Auto connect is switched off before the question and given
// its old value again on each way out from there, so a new return in between must restore it too.
void TDiagnosticsForm::RestartUnitPressed()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    // Read before the signal below, whose receivers may change the setting. Without settings it
    // counts as off.
    const bool autoConnect = GetSettings() && GetSettings()->AutoConnect();
    emit updateAutoConnect(false);
    // This text also supplies the line breaks between the two sentences of the question: a
    // paragraph of its own when an unchecked image is recorded, otherwise a single new line.
    const QString warning = UncheckedFirmwareImageOnCard() ? QStringLiteral(
                                "\n\nThe SD card holds a firmware image whose upload was cut short "
                                "and that was never checked. The unit would install it as it "
                                "restarts.\n\n")
                                                           : QStringLiteral("\n");
    if (!Confirmed(this, QStringLiteral("Restart Unit"),
                   QStringLiteral("This will restart the unit.") + warning
                       + QStringLiteral("Are you sure you want to continue?"))) {
        emit updateAutoConnect(autoConnect);
        return;
    }
    emit CommsStarted();
    std::unique_ptr<QProgressDialog> progress
        = ShowBusy(this, QStringLiteral("Unit Restarting..."),
                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const TCommsManagerResult result = manager->RestartDevice();
    // Only a refusal goes to the other branch, where the link stays open because the kiosk is
    // still running.
    if (result.Success() || result.Unanswered()) {
        // A kiosk that restarts at once may go before it answers: no refusal, so it is left to
        // restart as when it answered.
        manager->CloseConnection();
        // Auto connect is still off during these six seconds. Giving it back sooner could
        // reconnect to a kiosk that has not gone down yet.
        restartWait(kRestartSettleMs);
        // The busy indicator has no way to be closed by the user, so it is taken down before the
        // message box opens.
        progress.reset();
        if (!result.Success())
            ShowInformation(this, kRestartNotConfirmed,
                            QStringLiteral("The unit did not answer the restart request, so it "
                                           "may be restarting now.\nWait for it to start again, "
                                           "then reconnect."));
    } else {
        progress.reset();
        ShowInformation(this, kCommsError, result.ErrorString());
    }
    // Comes after the message box, so a reconnect does not begin while the user is still being
    // told to wait.
    emit updateAutoConnect(autoConnect);
    reloadEditors = true;
    emit CommsFinished();
}

// Answers from the settings, by the serial number of the connected kiosk, and sends no request.
// The entry is the one UpdateFirmware stores after an upload, so it says that the card may hold
// the image, not that it was seen there.
bool TDiagnosticsForm::UncheckedFirmwareImageOnCard() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    return settings && manager
           && HoldsUncheckedFirmwareImage(*settings, manager->Diagnostics().Serial());
}

// Does nothing unless the settings have an entry for this kiosk, so an ordinary login costs no
// extra request.
void TDiagnosticsForm::RemoveUncheckedFirmwareImage()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!settings || !manager || !manager->IsLoggedIn() || !UncheckedFirmwareImageOnCard())
        return;
    // Taken before the first request: the link can drop while it waits, and the diagnostics then
    // no longer name the kiosk whose entry has to be cleared.
    const QString serial = manager->Diagnostics().Serial();
    const QString path = KioskFirmwareDevicePath();
    emit CommsStarted();
    const TCommsManagerResult removed = manager->FileRemove(path);
    bool gone = removed.Success();
    // The request failed but an answer arrived, so the link works and the card can be asked.
    // Without an answer nothing is known, and the image counts as still there.
    if (!gone && removed.Reply().Success()) {
        // Refused: a card that lists no image has none left to install.
        TDirectoryListing root;
        // Keeps what follows the last backslash, so a path ending in "\a.bin" gives "a.bin", the
        // form in which a listing names its files.
        const QString name = path.section(QLatin1Char('\\'), -1);
        // A listing that fails proves nothing, so it must succeed before a missing name counts.
        // Case is ignored so that an image listed in other capitals is still found.
        gone = manager->ListDirectory(TCommsAPI::SDCardRoot() + QLatin1Char('\\'), root).Success()
               && !FileNames(root, false).contains(name, Qt::CaseInsensitive);
    }
    emit CommsFinished();
    // The entry in the settings is kept, so the next login tries again and a restart goes on
    // warning about the image. The user is not interrupted; only the debug log tells of it.
    if (!gone) {
        qDebug().noquote() << "Unchecked firmware image not removed: " + removed.ErrorString();
        return;
    }
    // Cleared only now that the image is known to be gone; clearing it earlier would silence the
    // warning at a restart while the image could still be installed.
    RememberUncheckedFirmwareImage(*settings, serial, false);
    ShowInformation(
        this, QStringLiteral("Firmware Image Removed"),
        QStringLiteral("The firmware image that an interrupted upload left unchecked on "
                       "the device's SD card has been removed.\n\nUpload the firmware "
                       "again to update the device."));
}

void TDiagnosticsForm::TestCamera()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    // Set before the blocking request, whose event loop gives the label the chance to be painted
    // while the photo is taken.
    ui->lCameraTestResult->setText(QStringLiteral("Taking Photo..."));
    TLogImage image;
    const TCommsManagerResult result = manager->CameraTest(image, 2);
    if (result.Success()) {
        // Written before the image is shown, because ShowCameraTestImage replaces it with an error
        // when the data cannot be decoded. The other order would hide that error.
        ui->lCameraTestResult->setText(QStringLiteral("Success"));
        ShowCameraTestImage(image);
    } else {
        ui->lCameraTestResult->setText(QStringLiteral("Error: ") + result.ErrorString());
    }
    emit CommsFinished();
}

void TDiagnosticsForm::ShowCameraTestImage(const TLogImage &image)
{
    // Decoded only to find out whether it is a picture; the report below gets the image record
    // itself.
    if (QImage::fromData(image.Data()).isNull()) {
        ui->lCameraTestResult->setText(QStringLiteral("Error: Invalid Image Data"));
        return;
    }
    // The report window shows log records, so the photo is wrapped as a report with one column
    // over the full width and a single image.
    TLogReportData report;
    report.SetColumnCount(1);
    report.SetColumnWidths({100});
    report.images = {image};
    report.title = QStringLiteral("Test Camera Image");
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    report.subtitle
        = (settings ? settings->LogsPath() : QString()) + QStringLiteral("/DiagnosticsPhoto");
    // The page keeps one report window and uses it again, so a new test replaces the photo of the
    // one before.
    reportWindow->SetReport(report);
    reportWindow->ShowAndActivate();
}

// Goes from checks that need no kiosk traffic to the upload: the update must be possible, the
// platform known, a file chosen and valid, and the user agreed. A return before the upload leaves
// the kiosk as it was.
void TDiagnosticsForm::UpdateFirmware()
{
    // The update works on the kiosk as it was when asked for: the polls that come while it
    // waits (an empty record once the link drops) do not change which checks it makes.
    const TDiagnostics diagnostics = lastDiagnostics;
    QString errorText;
    if (!CheckFirmwareUpdatePossible(diagnostics, platform, errorText)) {
        ShowInformation(this, QStringLiteral("Error"), errorText);
        return;
    }
    // The platform decides which files the dialog offers and whether the file chosen last time
    // still fits.
    const qint32 code = GetEffectiveFirmwarePlatform(diagnostics.Firmware(), platform);
    if (code == FirmwarePlatformUnknown) {
        ShowInformation(this, QStringLiteral("Error"), QStringLiteral("Unknown target platform"));
        return;
    }
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Starts at the last file if it was chosen for the same platform, so a repeated update needs
    // no searching. Otherwise it starts in the firmware folder, with the slash at the end marking
    // it as a folder.
    const QString start
        = code == firmwarePlatform && !firmwareFile.isEmpty()
              ? firmwareFile
              : (settings ? settings->FirmwarePath() : QString()) + QLatin1Char('/');
    const QString path = ChooseOpenFileName(this, QStringLiteral("Open Firmware File"), start,
                                            KioskFirmwareFileFilter(code));
    if (path.isEmpty())
        return;

    // The image is read and checked before the user is asked to commit to the update.
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!ValidateKioskFirmwareFile(bytes)) {
        ShowInformation(this, QStringLiteral("Error"), QStringLiteral("Invalid firmware file"));
        return;
    }
    if (!Confirmed(this, QStringLiteral("Caution"),
                   QStringLiteral("Do not power off the device while it is updating.\nIt will take "
                                  "about 2 minutes for "
                                  "the device to update, after which it will automatically "
                                  "restart.\n\nIf this process "
                                  "fails, the device may not function properly and the firmware "
                                  "will need to be updated "
                                  "manually.Wait about 2 minutes for the process to complete, and "
                                  "then reconnect to the "
                                  "device to make sure it has updated properly.\n\nContinue?"),
                   QMessageBox::NoButton))
        return;

    // Lives until the method returns, so it stays up behind the result boxes as well, unlike the
    // one in RestartUnitPressed.
    const std::unique_ptr<QProgressDialog> progress = ShowBusy(
        this, QStringLiteral("Uploading firmware to device"),
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    // Remembered before the upload is tried, so that after a failure the dialog opens at the same
    // file.
    firmwareFile = path;
    firmwarePlatform = code;

    // Fetched only now: the dialogs above ran event loops, in which the kiosk may have been
    // disconnected.
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager) {
        ShowInformation(this, QStringLiteral("Error"), QStringLiteral("Device not connected"));
        return;
    }
    // Carries what the plain success value cannot: whether an unchecked image may be left on the
    // card, and whether only the answer to the restart is missing.
    TFirmwareUploadOutcome outcome;
    const bool uploaded = UploadFirmwareToSDCard(diagnostics, *manager, bytes, errorText, &outcome);
    // Kept in the settings: the image stays on the card until it is removed, whether the link
    // or the program goes meanwhile.
    const bool remembered = settings
                            && RememberUncheckedFirmwareImage(*settings, diagnostics.Serial(),
                                                              outcome.uncheckedImageLeft);
    // The call above stores the flag either way, so an upload that leaves no unchecked image
    // clears an entry from an earlier one. Without settings nothing is stored, and the text then
    // says that the image will not be removed.
    if (outcome.uncheckedImageLeft)
        errorText
            += QStringLiteral("\n\nThe image may be on the card unchecked, and the device would "
                              "install it as it "
                              "restarts: do not restart it. ")
               + (remembered
                      ? QStringLiteral("The image will be removed the next time the device is "
                                       "connected.")
                      : QStringLiteral("The settings could not be saved, so the image will "
                                       "not be removed when the device is next connected."));
    // On success and on an unanswered restart the link is closed, as the kiosk is going down to
    // update. Any other failure leaves it open, and the error text then includes the warning about
    // the image if one may be left.
    if (uploaded) {
        manager->CloseConnection();
        ShowInformation(
            this, QStringLiteral("Information"),
            QStringLiteral(
                "The firmware was successfully uploaded to the device.\n\nThe device will now "
                "disconnect and update itself.\nAllow a minimum of 2 minutes before attempting "
                "to reconnect."));
    } else if (outcome.restartUnanswered) {
        // As after a restart it answered: a kiosk that is updating has nothing to say meanwhile.
        manager->CloseConnection();
        ShowInformation(this, kRestartNotConfirmed, errorText);
    } else {
        ShowInformation(this, QStringLiteral("Error"), errorText);
    }
}

} // namespace Kestrova::Utility
