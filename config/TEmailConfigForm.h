#pragma once

#include "comms/TKioskContext.h"
#include "config/registrycomms.h"
#include "foundation/TConcentration.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTime>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QIntValidator;

namespace Ui {
class emailConfigForm;
}

namespace Kestrova {
class TCommsAPI;
class TCommsManagerResult;
class TKioskIniFile;
} // namespace Kestrova

namespace Kestrova::Utility {

class TEmailDetailsForm;

// The "Email" page of the configuration tab: the SMTP account through which the kiosk sends mail
// and its over-limit, log-download and formal-test mails. The kiosk keeps them as five INI files
// under "\EMAILS\" on its SD card; the page mirrors each in a temporary file of the setup folder
// and every transfer (kiosk, folder) moves those files whole. The temporary files hold the SMTP
// password: they are readable by their owner only and emptied when the page goes.
class TEmailConfigForm : public QWidget
{
    Q_OBJECT

public:
    // The five files, in transfer order: SMTP account, over-limit, log-download, formal-test
    // and test mail (which only travels, never shown).
    static constexpr int FileCount = 5;
    // The files an upload writes: all but the test mail.
    static constexpr int UploadedFiles = 4;

    explicit TEmailConfigForm(QWidget *parent = nullptr);
    ~TEmailConfigForm() override;

    // The kiosk the transfers reach, its latest polled status (serial) and diagnostics
    // (firmware). Without a link, kiosk transfers do nothing.
    void SetComms(Kestrova::TKioskContext kiosk);
    const Kestrova::TKioskContext &Kiosk() const { return kiosk; }

    // How a stored SMTP host is resolved: ResolveHostAddress unless set (tests answer
    // themselves). A null address: it does not resolve.
    using THostResolver = std::function<QHostAddress(const QString &host)>;
    void SetHostResolver(THostResolver resolver);

    static QString KioskFileName(int index);
    // "sd:\EMAILS\" and the kiosk file name.
    static QString KioskFilePath(int index);
    static QString KioskLogPath();
    QString TemporaryFilePath(int index) const;

    QString SourceSerial() const { return sourceSerial; }
    QString LastFolder() const { return lastFolder; }
    bool IsSynced() const { return synced; }

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    void UnitsOfMeasureChanged();
    void DownloadClicked();
    void UploadClicked();
    void UpdateFromTempFiles();
    // The tabs into the temporary files; false when one could not be read or written whole.
    bool UpdateToTempFiles();
    void DownloadStart();
    void UploadFiles();
    void OpenFilesClicked();
    void SaveToFileClicked();
    void PeriodChanged(int index);
    void DownloadEmailLogClicked();
    void DefaultEmailConfigsClicked();
    // True when the whole log went to the chosen file.
    bool SaveEmailLogToFile(const QByteArray &logData);
    void SendSampleOverLimitEmailClicked();
    void SendSampleLogDownloadEmailClicked();
    void SendSampleFormalTestEmailClicked();
    void EmailsEdited(const QString &newValue);
    void EmailsEditedNoParameter();
    void EmailsEditedInt(int newValue);
    void EmailsEditedTime(const QTime &newValue);

private:
    enum Mail { OverLimitMail, LogMail, FormalTestMail, MailCount };

    TKioskIniFile *File(int index) const { return files[size_t(index)].get(); }

    void LoadSmtpSettings(const TKioskIniFile *settings, bool withDefault);
    void SaveSmtpSettings(TKioskIniFile *settings);
    void LoadOverLimitEmail(const TKioskIniFile *settings);
    void SaveOverLimitEmail(TKioskIniFile *settings);
    void LoadLogEmail(const TKioskIniFile *settings);
    void SaveLogEmail(TKioskIniFile *settings);
    void LoadFormalTestEmail(const TKioskIniFile *settings);
    void SaveFormalTestEmail(TKioskIniFile *settings);

    void ApplySmtpPreset(const QString &host, int port, int encryption);
    void ConfigureGmailClicked();
    void ConfigureOutlookClicked();
    void ConfigureYahooClicked();
    void UseDefaultToggled(bool checked);
    QHostAddress ResolveSmtpHost(const QString &text);
    // Reads the five temporary files again, so that files replaced on disk are seen; false when
    // one could not be read (it then keeps what was last read from it).
    [[nodiscard]] bool SyncTempFiles();
    // Empties every temporary file and makes it readable by its owner only.
    void ResetTempFiles();
    // Replaces the temporary files with the bytes, all of them or, when one cannot be written,
    // none (each keeps what it held); false then, with the reason.
    bool WriteTempFiles(const std::array<QByteArray, FileCount> &contents, QString &error);
    // Shows the limit held in the box's unit, without counting as an edit.
    void ShowLimit();
    void LimitValueChanged(double value);

    bool ConfirmSampleEmail();
    void SendSample(Mail mail);
    // The upload ended after the first files written, at the next one or at the reload.
    static QString UploadFailureText(const TCommsManagerResult &failure, int written);
    QString ValidateEmailConfig();
    // The first typed value that the kiosk's files would not keep as typed, as the message that
    // refuses it; empty when they keep every value. Nothing is stored while there is one.
    QString ValueWithBlankEnds() const;
    // False, with the reason, when a file of the folder is there but cannot be read or the
    // temporary files cannot take them; the temporary files are then as they were.
    bool CopyFilesFromFolder(const QString &folder, QString &error);
    // False, with the reason, when the folder cannot be made or a file not copied whole; the
    // folder's files are then as they were.
    bool CopyFilesToFolder(const QString &folder, QString &error);

    std::shared_ptr<Kestrova::TCommsAPI> Comms() const;
    QString KioskSerial() const;
    QString KioskFirmware() const;
    QString EmailsFolder() const;
    void ShowInformation(const QString &title, const QString &text);
    // For a download that failed: whose settings the page still shows; empty for a page that
    // was neither loaded nor filled in.
    QString ShownSettingsNote() const;

    std::unique_ptr<Ui::emailConfigForm> ui;
    std::array<TEmailDetailsForm *, MailCount> details{};
    std::array<std::unique_ptr<TKioskIniFile>, FileCount> files;
    QIntValidator *portValidator = nullptr;
    THostResolver resolveHost;
    // The host field as the SMTP account was last loaded into it: while it shows that, the
    // kiosk's "hostname" stays as held, and so does its "ip" when the name does not resolve here.
    QString loadedHost;
    // Where the temporary files lie, taken once so that the page empties the same files it made.
    QString setupFolder;
    QString sourceSerial;
    QString lastFolder;
    bool synced = false;
    // The fields were loaded from the temporary files (a download or a folder) at least once;
    // until then they hold the page's defaults, which an upload must not send unless the user
    // filled the page in.
    bool loaded = false;
    // The user changed a field since the page was built.
    bool filledIn = false;
    // The over-limit mail's limit in base units; the box shows it in the utility's unit. It is
    // taken from the box only when the user changed the box.
    TConcentration limit;
    bool limitEdited = false;
    bool showingLimit = false;
    // A log-mail period, time or format the page cannot show is shown as its default, never as
    // the previous file's; while its box still shows that default, the file keeps it as held.
    int unreadPeriodIndex = -1;
    int unreadFormatIndex = -1;
    bool timeUnread = false;
    QTime unreadTimeShown;

    Kestrova::TKioskContext kiosk;
};

} // namespace Kestrova::Utility
