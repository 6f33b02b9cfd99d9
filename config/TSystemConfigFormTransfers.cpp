// The four transfers of the System page: kiosk read and write, configuration files.
#include "config/TSystemConfigForm.h"

#include "comms/TCommsAPI.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "config/registrycomms.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/sharedfunctions.h"
#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include "ui_TSystemConfigForm.h"

#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryFile>

namespace Kestrova::Utility {

namespace {

const char *const ConfigExtension = "qzf";
const char *const ServerGroup = "Server Config";
// The first kiosk firmware that keeps its server settings in a file.
const char *const ServerFileFirmware = "1.0805";

QString ConfigFilter()
{
    return QStringLiteral("Config Files (*.%1)").arg(QLatin1String(ConfigExtension));
}

QString ServerFilePath()
{
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\SRVCFG.TXT");
}

QString ItemKey(const TConfigItem &item)
{
    return QStringLiteral("item") + QString::number(item.Index());
}

QString ConfigsFolder()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->ConfigsPath() : QString();
}

void ShowInformation(QWidget *parent, const QString &title, const QString &text)
{
    ShowMessageBox(parent, QMessageBox::Information, title, text);
}

const QString ReadConfigAgain = SeeWhatItHolds(QStringLiteral("use Read Config from Unit"));

QString ItemNumbers(const QList<TConfigItem> &items)
{
    QStringList numbers;
    for (const TConfigItem &item : items)
        numbers << QString::number(item.Index());
    return (numbers.size() == 1 ? QStringLiteral("item ") : QStringLiteral("items "))
           + numbers.join(QStringLiteral(", "));
}

// The items are set one by one and saved by one closing request: what of them the kiosk took
// before the write ended.
QString ItemWriteFailureText(const TCommsManagerResult &failure, const QList<TConfigItem> &list,
                             int itemsSet)
{
    TPartWrite steps;
    steps.check = ReadConfigAgain;
    if (itemsSet > 0)
        steps.written << ItemNumbers(list.mid(0, itemsSet)) + QStringLiteral(" (not saved)");
    if (itemsSet < list.size()) {
        steps.failed = QStringLiteral("config item %1").arg(list.at(itemsSet).Index());
        if (itemsSet + 1 < list.size())
            steps.unsent << ItemNumbers(list.mid(itemsSet + 1));
        steps.unsent << QStringLiteral("the save");
        steps.mix = QStringLiteral("The kiosk now runs with a mix of new and old values, none "
                                   "of them saved. Write Config to Unit again.");
    } else {
        steps.failed = QStringLiteral("the save of the items");
        steps.mix = failure.OutcomeUnknown()
                        ? QStringLiteral("The kiosk runs with the new values, which may not be "
                                         "saved. Write Config to Unit again.")
                        : QStringLiteral("The kiosk runs with the new values, none of them "
                                         "saved. Write Config to Unit again.");
    }
    return PartWriteFailureText(failure, steps);
}

// The server settings follow the items, which the kiosk has saved by then.
QString ServerFileFailureText(const TCommsManagerResult &failure)
{
    // The kiosk's own refusal of the file, the card's as a rule.
    if (failure.Outcome() == TCommsManagerResult::Refused && failure.PiecesAccepted() == 0)
        return QStringLiteral("Unable to write server config. Missing SD Card?");
    TPartWrite steps;
    steps.check = ReadConfigAgain;
    steps.failed = QStringLiteral("the server settings file");
    steps.written << QStringLiteral("the config items (saved)");
    steps.mix = failure.OutcomeUnknown() || failure.PiecesAccepted() > 0
                    ? QStringLiteral("The kiosk may hold its server settings file in part. "
                                     "Write Config to Unit again.")
                    : QStringLiteral("Write Config to Unit again to send the server settings.");
    return PartWriteFailureText(failure, steps);
}

// The option bits a file opened at this level gives the page: at the factory level the whole
// word; below it only the bits a write at that level sends, the others keep what the page held.
quint32 OptionBitsFromFile(quint32 level)
{
    return (level & kAccessFactory) ? 0xFFFFFFFFu : ConfigFlagsMaskForLevel(level);
}

} // namespace

TSystemConfigForm::~TSystemConfigForm()
{
    // The upload file keeps the last shared key sent; nothing needs it once the page is gone.
    QFile upload(UploadFilePath());
    if (!upload.fileName().isEmpty() && upload.exists())
        upload.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void TSystemConfigForm::SetComms(TKioskContext context)
{
    for (const QMetaObject::Connection &connection : qAsConst(levelConnections))
        disconnect(connection);
    levelConnections.clear();
    kiosk = std::move(context);
    if (kiosk.comms) {
        // A login grants a level; a closed link forgets it.
        levelConnections << connect(kiosk.comms.get(), &TCommsManager::Disconnected, this,
                                    &TSystemConfigForm::ApplyAccessLevel);
        if (const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager())
            levelConnections << connect(manager.get(), &TCommsConnectionManager::LoggedIn, this,
                                        &TSystemConfigForm::ApplyAccessLevel);
    }
    ApplyAccessLevel();
}

QList<TConfigItem> TSystemConfigForm::TransferList(int level) const
{
    return items.VisibleItems(quint32(level));
}

bool TSystemConfigForm::CheckBeforeTransfer(const QList<TConfigItem> &list)
{
    for (const TConfigItem &item : list) {
        if (!IsConfigValueInRange(item.Index(), item.UnsignedValue())) {
            ShowInformation(this, QStringLiteral("Config Error"),
                            QStringLiteral("Config item %1 holds %2, outside its range %3 to %4.")
                                .arg(item.Index())
                                .arg(item.UnsignedValue())
                                .arg(item.Minimum())
                                .arg(item.Maximum()));
            return false;
        }
    }
    if (!TServerConfig::IsSharedKeyLongEnough(server.SharedKey())) {
        ShowInformation(this, QStringLiteral("Config Error"),
                        QStringLiteral("The server shared key must have at least %1 characters.")
                            .arg(TServerConfig::MinSharedKeyLength));
        return false;
    }
    return true;
}

QString TSystemConfigForm::KioskSerial() const
{
    return kiosk.Status().Serial();
}

bool TSystemConfigForm::KioskHasServerFile() const
{
    return kiosk.diagnostics
           && VersionAtLeast(kiosk.Diagnostics().Firmware(), QLatin1String(ServerFileFirmware));
}

QString TSystemConfigForm::UploadFilePath() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->SetupPath() + QStringLiteral("/tempServerConfig.txt") : QString();
}

void TSystemConfigForm::ShowCommsError(const TCommsManagerResult &result)
{
    ShowInformation(this, QStringLiteral("Comms Error"), result.ErrorString());
}

// ----- kiosk -----

bool TSystemConfigForm::ReadServerFile()
{
    const TCommsManagerResult read = kiosk.comms->FileRead(ServerFilePath(), 0);
    if (!read.Success())
        return false;
    QTemporaryFile copy;
    if (!copy.open() || copy.write(read.Data()) != read.Data().size())
        return false;
    copy.close();
    server.Load(copy, QString());
    return true;
}

QByteArray TSystemConfigForm::ServerFileBytes()
{
    QFile upload(UploadFilePath());
    if (upload.fileName().isEmpty())
        return QByteArray();
    if (upload.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        // It holds the shared key.
        upload.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        upload.close();
    }
    if (!server.Save(upload, QString()) || !upload.open(QIODevice::ReadOnly))
        return QByteArray();
    return upload.readAll();
}

void TSystemConfigForm::ReadConfigClicked()
{
    qDebug("ReadConfigClicked()");
    emit CommsStarted();

    TConfigItems read;
    const TCommsManagerResult result
        = kiosk.comms ? kiosk.comms->GetAllConfigItems(read)
                      : TCommsManagerResult(false, QStringLiteral("Device not connected"));
    if (result.Success()) {
        server = TServerConfig();
        // Settings of a file that could not be read are nobody's: a write leaves the kiosk's
        // file alone unless the technician enters settings, and a save keeps none.
        const bool hasServerFile = KioskHasServerFile();
        serverSettingsKnown = hasServerFile && ReadServerFile();
        serverFileUnread = hasServerFile && !serverSettingsKnown;
        items = read;
        sourceSerial = KioskSerial();
        sourceFile.clear();
        UpdateConfigFields();
    } else {
        ShowCommsError(result);
    }
    emit CommsFinished();
}

void TSystemConfigForm::WriteConfigClicked()
{
    qDebug("WriteConfigClicked()");
    UpdateItemsFromForm();
    if (!Loaded()) {
        ShowInformation(this, QStringLiteral("Config Error"),
                        QStringLiteral("No valid Config has been loaded."));
        return;
    }
    // The fields open for editing are exactly those this level writes; a level that changed
    // since they were locked could leave an edit unsent.
    if (LinkAccessLevel() != accessLevel) {
        ApplyAccessLevel();
        ShowInformation(
            this, QStringLiteral("Config Error"),
            QStringLiteral("The access level has changed. Check the fields and write again."));
        return;
    }
    const QList<TConfigItem> list = TransferList(accessLevel);
    if (!CheckBeforeTransfer(list))
        return;
    emit CommsStarted();

    int itemsSet = 0;
    TCommsManagerResult result
        = kiosk.comms ? kiosk.comms->WriteConfigItems(list, &itemsSet)
                      : TCommsManagerResult(false, QStringLiteral("Device not connected"));
    QString failure;
    if (!result.Success())
        failure = ItemWriteFailureText(result, list, itemsSet);
    bool serverFileWritten = false;
    if (result.Success() && KioskHasServerFile() && serverSettingsKnown) {
        // Saved, the settings hold at least their six keys: an empty upload file was not
        // written.
        const QByteArray bytes = ServerFileBytes();
        if (bytes.isEmpty()) {
            result = TCommsManagerResult(false, QString());
            failure = QStringLiteral("Unable to write server config file ") + UploadFilePath();
        } else {
            result = kiosk.comms->FileWrite(ServerFilePath(), bytes, false);
            serverFileWritten = result.Success();
            if (!result.Success())
                failure = ServerFileFailureText(result);
        }
    }
    if (result.Success()) {
        sourceSerial = KioskSerial();
        sourceFile.clear();
        ui->lSource->setText(QStringLiteral("Config Uploaded to Kestrova ") + sourceSerial);
        // The kiosk's server file now holds what the page shows.
        if (serverFileWritten) {
            serverFileUnread = false;
            ui->lServerNotRead->hide();
        }
    } else {
        ShowInformation(this, QStringLiteral("Comms Error"), failure);
    }
    emit CommsFinished();
}

// ----- files -----

bool TSystemConfigForm::SaveItemsToFile(const QString &path)
{
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    for (const TConfigItem &item : TransferList(accessLevel))
        ini.setValue(ItemKey(item), item.UnsignedValue());
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool TSystemConfigForm::LoadItemsFromFile(const QString &path)
{
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    QList<TConfigItem> list = TransferList(accessLevel);
    for (TConfigItem &item : list) {
        const QString key = ItemKey(item);
        bool ok = false;
        const quint32 value = ini.value(key, QStringLiteral("0")).toString().toUInt(&ok, 10);
        // A value the item cannot take reads as a missing key: the page then shows nothing of
        // the kiosk it showed before.
        if (ini.contains(key) && IsConfigValueInRange(item.Index(), ok ? value : 0))
            item.SetValue(ok ? value : 0);
        else
            item.SetValue(item.DefaultValue());
        if (item.Index() == ItemOptions) {
            const quint32 taken = OptionBitsFromFile(quint32(accessLevel));
            item.SetRawValue((items.Value(ItemOptions) & ~taken) | (item.UnsignedValue() & taken));
        }
    }
    items.ApplyList(list);
    return true;
}

void TSystemConfigForm::SaveConfigFileClicked()
{
    UpdateItemsFromForm();
    if (!CheckBeforeTransfer(TransferList(accessLevel)))
        return;

    const QString folder = ConfigsFolder();
    QString proposal = folder + QLatin1Char('/');
    if (IsFileSerial(sourceSerial))
        proposal = folder + QLatin1Char('/') + sourceSerial + QStringLiteral("_Config.")
                   + QLatin1String(ConfigExtension);
    else if (!sourceFile.isEmpty())
        proposal = sourceFile;
    const QString path
        = ChooseSaveFileName(this, QStringLiteral("Save Config File"), proposal, ConfigFilter());
    if (path.isEmpty())
        return;

    if (!SaveItemsToFile(path)) {
        ShowInformation(this, QStringLiteral("Error"),
                        QStringLiteral("Unable to write config file ") + path);
        return;
    }
    if (serverSettingsKnown) {
        if (!server.Save(QFile(path), QLatin1String(ServerGroup))) {
            ShowInformation(this, QStringLiteral("Error"),
                            QStringLiteral("Unable to write config file ") + path);
            return;
        }
    } else {
        // Opening a file without them keeps the page's; a group left from an earlier save
        // would give settings nobody read.
        QSettings ini(path, QSettings::IniFormat);
        ini.remove(QLatin1String(ServerGroup));
        ini.sync();
    }
    ui->lSource->setText(path);
}

void TSystemConfigForm::OpenConfigFileClicked()
{
    const QString proposal = sourceFile.isEmpty() ? ConfigsFolder() + QLatin1Char('/') : sourceFile;
    const QString path
        = ChooseOpenFileName(this, QStringLiteral("Open Config File"), proposal, ConfigFilter());
    if (path.isEmpty())
        return;

    if (!LoadItemsFromFile(path)) {
        ShowInformation(this, QStringLiteral("Error"),
                        QStringLiteral("Unable to read config file ") + path);
        return;
    }
    sourceSerial.clear();
    sourceFile = path;
    // A file saved before the server settings existed, or written by hand, has none: the
    // page's stay as they were.
    if (QSettings(path, QSettings::IniFormat).childGroups().contains(QLatin1String(ServerGroup))) {
        // From the defaults: a value the file holds but the record cannot take (an empty host,
        // a key too long) must not leave the kiosk's shown before, its shared key above all.
        server = TServerConfig();
        server.Load(QFile(path), QLatin1String(ServerGroup));
        serverSettingsKnown = true;
        serverFileUnread = false;
    }
    UpdateConfigFields();
}

} // namespace Kestrova::Utility
