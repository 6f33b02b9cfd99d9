/*
 * Fills an e-mail setup page from a set of kiosk files and stores the page back, working through
 * temporary copies of those files in the setup folder. UpdateFromTempFiles rereads the copies and
 * runs the Load methods; UpdateToTempFiles rereads them, runs the matching Save methods and writes
 * the result. Because the copies are reread first, keys the page does not touch keep the values
 * they have on disk. Loads note stored values the widgets cannot show, and saves use those notes
 * to leave such values alone. Edits clear the synced flag and usually raise filledIn.
 */
#include "config/TEmailConfigForm.h"

#include "ui_TEmailConfigForm.h"

#include "comms/TCommsAPI.h"
#include "comms/singletonregistry.h"
#include "config/TEmailDetailsForm.h"
#include "foundation/TKVUSettings.h"
#include "foundation/filesandhosts.h"
#include "foundation/guiutils.h"
#include "records/TKioskIniFile.h"
#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include <QDir>
#include <QFile>
#include <QIntValidator>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace Kestrova::Utility {

namespace {

// Position ties everything together: index 0 holds the SMTP server settings, 1 the over-limit
// mail, 2 the log mail and 3 the formal-test mail. The load and store methods use these numbers
// directly, so a reordering here must be followed there and in the table below.
const char *const KioskFileNames[TEmailConfigForm::FileCount]
    = {"EMAILCFG.TXT", "EMAILLMT.TXT", "EMAILLOG.TXT", "EMAILFML.TXT", "EMAILTST.TXT"};
const char *const TemporaryFileNames[TEmailConfigForm::FileCount]
    = {"tempEmailGlobal", "tempEmailOverLimit", "tempEmailDownloadLog", "tempEmailFormalTest",
       "tempEmailTest"};

// Log formats as stored, by index of the format box.
const char *const LogFormats[] = {"CSV", "Inline", "CSVInline"};

// The encryption index is also what SaveSmtpSettings writes under "security". Reordering the
// entries of the encryption box would therefore change both these presets and the meaning of files
// already stored.
struct TSmtpPreset
{
    const char *host;
    int port;
    int encryption; // index of the encryption box
};
const TSmtpPreset GmailPreset = {"smtp.gmail.com", 465, 1};
const TSmtpPreset OutlookPreset = {"smtp-mail.outlook.com", 587, 2};
const TSmtpPreset YahooPreset = {"smtp.mail.yahoo.com", 465, 1};

// Letter case of A to Z only.
QString AsciiLower(const QString &text)
{
    // Works on a copy, so the caller's string is untouched. The offset is 32: 'C' (67) becomes 'c'
    // (99), and "CSVInline" becomes "csvinline". Accented and other letters pass through
    // unchanged.
    QString lower = text;
    for (QChar &c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

} // namespace

// Builds the page in a fixed order: widgets and detail forms, then signals, then the limit's unit,
// then empty temporary files. The changes this causes can look like edits, so filledIn is cleared
// as the last step.
TEmailConfigForm::TEmailConfigForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::emailConfigForm>())
{
    ui->setupUi(this);

    // The order must agree with the OverLimitMail, LogMail and FormalTestMail indices, by which
    // the load and save methods pick their detail form. The samples table below follows the same
    // order.
    QWidget *pages[MailCount] = {ui->tOverLimitEmail, ui->tLogEmail, ui->tFormalTestEmail};
    for (int mail = 0; mail < MailCount; ++mail) {
        // Qt's parent chain owns the form, and adding it to the layout moves it under its page.
        // The details array only borrows the pointers, so nothing here deletes them.
        details[size_t(mail)] = new TEmailDetailsForm(ui->lSource, this);
        pages[mail]->layout()->addWidget(details[size_t(mail)]);
        connect(details[size_t(mail)], &TEmailDetailsForm::Changed, this,
                [this] { filledIn = true; });
    }

    // Typing is held to 0 to 65535. An empty field counts as incomplete rather than wrong, so it
    // can be cleared, and it is then stored as an empty port.
    portValidator = new QIntValidator(0, 65535, this);
    ui->lePort->setValidator(portValidator);

    void (TEmailConfigForm::*const samples[MailCount])()
        = {&TEmailConfigForm::SendSampleOverLimitEmailClicked,
           &TEmailConfigForm::SendSampleLogDownloadEmailClicked,
           &TEmailConfigForm::SendSampleFormalTestEmailClicked};
    for (int mail = 0; mail < MailCount; ++mail) {
        // The button belongs to the detail form's own layout and is found by object name. Renaming
        // it there makes this lookup return null, and the button then stays unconnected without
        // any message.
        if (auto *sample
            = details[size_t(mail)]->findChild<QPushButton *>(QStringLiteral("pbSendSampleEmail")))
            connect(sample, &QPushButton::clicked, this, samples[mail]);
    }

    ui->lSource->clear();
    // The frequency box got its first entry before any signal was connected, so the day field's
    // visibility and maximum have to be set by hand once.
    PeriodChanged(ui->cbLogDownloadFrequency->currentIndex());

    connect(ui->pbDownloadEmailConfig, &QPushButton::clicked, this,
            &TEmailConfigForm::DownloadClicked);
    connect(ui->pbUploadEmailConfig, &QPushButton::clicked, this, &TEmailConfigForm::UploadClicked);
    connect(ui->pbDefaultEmailConfig, &QPushButton::clicked, this,
            &TEmailConfigForm::DefaultEmailConfigsClicked);
    connect(ui->pbDownloadEmailLog, &QPushButton::clicked, this,
            &TEmailConfigForm::DownloadEmailLogClicked);
    connect(ui->pbOpenEmailConfig, &QPushButton::clicked, this,
            &TEmailConfigForm::OpenFilesClicked);
    connect(ui->pbSaveEmailConfig, &QPushButton::clicked, this,
            &TEmailConfigForm::SaveToFileClicked);
    connect(ui->cbLogDownloadFrequency, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TEmailConfigForm::PeriodChanged);

    // textEdited fires for typing only, so filling these fields with setText is not taken for an
    // edit. The check boxes, spin boxes and combo boxes below also report changes made by code,
    // which is why a load sets its label and flag last.
    for (QLineEdit *field : {ui->leHostname, ui->lePort, ui->leUserName, ui->lePassword})
        connect(field, &QLineEdit::textEdited, this, &TEmailConfigForm::EmailsEdited);
    for (QCheckBox *box : {ui->cbAuthenticate, ui->cbOverLimitEnabled, ui->cbLogDownloadEnabled,
                           ui->cbLogDownloadClear})
        connect(box, &QCheckBox::stateChanged, this, &TEmailConfigForm::EmailsEditedInt);
    connect(ui->sbOverLimitValue, &QDoubleSpinBox::textChanged, this,
            &TEmailConfigForm::EmailsEdited);
    connect(ui->sbLogDownloadDay, &QSpinBox::textChanged, this, &TEmailConfigForm::EmailsEdited);
    for (QComboBox *box : {ui->cbLogDownloadFrequency, ui->cbLogFormat, ui->cbSecurity})
        connect(box, &QComboBox::currentTextChanged, this, &TEmailConfigForm::EmailsEdited);
    connect(ui->teLogDownloadTime, &QTimeEdit::timeChanged, this,
            &TEmailConfigForm::EmailsEditedTime);
    connect(ui->sbOverLimitValue, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TEmailConfigForm::LimitValueChanged);

    synced = false;
    UnitsOfMeasureChanged();

    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Has to be known before ResetTempFiles, since TemporaryFilePath builds each path from it.
    // Without settings the standard folder is used, so the page still has a place for its copies.
    setupFolder = settings ? settings->SetupPath() : TKVUSettings::StandardSetupPath();
    ResetTempFiles();
    // Created after the reset, so each object starts from an emptied file and not from what an
    // earlier session left behind.
    for (int index = 0; index < FileCount; ++index)
        files[size_t(index)] = std::make_unique<TKioskIniFile>(TemporaryFilePath(index));

    ui->lDNSResult->clear();

    connect(ui->pConfigureGmail, &QPushButton::clicked, this,
            &TEmailConfigForm::ConfigureGmailClicked);
    connect(ui->pConfigureOutlook, &QPushButton::clicked, this,
            &TEmailConfigForm::ConfigureOutlookClicked);
    connect(ui->pConfigureYahoo, &QPushButton::clicked, this,
            &TEmailConfigForm::ConfigureYahooClicked);
    connect(ui->cbUseDefault, &QCheckBox::toggled, this, &TEmailConfigForm::UseDefaultToggled);
    // clicked comes from the user alone, while toggled also follows a setChecked in code. That
    // separates a real entry from a state that was loaded.
    connect(ui->cbUseDefault, &QCheckBox::clicked, this, [this] { filledIn = true; });
    ui->mainSettingsFrame->setEnabled(!ui->cbUseDefault->isChecked());
    // What the page set up by itself is no one's entry.
    filledIn = false;
}

TEmailConfigForm::~TEmailConfigForm()
{
    // The files hold the SMTP password; nothing needs them once the page is gone.
    for (auto &file : files)
        file.reset();
    // Empties the files and leaves them in place with a length of zero. The objects are released
    // first, so none is left holding the old contents.
    ResetTempFiles();
}

void TEmailConfigForm::SetComms(TKioskContext context)
{
    kiosk = std::move(context);
}

void TEmailConfigForm::SetHostResolver(THostResolver resolver)
{
    // An empty resolver is allowed and makes ResolveSmtpHost fall back to ResolveHostAddress.
    resolveHost = std::move(resolver);
}

QString TEmailConfigForm::KioskFileName(int index)
{
    // An index outside the table gives an empty name, so KioskFilePath then ends at the folder.
    // Index 0 gives the card's root followed by "\EMAILS\EMAILCFG.TXT".
    return index >= 0 && index < FileCount ? QLatin1String(KioskFileNames[index]) : QString();
}

QString TEmailConfigForm::KioskFilePath(int index)
{
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\EMAILS\\") + KioskFileName(index);
}

QString TEmailConfigForm::KioskLogPath()
{
    // Not to be confused with EMAILLOG.TXT at index 2, which holds the settings of the log mail.
    // This path is outside the indexed set, so loading and storing the page do not involve it.
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\EMAILS\\LOGEMAIL.TXT");
}

QString TEmailConfigForm::TemporaryFilePath(int index) const
{
    // The index is not checked here, so callers must stay within 0 to FileCount - 1.
    return QDir(setupFolder).filePath(QLatin1String(TemporaryFileNames[index]));
}

void TEmailConfigForm::ResetTempFiles()
{
    QStringList paths;
    for (int index = 0; index < FileCount; ++index)
        paths << TemporaryFilePath(index);
    // A write of them that a kill cut short leaves no new file of its own beside them.
    static_cast<void>(SettleFileSet(paths));
    // Creates a missing file and empties an existing one, then narrows access to the owner while
    // there is still nothing in it. A later WriteTempFiles carries that mode over, so the password
    // is not written to a file with wider access.
    for (int index = 0; index < FileCount; ++index) {
        QFile file(TemporaryFilePath(index));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

bool TEmailConfigForm::SyncTempFiles()
{
    bool read = true;
    // Reload stands on the left so that it runs for each file even after one has failed. With the
    // operands swapped, the first failure would leave the remaining files at their old contents.
    for (auto &file : files)
        read = file->Reload() && read;
    return read;
}

bool TEmailConfigForm::WriteTempFiles(const std::array<QByteArray, FileCount> &contents,
                                      QString &error)
{
    // Set before the attempt, so the text is there after a success too. Only the return value
    // tells whether the write worked.
    error = QStringLiteral("Error writing temporary file");
    QStringList paths;
    for (int index = 0; index < FileCount; ++index)
        paths << TemporaryFilePath(index);
    // Each new file takes the owner-only mode of the one it replaces.
    return WriteFileSet(paths, [&contents](int index, QFile &file) {
        const QByteArray &bytes = contents[size_t(index)];
        // A failed write returns -1 and a partial one a smaller count, and both fail the
        // comparison. Empty contents pass, as 0 equals 0.
        return file.write(bytes) == bytes.size();
    });
}

QString TEmailConfigForm::EmailsFolder() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Unlike the setup folder, this one has no standard fallback: without settings the result is
    // empty.
    return settings ? settings->EmailsPath() : QString();
}

// ----- loading and storing the tabs -----

bool TEmailConfigForm::UpdateToTempFiles()
{
    // A value the files would change is refused whole, before anything is written.
    if (!ValueWithBlankEnds().isEmpty())
        return false;
    // The fields go into the files as they are on disk now.
    bool whole = SyncTempFiles();
    // A failed reread does not stop the store. The fields still go into the file objects and are
    // saved, and the failure is carried to the caller in the result.
    SaveSmtpSettings(File(0));
    SaveOverLimitEmail(File(1));
    SaveLogEmail(File(2));
    SaveFormalTestEmail(File(3));
    // Runs after the three mail saves so that the default sender is the value that stands in
    // "from", whatever the detail forms stored there. Without settings, the sender is empty.
    if (ui->cbUseDefault->isChecked()) {
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        const QString sender = settings ? settings->DefaultEmailSender() : QString();
        for (int index = 1; index <= 3; ++index)
            File(index)->SetValue(QStringLiteral("from"), sender);
    }
    // Only the first UploadedFiles entries are written, not the whole set. Save comes first in the
    // expression so that one failure does not keep the later files from being written.
    for (int index = 0; index < UploadedFiles; ++index)
        whole = File(index)->Save() && whole;
    emit CommsFinished();
    return whole;
}

void TEmailConfigForm::UpdateFromTempFiles()
{
    // A file that cannot be read or written here is reported by the next store, which the
    // upload and the folder save run before they use the files.
    static_cast<void>(SyncTempFiles());
    // Loaded first because it sets the use-default box, which decides how the "from" values of the
    // three mails are treated next.
    LoadSmtpSettings(File(0), true);
    if (ui->cbUseDefault->isChecked()) {
        // UpdateToTempFiles puts the default sender into these files. It is taken out again before
        // the mails are loaded, so the sender fields do not show it as the kiosk's own.
        for (int index = 1; index <= 3; ++index) {
            File(index)->SetValue(QStringLiteral("from"), QString());
            static_cast<void>(File(index)->Save());
        }
    }
    LoadOverLimitEmail(File(1));
    LoadLogEmail(File(2));
    LoadFormalTestEmail(File(3));
    loaded = true;
    // These lines follow the loads on purpose: filling the boxes passes through EmailsEdited,
    // which marks the label and clears synced. Only data with a kiosk serial counts as synced;
    // otherwise the label names the folder.
    if (!sourceSerial.isEmpty()) {
        ui->lSource->setText(QStringLiteral("Email Configuration Downloaded from Kestrova ")
                             + sourceSerial);
        synced = true;
    } else {
        ui->lSource->setText(lastFolder);
    }
    emit CommsFinished();
}

void TEmailConfigForm::LoadSmtpSettings(const TKioskIniFile *settings, bool withDefault)
{
    // With withDefault false only the server fields are filled and the use-default box is left
    // alone. UseDefaultToggled depends on that when it calls back into this method.
    ui->leHostname->clear();
    ui->lePort->clear();
    ui->leUserName->clear();
    ui->lePassword->clear();
    const QString host = settings->Value(QStringLiteral("hostname"));
    ui->leHostname->setText(host.isEmpty() ? settings->Value(QStringLiteral("ip")) : host);
    // Taken from the field and not from the file, so that anything the field itself changes in the
    // text is not later mistaken for an edit. It may be the "ip" value when the file has no host
    // name.
    loadedHost = ui->leHostname->text();
    ui->lePort->setText(settings->Value(QStringLiteral("port")));
    ui->leUserName->setText(settings->Value(QStringLiteral("username")));
    ui->lePassword->setText(settings->Value(QStringLiteral("password")));
    ui->cbAuthenticate->setChecked(settings->BoolValue(QStringLiteral("authenticate"), false));
    // A number outside the list leaves the box without a selection, index -1. SaveSmtpSettings
    // sees that and keeps the stored number.
    ui->cbSecurity->setCurrentIndex(settings->IntValue(QStringLiteral("security"), 0));
    if (withDefault) {
        {
            // Blocking the signal keeps a change of state from running UseDefaultToggled twice,
            // once by signal and once by the call below.
            const QSignalBlocker quiet(ui->cbUseDefault);
            ui->cbUseDefault->setChecked(settings->BoolValue(QStringLiteral("usedefault"), false));
        }
        // Runs also when the state did not change.
        UseDefaultToggled(ui->cbUseDefault->isChecked());
    }
}

void TEmailConfigForm::SaveSmtpSettings(TKioskIniFile *settings)
{
    // With the default server in use, only "usedefault" is written. The kiosk's own server
    // settings stay in the file, ready to come back when the box is cleared.
    if (!ui->cbUseDefault->isChecked()) {
        const QString host = ui->leHostname->text();
        const bool unedited = host == loadedHost;
        const QString heldIp = settings->Value(QStringLiteral("ip"));
        // A host shown from "ip" alone leaves "hostname" as empty as it was.
        settings->SetValue(QStringLiteral("hostname"),
                           unedited ? settings->Value(QStringLiteral("hostname")) : host);
        // The lookup is repeated at each store, even for an unedited host, so the stored address
        // follows a server that has moved.
        const QHostAddress address = ResolveSmtpHost(host);
        if (!address.isNull()) {
            settings->SetValue(QStringLiteral("ip"), address.toString());
        } else if (unedited && !heldIp.isEmpty()) {
            // A name this computer cannot resolve (an offline service laptop) keeps the address
            // the kiosk holds for it.
            settings->SetValue(QStringLiteral("ip"), heldIp);
            ui->lDNSResult->setText(QStringLiteral("Unable to resolve here, IP ") + heldIp
                                    + QStringLiteral(" kept"));
        } else {
            // An edited name without an address must not keep the old "ip", which belongs to the
            // previous host. The kiosk file then has the name alone.
            settings->SetValue(QStringLiteral("ip"), QString());
            ui->lDNSResult->setText(QStringLiteral("Unable to resolve, stored without an IP"));
        }
        settings->SetValue(QStringLiteral("port"), ui->lePort->text());
        settings->SetValue(QStringLiteral("username"), ui->leUserName->text());
        settings->SetValue(QStringLiteral("password"), ui->lePassword->text());
        settings->SetBool(QStringLiteral("authenticate"), ui->cbAuthenticate->isChecked());
        // An encryption the box does not offer stays as stored.
        if (ui->cbSecurity->currentIndex() >= 0)
            settings->SetInt(QStringLiteral("security"), ui->cbSecurity->currentIndex());
    }
    settings->SetBool(QStringLiteral("usedefault"), ui->cbUseDefault->isChecked());
}

QHostAddress TEmailConfigForm::ResolveSmtpHost(const QString &text)
{
    ui->lDNSResult->setText(QStringLiteral("Resolving Hostname..."));
    emit CommsStarted();
    // The lookup runs between the two signals and blocks until it has an answer. A null address
    // means failure, and callers may replace the label text set below with a more exact one.
    const QHostAddress address = resolveHost ? resolveHost(text) : ResolveHostAddress(text);
    emit CommsFinished();
    ui->lDNSResult->setText(address.isNull()
                                ? QStringLiteral("Unable to resolve")
                                : QStringLiteral("Resolved to IP ") + address.toString());
    return address;
}

void TEmailConfigForm::UseDefaultToggled(bool checked)
{
    // Clears the screen only and leaves the file as it is. Server values typed but not yet stored
    // are lost here; clearing the box later shows what the temporary file holds.
    if (checked) {
        ui->leHostname->clear();
        ui->lePort->clear();
        ui->leUserName->clear();
        ui->lePassword->clear();
        ui->mainSettingsFrame->setEnabled(false);
        for (TEmailDetailsForm *mail : details)
            mail->SetFromEnabled(false, true);
        return;
    }
    // As when the tabs are loaded: the next store reports a file it cannot use.
    static_cast<void>(SyncTempFiles());
    // Passing false matters: the file may still say "usedefault" is true, which would tick the box
    // the user has just cleared. It also ends the mutual calls between these two methods.
    LoadSmtpSettings(File(0), false);
    ui->mainSettingsFrame->setEnabled(true);
    for (TEmailDetailsForm *mail : details)
        mail->SetFromEnabled(true, false);
}

void TEmailConfigForm::ApplySmtpPreset(const QString &host, int port, int encryption)
{
    ui->leHostname->setText(host);
    ui->lePort->setText(QString::number(port));
    ui->cbSecurity->setCurrentIndex(encryption);
    // The presets leave user name and password alone, as these belong to the user's own account.
    ui->cbAuthenticate->setChecked(true);
}

void TEmailConfigForm::ConfigureGmailClicked()
{
    ApplySmtpPreset(QLatin1String(GmailPreset.host), GmailPreset.port, GmailPreset.encryption);
}

void TEmailConfigForm::ConfigureOutlookClicked()
{
    ApplySmtpPreset(QLatin1String(OutlookPreset.host), OutlookPreset.port,
                    OutlookPreset.encryption);
}

void TEmailConfigForm::ConfigureYahooClicked()
{
    ApplySmtpPreset(QLatin1String(YahooPreset.host), YahooPreset.port, YahooPreset.encryption);
}

// ----- the over-limit limit -----

void TEmailConfigForm::UnitsOfMeasureChanged()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const TUnitsOfMeasure unit = settings ? settings->UnitsOfMeasure() : TUnitsOfMeasure();
    limit.SetUnitOfMeasure(unit);
    const int decimals = unit.Decimals();
    // Setting decimals and range can round or clamp the shown value and so emit valueChanged. The
    // flag keeps LimitValueChanged from taking that for an entry and overwriting the exact limit.
    showingLimit = true;
    ui->sbOverLimitValue->setDecimals(decimals);
    // One step moves the last shown digit: 0.001 with three decimals, 1 with none.
    ui->sbOverLimitValue->setSingleStep(std::pow(10.0, -decimals));
    ui->sbOverLimitValue->setRange(ToUnit(ConfigItemMinimum(ItemMaxResult), unit.Get()),
                                   ToUnit(ConfigItemMaximum(ItemMaxResult), unit.Get()));
    showingLimit = false;
    ShowLimit();
}

void TEmailConfigForm::ShowLimit()
{
    showingLimit = true;
    // The box rounds to its decimals while limit keeps the full value. With two decimals, 12.346
    // shows as 12.35, yet 12.346 is still what a store starts from.
    ui->sbOverLimitValue->setValue(limit.Value());
    showingLimit = false;
}

void TEmailConfigForm::LimitValueChanged(double value)
{
    if (showingLimit)
        return;
    // What the user set, in base units; an untouched box keeps the limit it was given.
    limit.SetBaseValue(FromUnit(value, limit.Unit().Get()));
    limitEdited = true;
}

void TEmailConfigForm::LoadOverLimitEmail(const TKioskIniFile *settings)
{
    ui->cbOverLimitEnabled->setChecked(false);
    limit.SetBaseValue(0);
    ShowLimit();
    details[OverLimitMail]->LoadFromSettings(settings);
    ui->cbOverLimitEnabled->setChecked(settings->BoolValue(QStringLiteral("enabled"), false));
    // Held in base units whatever unit is on screen; ShowLimit converts it for display. A missing
    // key gives 0.
    limit.SetBaseValue(settings->DoubleValue(QStringLiteral("limit"), 0));
    limitEdited = false;
    ShowLimit();
    ui->cbOverLimitHTMLReport->setChecked(settings->BoolValue(QStringLiteral("htmlBody"), true));
}

void TEmailConfigForm::SaveOverLimitEmail(TKioskIniFile *settings)
{
    details[OverLimitMail]->SaveToSettings(settings);
    settings->SetBool(QStringLiteral("enabled"), ui->cbOverLimitEnabled->isChecked());
    // The file takes whole base units, cut toward zero: 149.9 is stored as 149. A positive limit
    // is thus not raised by rounding.
    settings->SetInt(QStringLiteral("limit"), qint64(std::trunc(limit.BaseValue())));
    settings->SetBool(QStringLiteral("htmlBody"), ui->cbOverLimitHTMLReport->isChecked());
}

// ----- the log and formal-test mails -----

void TEmailConfigForm::LoadLogEmail(const TKioskIniFile *settings)
{
    details[LogMail]->LoadFromSettings(settings);
    ui->cbLogDownloadEnabled->setChecked(settings->BoolValue(QStringLiteral("enabled"), false));
    ui->cbLogDownloadClear->setChecked(settings->BoolValue(QStringLiteral("clearLog"), false));
    const QString defaultPeriod = QStringLiteral("weekly");
    int period = ui->cbLogDownloadFrequency->findText(
        settings->Value(QStringLiteral("period"), defaultPeriod), Qt::MatchExactly);
    // A period the box does not offer, such as "fortnightly", is shown as "weekly". The
    // substitute's index is remembered below, and SaveLogEmail leaves the stored word alone while
    // the box stays there; -1 means the period was read.
    const bool periodUnread = period < 0;
    if (periodUnread)
        period = ui->cbLogDownloadFrequency->findText(defaultPeriod, Qt::MatchExactly);
    ui->cbLogDownloadFrequency->setCurrentIndex(period);
    unreadPeriodIndex = periodUnread ? period : -1;
    // Has to follow the period, whose change sets the day's maximum. Coming from "weekly", a
    // monthly day of 20 would otherwise be cut to 7.
    ui->sbLogDownloadDay->setValue(settings->IntValue(QStringLiteral("day"), 1));
    const QString defaultTime = QStringLiteral("1000");
    QTime time = QTime::fromString(settings->Value(QStringLiteral("timeOfDay"), defaultTime),
                                   QStringLiteral("hhmm"));
    // "1000" reads as 10:00, while "2575" is no time of day. In that case 10:00 is shown and
    // remembered, and the file keeps "2575" until another time is chosen.
    timeUnread = !time.isValid();
    if (timeUnread)
        time = QTime::fromString(defaultTime, QStringLiteral("hhmm"));
    ui->teLogDownloadTime->setTime(time);
    unreadTimeShown = time;
    ui->cbLogDownloadHTMLReport->setChecked(settings->BoolValue(QStringLiteral("htmlBody"), true));
    const QString format
        = AsciiLower(settings->Value(QStringLiteral("format"), QStringLiteral("CSV")));
    int formatIndex = -1;
    for (int index = 0; index < int(std::size(LogFormats)); ++index) {
        if (format == AsciiLower(QLatin1String(LogFormats[index])))
            formatIndex = index;
    }
    // "csvinline" selects index 2. An unknown format shows index 0 and notes it as a substitute,
    // so that a store does not replace the unknown word by "CSV" unasked.
    ui->cbLogFormat->setCurrentIndex(std::max(formatIndex, 0));
    unreadFormatIndex = formatIndex < 0 ? 0 : -1;
}

void TEmailConfigForm::SaveLogEmail(TKioskIniFile *settings)
{
    details[LogMail]->SaveToSettings(settings);
    settings->SetBool(QStringLiteral("enabled"), ui->cbLogDownloadEnabled->isChecked());
    settings->SetBool(QStringLiteral("clearLog"), ui->cbLogDownloadClear->isChecked());
    // Writes the shown period when the stored one was understood, or when the user has moved away
    // from the substitute.
    if (unreadPeriodIndex < 0 || ui->cbLogDownloadFrequency->currentIndex() != unreadPeriodIndex)
        settings->SetValue(QStringLiteral("period"), ui->cbLogDownloadFrequency->currentText());
    const int index = ui->cbLogFormat->currentIndex();
    const QString format = index >= 0 && index < int(std::size(LogFormats))
                               ? QString::fromLatin1(LogFormats[index])
                               : QString();
    // A format held in other letter case reads as the same one and stays as held.
    if ((unreadFormatIndex < 0 || index != unreadFormatIndex)
        && (!settings->Contains(QStringLiteral("format"))
            || AsciiLower(settings->Value(QStringLiteral("format"))) != AsciiLower(format)))
        settings->SetValue(QStringLiteral("format"), format);
    // Stored for each period, including those for which PeriodChanged hides the day box.
    settings->SetInt(QStringLiteral("day"), ui->sbLogDownloadDay->value());
    if (!timeUnread || ui->teLogDownloadTime->time() != unreadTimeShown)
        settings->SetValue(QStringLiteral("timeOfDay"),
                           ui->teLogDownloadTime->time().toString(QStringLiteral("hhmm")));
    settings->SetBool(QStringLiteral("htmlBody"), ui->cbLogDownloadHTMLReport->isChecked());
}

void TEmailConfigForm::PeriodChanged(int index)
{
    Q_UNUSED(index)
    const QString period = ui->cbLogDownloadFrequency->currentText();
    const bool weekly = period == QLatin1String("weekly");
    const bool monthly = period == QLatin1String("monthly");
    // Only weekly and monthly mails have a day, 1 to 7 or up to 28, a date found in every month.
    // Other periods hide the box and leave its maximum as it was.
    ui->lOnDay->setVisible(weekly || monthly);
    ui->sbLogDownloadDay->setVisible(weekly || monthly);
    if (weekly)
        ui->sbLogDownloadDay->setMaximum(7);
    else if (monthly)
        ui->sbLogDownloadDay->setMaximum(28);
}

void TEmailConfigForm::LoadFormalTestEmail(const TKioskIniFile *settings)
{
    ui->cbFormalEnabled->setChecked(false);
    ui->cbFormalSignature->setChecked(false);
    ui->cbFormalWitness->setChecked(false);
    details[FormalTestMail]->LoadFromSettings(settings);
    // A missing key reads as off for all three boxes.
    ui->cbFormalEnabled->setChecked(settings->BoolValue(QStringLiteral("enabled"), false));
    ui->cbFormalSignature->setChecked(settings->BoolValue(QStringLiteral("signatures"), false));
    ui->cbFormalWitness->setChecked(settings->BoolValue(QStringLiteral("witness"), false));
}

void TEmailConfigForm::SaveFormalTestEmail(TKioskIniFile *settings)
{
    // Like the other saves, this changes the file object in memory only. The values reach the disk
    // when UpdateToTempFiles calls Save.
    details[FormalTestMail]->SaveToSettings(settings);
    settings->SetBool(QStringLiteral("enabled"), ui->cbFormalEnabled->isChecked());
    settings->SetBool(QStringLiteral("signatures"), ui->cbFormalSignature->isChecked());
    settings->SetBool(QStringLiteral("witness"), ui->cbFormalWitness->isChecked());
}

// ----- the edited mark -----

void TEmailConfigForm::EmailsEdited(const QString &newValue)
{
    // The slots with a parameter exist to match the different signal types. The value is dropped,
    // since the edited state depends only on a change having happened.
    Q_UNUSED(newValue)
    EmailsEditedNoParameter();
}

void TEmailConfigForm::EmailsEditedNoParameter()
{
    ui->lSource->setText(AddEditedMark(ui->lSource->text()));
    synced = false;
    // The limit shown again in another unit is no entry.
    if (!showingLimit)
        filledIn = true;
}

void TEmailConfigForm::EmailsEditedInt(int newValue)
{
    Q_UNUSED(newValue)
    EmailsEditedNoParameter();
}

void TEmailConfigForm::EmailsEditedTime(const QTime &newValue)
{
    Q_UNUSED(newValue)
    EmailsEditedNoParameter();
}

} // namespace Kestrova::Utility
