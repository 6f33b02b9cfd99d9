#include "comms/TCommsAPI.h"

#include "comms/kioskphotos.h"
#include "foundation/sharedfunctions.h"
#include "foundation/systemservices.h"
#include "records/TLog.h"
#include "records/TLogImage.h"
#include "records/TLogRow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

namespace Kestrova {

namespace {

const QString kImagesFolder = QStringLiteral("sd:/IMAGES/");
constexpr int kCameraPollMs = 250;
// Re-sends of the request that tells whether a kiosk that left a photo unanswered still answers.
constexpr int kProbeRetries = 2;

// A result keeps the reply it was made from, also once it has been set to a success.
bool LinkIsDown(const TCommsManagerResult &result)
{
    const int code = result.Reply().ErrorCode();
    return !result.Success()
           && (code == TCommsBase::ErrorNotConnected || code == TCommsBase::ErrorLostConnection);
}

// A photo the batch passed over, named for the technician with its row and why: "IM000045.JPG of
// record 17 of 2024-03-05 14:02:11: no answer in time".
QString SkippedPhoto(const TLogRow &row, const QString &column, const TCommsManagerResult &failure)
{
    const QString photo = column.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const QString when = (row.DateText() + QLatin1Char(' ') + row.TimeText()).trimmed();
    QString where = row.RecordNo().IsValid()
                        ? QStringLiteral("record %1").arg(row.RecordNo().Value())
                        : QStringLiteral("the row");
    if (!when.isEmpty())
        where += QStringLiteral(" of ") + when;
    // A read the kiosk left unanswered, or cut short, says nothing of the photo itself.
    const QString why
        = failure.Unanswered() ? QStringLiteral("no answer in time") : failure.ErrorString();
    return QStringLiteral("%1 of %2: %3").arg(photo, where, why);
}

} // namespace

bool TCommsAPI::KioskReplied(const TCommsManagerResult &result)
{
    // A reply too large to take is the kiosk's too.
    return result.Reply().Success() || result.Reply().ErrorCode() == TCommsBase::ErrorReplyTooLarge;
}

bool TCommsAPI::CancelledHere(TCancelCheck *cancel, TCommsManagerResult &result)
{
    if (!cancel || !cancel->Stop())
        return false;
    result = TCommsManagerResult(false, kCancelled);
    return true;
}

bool TCommsAPI::KioskStillAnswers(TCommsManagerResult &failure, TCancelCheck *cancel)
{
    if (CancelledHere(cancel, failure))
        return false;
    TCommsCommand command = MakeCommand(QStringLiteral("status.cgi"));
    command.SetRetries(kProbeRetries);
    const TCommsManagerResult probe = Send(command);
    if (KioskReplied(probe))
        return true;
    // A link that went down meanwhile says more than the silence before it.
    if (LinkIsDown(probe))
        failure = probe;
    return false;
}

QString TCommsAPI::ImageFileName(int number)
{
    if (number < 0)
        return ImageStatusName(number);
    return QStringLiteral("IM%1.JPG").arg(number, 6, 10, QLatin1Char('0'));
}

QString TCommsAPI::ImagePathFlat(int number)
{
    return number < 0 ? QString() : kImagesFolder + ImageFileName(number);
}

QString TCommsAPI::ImagePathFolders(int number)
{
    if (number < 0)
        return QString();
    return kImagesFolder + QStringLiteral("IF%1/").arg(number / 1000, 6, 10, QLatin1Char('0'))
           + ImageFileName(number);
}

QString TCommsAPI::ImagePath(int number) const
{
    const QString firmware = FirmwareVersion();
    if (firmware.isEmpty() || VersionAtLeast(firmware, QStringLiteral("1.0800")))
        return ImagePathFolders(number);
    return ImagePathFlat(number);
}

TCommsManagerResult TCommsAPI::DownloadImage(const QString &path, TLogImage &image, int retries,
                                             TCancelCheck *cancel)
{
    TCommsManagerResult result;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (CancelledHere(cancel, result))
            break;
        result = FileRead(path, retries);
        // Another attempt over a link that is down, or at a reply larger than a log's photo may
        // be, would only fail the same way.
        if (LinkIsDown(result) || result.Reply().ErrorCode() == TCommsBase::ErrorReplyTooLarge)
            break;
        if (!result.Success())
            continue;
        // A photo the photo reader would refuse to open again is refused here already.
        if (result.Data().size() > TLogImage::kMaxFileBytes) {
            result.SetResult(
                false,
                QStringLiteral("Photo larger than %1 MiB").arg(TLogImage::kMaxFileBytes >> 20));
            qWarning().noquote()
                << QStringLiteral("Photo %1 refused: %2").arg(path, result.ErrorString());
            break;
        }
        image = TLogImage(path, result.Data());
        if (image.IsValid())
            break;
        result.SetResult(false, QStringLiteral("Invalid Image"));
    }
    return result;
}

TCommsManagerResult TCommsAPI::DownloadRowImages(TLogRow &row, TCancelCheck *cancel)
{
    const TJobScope job(*this);
    TCommsManagerResult result(true, QString());
    QStringList skipped;
    const auto ended = [&skipped](TCommsManagerResult &end) -> TCommsManagerResult & {
        end.SetSkipped(skipped);
        return end;
    };
    for (int column = TLogRow::ImageName1Column; column < TLogRow::ColumnCount(); ++column) {
        const QString text = row.Column(column);
        if (!text.contains(QLatin1String(".JPG"), Qt::CaseInsensitive))
            continue;
        const QString path = ImagePath(ImageNumberFromFileName(text));
        QCoreApplication::processEvents();
        TLogImage image;
        result = DownloadImage(path, image, 2, cancel);
        QCoreApplication::processEvents();
        if (result.Success()) {
            row.SetImageByColumn(column, image);
        } else if (cancel && cancel->Stopped()) {
            return ended(result);
        } else if (LinkIsDown(result)) {
            // No later photo can be read either; the link's own error ends the batch, so that
            // the rows are not stored without the photos the kiosk still holds.
            return ended(result);
        } else if (IsFatalFileError(result)) {
            result.SetResult(false, QStringLiteral("Failed to download images: ")
                                        + result.DeviceErrorString());
            return ended(result);
        } else if (!KioskReplied(result) && !KioskStillAnswers(result, cancel)) {
            // One photo left unanswered may be one the kiosk cannot serve; a kiosk that does
            // not answer the next request either ends the batch with the silence (or the
            // command manager's refusal), so that no row is stored without the photos it still
            // holds.
            return ended(result);
        } else {
            // Skipped: the batch goes on, and its result names the photo.
            skipped << SkippedPhoto(row, text, result);
            result = TCommsManagerResult(true, QString());
        }
    }
    return ended(result);
}

TCommsManagerResult TCommsAPI::DownloadLogImages(TLog &log, TCancelCheck *cancel)
{
    const TJobScope job(*this);
    TCommsManagerResult result(true, QString());
    QStringList skipped;
    for (int index = 0; index < log.Size(); ++index) {
        result = DownloadRowImages(log.RowAt(index), cancel);
        skipped += result.Skipped();
        if (!result.Success())
            break;
    }
    // Each row's result names its own; the batch's names them all.
    result.SetSkipped(skipped);
    return result;
}

void TCommsAPI::SetCameraWaitLimit(int milliseconds)
{
    cameraWaitLimitMs.storeRelaxed(milliseconds);
}

int TCommsAPI::CameraWaitLimit() const
{
    return cameraWaitLimitMs.loadRelaxed();
}

bool TCommsAPI::WaitCameraFinished(int number, TCommsManagerResult *gaveUp)
{
    TCommsCommand command = MakeCommand(QStringLiteral("camera.cgi"));
    command.AddArgument(QStringLiteral("cameraFinished"), QString::number(number), true);
    QElapsedTimer waited;
    waited.start();
    // The kiosk may never say it has finished; the wait ends at the limit or with the link.
    TCommsManagerResult result(false, QStringLiteral("Timed out waiting for the camera"));
    while (waited.elapsed() < CameraWaitLimit()) {
        WaitWithEvents(kCameraPollMs);
        result = Send(command);
        bool cameraSuccess = false;
        if (result.Success() && ParseCameraFinishedReply(result.Data(), cameraSuccess))
            return cameraSuccess;
        if (LinkIsDown(result))
            break;
        result.SetResult(false, QStringLiteral("Timed out waiting for the camera"));
    }
    if (gaveUp)
        *gaveUp = result;
    return false;
}

TCommsManagerResult TCommsAPI::CameraTest(TLogImage &image, int retries)
{
    TCommsManagerResult result = Send(QStringLiteral("camera.cgi?cameraTest"));
    if (!result.Success())
        return result;
    QString errorText;
    const int number = ParseCameraTestReply(result.Data(), errorText);
    if (number < 0) {
        result.SetResult(false, errorText);
        return result;
    }
    // A camera that finished without a photo leaves the slot alone; giving up is a failure.
    TCommsManagerResult gaveUp(true, QString());
    if (!WaitCameraFinished(number, &gaveUp))
        return gaveUp.Success() ? result : gaveUp;
    return DownloadImage(ImagePath(number), image, retries);
}

} // namespace Kestrova
