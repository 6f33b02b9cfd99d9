// The e-mail page's transfers: kiosk download and upload with their checks, the kiosk's default
// configuration and sample mails, folders of e-mail files and the kiosk's e-mail log.
#include "config/TEmailConfigForm.h"

#include "ui_TEmailConfigForm.h"

#include "comms/TCommsAPI.h"
#include "comms/outcometexts.h"
#include "config/TEmailDetailsForm.h"
#include "config/emailvalidation.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/filesandhosts.h"
#include "records/TKioskIniFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <utility>

namespace Kestrova::Utility {

namespace {

// Folders only, and a linked folder is the folder chosen, not where it leads.
const QFileDialog::Options FolderDialogOptions
    = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;

// Gives a missing link the same shape as a failed transfer, so the transfer methods have one
// failure path and need no separate null case.
TCommsManagerResult NotConnected()
{
    return TCommsManagerResult(false, QStringLiteral("Device not connected"));
}

// Wraps a local failure, such as an unreadable temporary file, as a transfer result, so
// UploadFiles can end its loop and report it like a kiosk error.
TCommsManagerResult Failed(const QString &text)
{
    return TCommsManagerResult(false, text);
}

// Before the messages about a mail's file, in the order of the mails.
const char *const MailPrefixes[]
    = {"Over Limit Email: ", "Log Download Email: ", "Formal Test Email: "};

// Built during static initialisation, so SeeWhatItHolds must not come to depend on a global of
// another source file that is itself set up at run time.
const QString DownloadAgain = SeeWhatItHolds(QStringLiteral("use Download Email Config"));

} // namespace

// Hands out a shared owner. The transfers hold it in a local until they end, so the API object
// stays alive even if the form's kiosk context is replaced meanwhile.
std::shared_ptr<TCommsAPI> TEmailConfigForm::Comms() const
{
    return kiosk.comms;
}

QString TEmailConfigForm::KioskSerial() const
{
    return kiosk.Status().Serial();
}

QString TEmailConfigForm::KioskFirmware() const
{
    return kiosk.Diagnostics().Firmware();
}

// Text to append to a download's error message. After a download from serial 1234 and an edit it
// reads "The page still shows the previous settings, those of Kestrova 1234 as edited." and then
// the upload warning. A serial wins over a folder, and a page that was only typed in gets the
// sentence without a source.
QString TEmailConfigForm::ShownSettingsNote() const
{
    if (!loaded && !filledIn)
        return QString();
    QString source;
    // The folder counts as the source only when the fields were loaded: SaveToFileClicked also
    // sets lastFolder, and it can do so for a page that was only typed in.
    if (!sourceSerial.isEmpty())
        source = QStringLiteral(", those of Kestrova ") + sourceSerial;
    else if (loaded && !lastFolder.isEmpty())
        source = QStringLiteral(", those of the folder ") + QDir::toNativeSeparators(lastFolder);
    // A trailing "*" in the source label stands for edits made since; ConfirmSampleEmail reads the
    // same mark, so a change to the label's format must keep both in step.
    if (!source.isEmpty() && ui->lSource->text().endsWith(QLatin1Char('*')))
        source += QStringLiteral(" as edited");
    return QStringLiteral("\n\nThe page still shows the previous settings") + source
           + QStringLiteral(". An upload writes them to the Kestrova connected.");
}

void TEmailConfigForm::ShowInformation(const QString &title, const QString &text)
{
    ShowMessageBox(this, QMessageBox::Information, title, text);
}

// ----- kiosk -----

void TEmailConfigForm::DownloadClicked()
{
    ui->lDNSResult->clear();
    DownloadStart();
}

// Runs in three steps: read everything into memory, replace the temporary files, then refill the
// page from them. Each way out emits CommsFinished to pair with the CommsStarted at the top.
void TEmailConfigForm::DownloadStart()
{
    qDebug("DownloadStart()");
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    // All five are read before a temporary file changes: a download that stops leaves the files
    // as the tabs show them, and nothing of the kiosk read before stays in them.
    std::array<QByteArray, FileCount> contents;
    for (int index = 0; index < FileCount; ++index) {
        const TCommsManagerResult read
            = link ? link->FileRead(KioskFilePath(index), 0) : NotConnected();
        if (read.Success()) {
            contents[size_t(index)] = read.Data();
            continue;
        }
        // Kiosks may lack the formal-test and test mails: one the kiosk says it does not hold
        // reads as empty. A kiosk that cannot read its card now, or gave no answer, may well
        // hold it, so the download stops.
        if (index >= 3 && TCommsAPI::FileAbsent(read))
            continue;
        // Reached for a failure of the first three files, whatever its cause, and for one of the
        // last two unless the kiosk reported that file absent. An absent formal-test or test mail
        // leaves its array entry empty, so its temporary file is emptied too.
        ShowInformation(QStringLiteral("Comms Error"), read.ErrorString() + ShownSettingsNote());
        emit CommsFinished();
        return;
    }
    QString error;
    if (!WriteTempFiles(contents, error)) {
        ShowInformation(QStringLiteral("Error writing local file"), error + ShownSettingsNote());
        emit CommsFinished();
        return;
    }
    // Set once the temporary files hold this kiosk's data and before the page is refilled, the
    // same order as in OpenFilesClicked. A failed download keeps the earlier serial, which
    // ShownSettingsNote then names.
    sourceSerial = KioskSerial();
    UpdateFromTempFiles();
    emit CommsFinished();
}

// The order of the checks matters: blank ends are looked for in the widgets before anything is
// stored, then the page goes into the temporary files, and only then can ValidateEmailConfig judge
// it, since that reads the files' objects and not the widgets. A refusal by the validation
// therefore leaves the temporary files updated but the kiosk untouched.
void TEmailConfigForm::UploadClicked()
{
    qDebug("UploadClicked()");
    // A page nobody loaded or filled in holds the page's defaults, which would replace the
    // kiosk's files. One the user typed uploads: a kiosk with a fresh card has no files to
    // download.
    if (!loaded && !filledIn) {
        ShowInformation(QStringLiteral("Email Config Upload Error"),
                        QStringLiteral("No email configuration has been loaded or entered. "
                                       "Download it from the Kestrova, open a folder or fill in "
                                       "the page before uploading."));
        return;
    }
    const QString unkept = ValueWithBlankEnds();
    if (!unkept.isEmpty()) {
        ShowInformation(QStringLiteral("Email Config Upload Error"), unkept);
        return;
    }
    // The upload sends the files: one not written whole would send other settings than shown.
    if (!UpdateToTempFiles()) {
        ShowInformation(QStringLiteral("Email Config Upload Error"),
                        QStringLiteral("Error writing temporary file"));
        return;
    }
    const QString problem = ValidateEmailConfig();
    if (!problem.isEmpty()) {
        ShowInformation(QStringLiteral("Email Config Upload Error"), problem);
        return;
    }
    UploadFiles();
}

// Sends the temporary files as they are on disk, without the checks of UploadClicked, so a direct
// caller must have stored and validated the page first. The first failure stops the sequence, and
// the kiosk is told to reload only after all four files went through.
void TEmailConfigForm::UploadFiles()
{
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    // Starting as a success lets the loop run; without a link the failure skips both the loop and
    // the reload, so the null link is not dereferenced.
    TCommsManagerResult result = link ? TCommsManagerResult(true, QString()) : NotConnected();
    // Counts the files the kiosk accepted. Because the loop stops at the first failure, it is also
    // the index of the file that failed, which UploadFailureText relies on.
    int written = 0;
    for (int index = 0; index < UploadedFiles && result.Success(); ++index) {
        QFile file(TemporaryFilePath(index));
        if (!file.open(QIODevice::ReadOnly)) {
            result = Failed(QStringLiteral("Error writing temporary file"));
            break;
        }
        const QByteArray bytes = file.readAll();
        // Catches a short read: writing a truncated file would replace the kiosk's complete one.
        if (bytes.size() != file.size()) {
            result = Failed(QStringLiteral("Error writing temporary file"));
            break;
        }
        result = link->FileWrite(KioskFilePath(index), bytes, false);
        if (result.Success())
            ++written;
    }
    if (result.Success())
        result = link->ReloadEmail();
    if (result.Success()) {
        sourceSerial = KioskSerial();
        synced = true;
        // The new text carries no "*", which together with synced lets the sample mails go out
        // without a question until the page is edited.
        ui->lSource->setText(QStringLiteral("Email Configuration Uploaded to Kestrova ")
                             + sourceSerial);
    } else {
        ShowInformation(QStringLiteral("Email Config Upload Error"),
                        UploadFailureText(result, written));
    }
    emit CommsFinished();
}

// Splits the upload's steps into done, failed and not sent. With written = 2, files 0 and 1 are
// listed as written, file 2 as failed, and file 3 and the reload as unsent. With written = 4 all
// files arrived, so the reload is what failed and nothing is left unsent.
QString TEmailConfigForm::UploadFailureText(const TCommsManagerResult &failure, int written)
{
    TPartWrite steps;
    steps.check = DownloadAgain;
    for (int index = 0; index < written; ++index)
        steps.written << KioskFileName(index);
    if (written < UploadedFiles) {
        steps.failed = KioskFileName(written);
        for (int index = written + 1; index < UploadedFiles; ++index)
            steps.unsent << KioskFileName(index);
        steps.unsent << QStringLiteral("the reload");
        steps.mix = QStringLiteral("The kiosk may hold a mix of new and old e-mail files until "
                                   "the next upload, and has not reloaded them. Upload Email "
                                   "Config again.");
    } else {
        steps.failed = QStringLiteral("the reload of the new files");
        steps.mix = QStringLiteral("The kiosk holds the new files but may still use its old "
                                   "settings until it reloads them. Upload Email Config again.");
    }
    return PartWriteFailureText(failure, steps);
}

// Returns the first problem found, or an empty string. The SMTP account is checked against the
// firmware last reported by the kiosk. The test mail, index 4, is not checked, as an upload does
// not send it.
QString TEmailConfigForm::ValidateEmailConfig()
{
    QString problem = ValidateSmtpSettings(File(0), KioskFirmware());
    if (!problem.isEmpty())
        return problem;
    for (int index = 1; index <= 3; ++index) {
        problem = ValidateEmailFile(File(index));
        // File indexes start with the SMTP account, so mail file 1 takes prefix 0, "Over Limit
        // Email: ".
        if (!problem.isEmpty())
            return QLatin1String(MailPrefixes[index - 1]) + problem;
    }
    return QString();
}

// A username typed as "bob " gives "Username cannot start or end with a space or tab". The account
// fields come first, then the mails in enum order, each with its prefix; only the first offender
// is reported.
QString TEmailConfigForm::ValueWithBlankEnds() const
{
    const QString rule = QStringLiteral(" cannot start or end with a space or tab");
    // The default relay stores none of the account's fields.
    if (!ui->cbUseDefault->isChecked()) {
        const std::pair<const QLineEdit *, const char *> account[] = {{ui->leHostname, "Hostname"},
                                                                      {ui->lePort, "Port number"},
                                                                      {ui->leUserName, "Username"},
                                                                      {ui->lePassword, "Password"}};
        for (const auto &[field, name] : account) {
            if (HasBlankEnds(field->text()))
                return QLatin1String(name) + rule;
        }
    }
    for (int mail = 0; mail < MailCount; ++mail) {
        const QString field = details[size_t(mail)]->FieldWithBlankEnds();
        if (!field.isEmpty())
            return QLatin1String(MailPrefixes[mail]) + field + rule;
    }
    return QString();
}

// Asks the kiosk alone to change its configuration; the page's fields and temporary files are not
// refilled here. The failure text therefore points to a download as the way to see what the kiosk
// holds.
void TEmailConfigForm::DefaultEmailConfigsClicked()
{
    qDebug("DefaultEmailConfigsClicked()");
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    const TCommsManagerResult result = link ? link->DefaultEmail() : NotConnected();
    if (!result.Success())
        ShowInformation(QStringLiteral("Comms Error"),
                        WriteFailureText(result, QString(), DownloadAgain));
    emit CommsFinished();
}

// ----- sample mails -----

bool TEmailConfigForm::ConfirmSampleEmail()
{
    // Both conditions are needed: synced says the page was matched with the kiosk, and the missing
    // "*" that it was not edited since.
    if (synced && !ui->lSource->text().endsWith(QLatin1Char('*')))
        return true;
    return ShowMessageBox(
               this, QMessageBox::Question, QStringLiteral("Config Not Synced"),
               QStringLiteral(
                   "The Kestrova will now attempt to send an email using its stored email "
                   "configuration, which is different to the configuration shown here.\n\n"
                   "Continue?"),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Ok;
}

void TEmailConfigForm::SendSample(Mail mail)
{
    if (!ConfirmSampleEmail())
        return;
    qDebug("SendSample(%d)", int(mail));
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    // Stays in place when there is no link, so the missing connection is reported below like any
    // other failure.
    TCommsManagerResult result = NotConnected();
    if (link) {
        switch (mail) {
        case OverLimitMail:
            result = link->SendSampleOverLimitEmail();
            break;
        case LogMail:
            result = link->SendSampleLogDownloadEmail();
            break;
        default:
            result = link->SendSampleFormalTestEmail();
            break;
        }
    }
    // Emitted before the result is shown, so that listeners are not kept in the busy state while a
    // message box waits for the user.
    emit CommsFinished();
    if (result.Success())
        return;
    // Only the kiosk's own word says its firmware lacks the mail; a link that failed says
    // nothing of it.
    if (mail == FormalTestMail && result.KioskRefused()
        && result.DeviceErrorString().contains(QLatin1String("unknown"), Qt::CaseInsensitive))
        ShowInformation(
            QStringLiteral("Comms Error"),
            QStringLiteral("Formal Test sample email not available in this version of firmware."));
    else
        ShowInformation(QStringLiteral("Comms Error"),
                        WriteFailureText(result, QString(),
                                         QStringLiteral("Check the mailbox the sample goes to.")));
}

void TEmailConfigForm::SendSampleOverLimitEmailClicked()
{
    SendSample(OverLimitMail);
}

void TEmailConfigForm::SendSampleLogDownloadEmailClicked()
{
    SendSample(LogMail);
}

void TEmailConfigForm::SendSampleFormalTestEmailClicked()
{
    SendSample(FormalTestMail);
}

// ----- folders -----

void TEmailConfigForm::OpenFilesClicked()
{
    ui->lDNSResult->clear();
    const QString start = lastFolder.isEmpty() ? EmailsFolder() + QLatin1Char('/') : lastFolder;
    const QString folder = ChooseExistingDirectory(this, QStringLiteral("Open Emails Folder"),
                                                   start, FolderDialogOptions);
    if (folder.isEmpty())
        return;
    QString error;
    if (!CopyFilesFromFolder(folder, error)) {
        ShowInformation(QStringLiteral("Error"), error);
        return;
    }
    // The page's origin changes only after the copy succeeded. Clearing the serial makes
    // ShownSettingsNote name the folder instead of the earlier kiosk, and synced goes because
    // these settings came from disk, not from the kiosk.
    lastFolder = folder;
    sourceSerial.clear();
    synced = false;
    UpdateFromTempFiles();
}

bool TEmailConfigForm::CopyFilesFromFolder(const QString &folder, QString &error)
{
    // All five are read before a temporary file changes, so that one that cannot be read
    // leaves nothing of the folder to store or upload. A file the folder lacks reads as empty.
    // A save into the folder that a kill cut short is finished or undone first.
    QStringList paths;
    for (int index = 0; index < FileCount; ++index)
        paths << folder + QLatin1Char('/') + KioskFileName(index);
    if (!SettleFileSet(paths)) {
        error = QStringLiteral("Unable to read email folder ") + QDir::toNativeSeparators(folder);
        return false;
    }
    std::array<QByteArray, FileCount> contents;
    for (int index = 0; index < FileCount; ++index) {
        const QString &path = paths.at(index);
        const QFileInfo entry(path);
        // exists() follows links, so a link with a missing target looks absent. The isSymLink()
        // test sends it on to the error below instead of letting it read as an empty file.
        if (!entry.exists() && !entry.isSymLink())
            continue;
        QFile file(path);
        // isFile() refuses a directory that bears the name of an e-mail file. The error test after
        // readAll() is needed because a failed read can still return part of the data.
        if (entry.isFile() && file.open(QIODevice::ReadOnly)) {
            contents[size_t(index)] = file.readAll();
            if (file.error() == QFileDevice::NoError)
                continue;
        }
        error = QStringLiteral("Unable to read email file ") + QDir::toNativeSeparators(path);
        return false;
    }
    return WriteTempFiles(contents, error);
}

void TEmailConfigForm::SaveToFileClicked()
{
    const QString unkept = ValueWithBlankEnds();
    if (!unkept.isEmpty()) {
        ShowInformation(QStringLiteral("Error"), unkept);
        return;
    }
    QString start;
    // Suggests a starting folder: for an accepted serial such as 1234, "1234_EmailConfig" under
    // the e-mails folder, created now so the dialog can open there; otherwise the last folder
    // used, or else the e-mails folder itself.
    if (IsFileSerial(sourceSerial)) {
        start = EmailsFolder() + QLatin1Char('/') + sourceSerial + QStringLiteral("_EmailConfig");
        QDir().mkpath(start);
    } else if (!lastFolder.isEmpty()) {
        start = lastFolder;
    } else {
        start = EmailsFolder() + QLatin1Char('/');
    }
    const QString folder = ChooseExistingDirectory(this, QStringLiteral("Save Emails To Folder"),
                                                   start, FolderDialogOptions);
    if (folder.isEmpty())
        return;
    // UpdateToTempFiles gives no reason when it fails, so its message is set beforehand;
    // CopyFilesToFolder replaces it with its own.
    QString error = QStringLiteral("Error writing temporary file");
    if (!UpdateToTempFiles() || !CopyFilesToFolder(folder, error)) {
        ShowInformation(QStringLiteral("Error"), error);
        return;
    }
    // With the serial cleared, the next save starts in this folder and not in one named after the
    // kiosk.
    lastFolder = folder;
    sourceSerial.clear();
    ui->lSource->setText(folder);
}

// Copies from the temporary files, so the caller must have run UpdateToTempFiles first. All five
// are written, the test mail included, even when one is empty.
bool TEmailConfigForm::CopyFilesToFolder(const QString &folder, QString &error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Unable to create folder ") + QDir::toNativeSeparators(folder);
        return false;
    }
    QStringList targets;
    for (int index = 0; index < FileCount; ++index)
        targets << folder + QLatin1Char('/') + KioskFileName(index);
    // The folder keeps its earlier set whole unless all five are written, across a kill too.
    return WriteFileSet(
        targets,
        [this, &error](int index, QFile &file) {
            QFile source(TemporaryFilePath(index));
            const QByteArray bytes
                = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
            // A source that fails to open yields empty bytes, which would pass the size
            // comparison; its error state is what stops an empty file from being stored as a good
            // copy.
            if (source.error() == QFileDevice::NoError && file.write(bytes) == bytes.size())
                return true;
            error = QStringLiteral("Cannot copy %1: %2")
                        .arg(QDir::toNativeSeparators(source.fileName()),
                             source.error() != QFileDevice::NoError ? source.errorString()
                                                                    : file.errorString());
            return false;
        },
        &error);
}

// ----- the kiosk's e-mail log -----

void TEmailConfigForm::DownloadEmailLogClicked()
{
    qDebug("DownloadEmailLogClicked()");
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    TCommsManagerResult result = link ? link->FileRead(KioskLogPath(), 0) : NotConnected();
    emit CommsFinished();
    // The kiosk keeps its log unless a whole copy was saved here.
    if (result.Success() && SaveEmailLogToFile(result.Data())) {
        result = link->FileRemove(KioskLogPath());
        if (!result.Success())
            ShowInformation(
                QStringLiteral("Comms Error"),
                WriteFailureText(result, QString(),
                                 SeeWhatItHolds(QStringLiteral("use Download Email Log again"))));
        return;
    }
    if (!result.Success())
        ShowInformation(QStringLiteral("Comms Error"), result.ErrorString());
}

// False covers both a cancelled dialog, which stays silent, and a failed write, which shows a
// message. DownloadEmailLogClicked deletes the kiosk's log on true, so true must mean that every
// byte was accepted.
bool TEmailConfigForm::SaveEmailLogToFile(const QByteArray &logData)
{
    const QString path = ChooseSaveFileName(this, QStringLiteral("Save Email Log File"),
                                            EmailsFolder() + QStringLiteral("/logEmail.txt"),
                                            QStringLiteral("TXT (*.txt)"));
    if (path.isEmpty())
        return false;
    QFile file(path);
    // A write of 4096 out of 5000 bytes counts as failed. flush() is part of the test because
    // QFile buffers writes, and a full disk may show up only when the buffer is passed on.
    const bool whole = file.open(QIODevice::ReadWrite | QIODevice::Truncate)
                       && file.write(logData) == logData.size() && file.flush();
    file.close();
    if (!whole)
        ShowInformation(QStringLiteral("Error"), QStringLiteral("Problem saving file"));
    return whole;
}

} // namespace Kestrova::Utility
