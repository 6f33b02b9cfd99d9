// The diagnostics page's clock, network address and server certificate operations.

#include "diagnostics/TDiagnosticsForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/filesandhosts.h"
#include "records/kioskitems.h"

#include <QFile>
#include <QHostAddress>

namespace Kestrova::Utility {

namespace {

// Both the setting and the clearing of the certificate use this path, so a removal takes away the
// same file that a write puts on the card.
const QString kCertificatePath = QStringLiteral("sd://server.crt");

void ShowCommsError(QWidget *parent, const QString &text)
{
    ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("Comms Error"), text);
}

} // namespace

// Shared by the PC time and manual time buttons. The return without a manager comes before
// CommsStarted, so the two signals stay paired on each way out.
void TDiagnosticsForm::WriteDateTime(const QDateTime &dateTime, bool calibrate)
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->SetDateTime(dateTime, calibrate);
    if (!result.Success())
        ShowCommsError(this, WriteFailure(result, QStringLiteral("Date/Time Write error: ")));
    // Set after a failure too: a write that got no answer may still have been carried out, so the
    // kiosk's own values have to be read again either way.
    reloadEditors = true;
    emit CommsFinished();
}

void TDiagnosticsForm::WritePCTimeAndCalibrate()
{
    // Now() is read when the slot runs, not taken from the values kept at the press. A press that
    // had to wait for another operation therefore still sends the current time.
    WriteDateTime(Now(), true);
}

void TDiagnosticsForm::WritePCTime()
{
    WriteDateTime(Now(), false);
}

void TDiagnosticsForm::WriteManualTime()
{
    // Unlike the PC time, this is the time typed at the press; Editors() keeps a refresh during
    // the wait from replacing it.
    WriteDateTime(Editors().manualDateTime, false);
}

void TDiagnosticsForm::WriteRTCComp()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    emit CommsStarted();
    const TCommsManagerResult result = manager->SetRTCCompensation(Editors().rtcCompensation);
    if (!result.Success())
        ShowCommsError(this,
                       WriteFailure(result, QStringLiteral("RTC Compensation write failed: ")));
    reloadEditors = true;
    emit CommsFinished();
}

void TDiagnosticsForm::SetDaylightSavingsState(bool checked)
{
    // Daylight saving is one flag among the options of a single item. The page's copy is changed
    // first and then sent whole, so the other options go out as that copy holds them.
    configItems.SetFlags39(OptDaylightSaving, checked);
    WriteConfigItem(ItemOptions, configItems.Value(ItemOptions));
}

void TDiagnosticsForm::WriteAddressItem(const QString &text, quint32 index)
{
    QString host;
    if (ParseIPv4Address(text, host) != kIPv4Address)
        return;
    WriteConfigItem(index, QHostAddress(host).toIPv4Address());
}

void TDiagnosticsForm::WriteIPAddress()
{
    // Address, subnet, gateway and DNS are separate items with a button each, so moving a kiosk to
    // another network takes several writes.
    WriteAddressItem(Editors().address, ItemIPAddress);
}

void TDiagnosticsForm::WriteIPSubnet()
{
    WriteAddressItem(Editors().subnet, ItemIPSubnet);
}

void TDiagnosticsForm::WriteIPGateway()
{
    WriteAddressItem(Editors().gateway, ItemIPGateway);
}

void TDiagnosticsForm::WriteIPDNS()
{
    WriteAddressItem(Editors().dns, ItemIPDNS);
}

void TDiagnosticsForm::SetServerCertificate()
{
    // The settings are needed only for the folder in which the file dialog opens.
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    if (!manager || !settings)
        return;
    const QString path
        = ChooseOpenFileName(this, QStringLiteral("Select Certificate File"),
                             settings->ConfigsPath(), QStringLiteral("Certificate Files (*.crt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // An empty file, or a read that yields no bytes, ends here, before the certificate on the
    // kiosk is touched.
    if (bytes.isEmpty())
        return;
    const TCommsManagerResult result = manager->FileWrite(kCertificatePath, bytes, false);
    if (!result.Success()) {
        // It travels in pieces: the first of them may stand on the card in its place.
        TPartWrite steps;
        steps.failed = QStringLiteral("the certificate");
        // With 0 accepted pieces the list of written parts stays empty; 1 gives "the first piece
        // of it" and 3 gives "the first 3 pieces of it".
        const int pieces = result.PiecesAccepted();
        if (pieces > 0)
            steps.written << (pieces == 1
                                  ? QStringLiteral("the first piece of it")
                                  : QStringLiteral("the first %1 pieces of it").arg(pieces));
        steps.mix = QStringLiteral("The kiosk may hold part of the new certificate in place of "
                                   "its old one. Set the certificate again.");
        steps.check = QStringLiteral("To see what it holds, check the certificate the page "
                                     "reads back.");
        ShowCommsError(this, PartWriteFailureText(result, steps));
    }
    // Reached after success and failure alike, because a failed write can leave the card changed.
    // The earlier returns sent nothing and need no refresh.
    refresh = true;
}

void TDiagnosticsForm::ClearServerCertificate()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    const TCommsManagerResult result = manager->FileRemove(kCertificatePath);
    if (!result.Success())
        ShowCommsError(this, WriteFailure(result));
    // A removal without an answer may have happened all the same, so the page looks again whatever
    // the result.
    refresh = true;
}

} // namespace Kestrova::Utility
