/*
 * Keeps the program's settings in an INI file and hands them out as typed values. The constructor
 * prepares the file, fills in defaults, creates the folders and then loads fonts and style sheet;
 * the last two steps read keys that the defaults step has written. Getters read through Value or
 * Text, and simple setters go through SetValue, which ends in Commit. Write results land in
 * NoteWrite, from where WriteError repeats the last failure. The password takes a detour through
 * TProtectedValue. One lock, access, guards the QSettings object, the cached style sheet and the
 * last error.
 */
#include "foundation/TKVUSettings.h"

#include "foundation/TProtectedValue.h"
#include "foundation/chunkcipher.h"
#include "foundation/filesandhosts.h"
#include "foundation/privatefiles.h"
#include "foundation/settingswrite.h"
#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtDebug>

namespace Kestrova {

namespace {

// The text before the slash is the section in the INI file. A saved value is found only under its
// exact key, so renaming one makes the value look missing.
const QString KeySetup = QStringLiteral("paths/setup");
const QString KeyUser = QStringLiteral("paths/user");
const QString KeyLogs = QStringLiteral("paths/logs");
const QString KeyMessages = QStringLiteral("paths/messages");
const QString KeyConfigs = QStringLiteral("paths/configs");
const QString KeyFirmware = QStringLiteral("paths/firmware");
const QString KeyUserLists = QStringLiteral("paths/userLists");
const QString KeyEmails = QStringLiteral("paths/emails");
const QString KeyConnection = QStringLiteral("comms/connection");
const QString KeyAutoConnect = QStringLiteral("comms/autoConnect");
const QString KeyAccessLevel = QStringLiteral("comms/accessLevel");
const QString KeySerialPort = QStringLiteral("comms/serialPort");
const QString KeyIPAddresses = QStringLiteral("comms/IPAddresses");
const QString KeyLoginFactoryOffset = QStringLiteral("comms/loginFactoryOffset");
const QString KeyLoginFactoryMultiplier = QStringLiteral("comms/loginFactoryMultiplier");
const QString KeyLoginFactoryMask = QStringLiteral("comms/loginFactoryMask");
const QString KeyLoginPinOffset = QStringLiteral("comms/loginPinOffset");
const QString KeyLoginKeyOffset = QStringLiteral("comms/loginKeyOffset");
const QString KeyLinkKeyPhrase = QStringLiteral("comms/linkKeyPhrase");
const QString KeySharedKeyPhrase = QStringLiteral("comms/sharedKeyPhrase");
const QString KeyStyleSheet = QStringLiteral("GUI/stylesheet");
const QString KeyOnScreenKeyboard = QStringLiteral("GUI/onScreenKeyboard");
const QString KeyGeometry = QStringLiteral("GUI/geometry");
const QString KeyLogFilter = QStringLiteral("logs/filter");
const QString KeyClearSDAndInternal = QStringLiteral("logs/clearSDAndInternal");
const QString KeySyncImages = QStringLiteral("logs/syncImages");
const QString KeyPassword = QStringLiteral("misc/password");
const QString KeyUnitsOfMeasure = QStringLiteral("misc/unitsOfMeasure");
const QString KeyAutoLogFolderDate = QStringLiteral("misc/autoLogFolderDate");
const QString KeyUserListEncryption = QStringLiteral("misc/UserListEncryption");
const QString KeyDatabaseEnabled = QStringLiteral("misc/dbEnabled");
const QString KeyDefaultEmailSender = QStringLiteral("misc/defaultEmailSender");
const QString KeyMFCAdapterSerials = QStringLiteral("misc/mfcAdapterSerials");
const QString KeyMFCLibraryFolder = QStringLiteral("misc/mfcLibraryFolder");
const QString KeyUncheckedFirmwareImages = QStringLiteral("misc/uncheckedFirmwareImages");
// This and the next name are a group and an array, not single keys; a record's fields lie below
// them, as in db/type.
const QString GroupDatabase = QStringLiteral("db");
const QString ArrayDatabaseList = QStringLiteral("dbList");
const QString KeyOdbcDriver = QStringLiteral("odbc/driver");

const int DefaultPassword = 46813;
const int DefaultUnitsOfMeasure = 10; // "g/210L"
const QString DefaultRelaySender = QStringLiteral("noreply@kestrova.com");

const char *const FontResources[] = {
    ":/resources/Switzerland Condensed Bold.ttf", ":/resources/arial.ttf",
    ":/resources/arialbd.ttf", ":/resources/cmunss.ttf", ":/resources/texgyrepagella-regular.otf"};

// A resource that cannot be opened gives empty text, so a missing style sheet does not stop the
// start.
QString ReadResourceText(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The settings file, made readable by its owner only before anything is written to it: every
// later write replaces it by a file of the same mode.
QString PrivateSettingsFile(const QString &iniFile)
{
    if (!QFileInfo::exists(iniFile)) {
        // The folder must exist before a file can be created in it, and on a first start it may
        // not.
        QDir().mkpath(QFileInfo(iniFile).absolutePath());
        static_cast<void>(CreatePrivateFile(iniFile));
    }
    return iniFile;
}

} // namespace

// PrivateSettingsFile runs while the base class is being initialised, so the file is there before
// QSettings opens it. The order of the three calls matters: CreatePaths and LoadFontsAndStyleSheet
// read keys that InitialiseDefaults stores. Virtual functions called on the way, such as
// SetDatabase, run this class's versions even when a derived object is being built.
TKVUSettings::TKVUSettings(const QString &iniFile, const QString &setupPath,
                           const QString &userPath)
    : QSettings(PrivateSettingsFile(iniFile), QSettings::IniFormat),
      setupPath(setupPath),
      userPath(userPath)
{
    InitialiseDefaults();
    CreatePaths();
    LoadFontsAndStyleSheet();
}

// The location depends on the application and organisation names, so these must be set before the
// standard paths are asked for.
QString TKVUSettings::StandardIniFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/KestrovaUtility.ini");
}

QString TKVUSettings::StandardSetupPath()
{
    // The closing slash is needed: InitialiseDefaults appends the database's file name directly to
    // the setup path.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QLatin1Char('/');
}

QString TKVUSettings::StandardUserPath()
{
    // No closing slash here, as the default subfolders bring their own in front, such as "/Logs".
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Kestrova Utility");
}

bool TKVUSettings::event(QEvent *event)
{
    // QSettings writes pending changes from its event handler; the lock keeps that delayed write
    // from running while another thread uses the object.
    const Lock lock(access);
    return QSettings::event(event);
}

QVariant TKVUSettings::Value(const QString &key, const QVariant &fallback) const
{
    // One QSettings object must not be used by two threads at once, so even a read takes the lock.
    const Lock lock(access);
    return value(key, fallback);
}

bool TKVUSettings::SetValue(const QString &key, const QVariant &value)
{
    // Held over both steps, so no other thread's write comes between them. Commit and NoteWrite
    // lock access again on the same thread, which therefore has to be a recursive mutex.
    const Lock lock(access);
    setValue(key, value);
    return Commit();
}

bool TKVUSettings::Commit()
{
    const Lock lock(access);
    QString error;
    const bool written = CommitSettings(*this, &error);
    // Successes are noted too, as they clear the error left by an earlier failure.
    NoteWrite(written, error);
    return written;
}

void TKVUSettings::NoteWrite(bool written, const QString &error)
{
    const Lock lock(access);
    // Logged once, not at every later write that fails the same way.
    if (!written && error != writeError)
        qWarning().noquote() << error;
    // Set after the comparison above. Two failures with the same text log one line; a success in
    // between empties writeError, so the same failure is then logged again.
    writeError = written ? QString() : error;
}

QString TKVUSettings::WriteError() const
{
    const Lock lock(access);
    return writeError;
}

// A hand-written INI value with an unquoted comma reads as a list of texts; its text is the
// list joined again, not the empty text that QVariant would give.
QString TKVUSettings::Text(const QString &key) const
{
    // A line such as key=a,b arrives as the list "a" and "b" and leaves as "a,b". A missing key
    // gives empty text.
    const QVariant stored = Value(key);
    if (stored.userType() == QMetaType::QStringList)
        return stored.toStringList().join(QLatin1Char(','));
    return stored.toString();
}

// Without a key the value is not written at all: never in clear, and what was stored stays.
bool TKVUSettings::WriteProtected(const QString &key, const QString &plain, QString *error)
{
    // Held to the end, so that the WriteError read below belongs to this write and not to one from
    // another thread.
    const Lock lock(access);
    QString stored;
    if (!TProtectedValue::ForSettings(*this).Protect(plain, stored, error))
        return false;
    if (SetValue(key, stored))
        return true;
    // Protect has succeeded at this point, so the reason must come from the write itself. The
    // caller may pass null for error when it needs no reason.
    if (error)
        *error = WriteError();
    return false;
}

void TKVUSettings::InitialiseDefaults()
{
    const Lock lock(access);
    // The setup and user paths are overwritten at every start: the constructor's arguments win
    // over what the file holds.
    setValue(KeySetup, setupPath);
    setValue(KeyUser, userPath);

    const QPair<QString, QString> folders[]
        = {{KeyLogs, QStringLiteral("/Logs")},           {KeyMessages, QStringLiteral("/Messages")},
           {KeyConfigs, QStringLiteral("/Configs")},     {KeyFirmware, QStringLiteral("/Firmware")},
           {KeyUserLists, QStringLiteral("/UserLists")}, {KeyEmails, QStringLiteral("/Emails")}};
    // Writing back value(key, default) keeps a stored entry and adds a missing one. With the user
    // path /home/docs, a missing log folder becomes /home/docs/Logs, while one the user has chosen
    // stays.
    for (const auto &folder : folders)
        setValue(folder.first, value(folder.first, userPath + folder.second));

    setValue(KeyConnection, value(KeyConnection, QStringLiteral("USB")));
    // The fallback serves only a missing key. The conversions also tidy what is stored: a number
    // that cannot be read becomes 0, not the default.
    setValue(KeyAutoConnect, value(KeyAutoConnect, true).toBool());
    setValue(KeyAccessLevel, value(KeyAccessLevel, 1).toInt());
    setValue(KeySerialPort, value(KeySerialPort, QStringLiteral("COM1")));
    setValue(KeyIPAddresses, value(KeyIPAddresses, DefaultDeviceAddress()));
    setValue(KeyStyleSheet, value(KeyStyleSheet, QStringLiteral("normal")));
    setValue(KeyLogFilter, value(KeyLogFilter, QStringLiteral("Tests")));
    setValue(KeyClearSDAndInternal, value(KeyClearSDAndInternal, true).toBool());
    setValue(KeySyncImages, value(KeySyncImages, 0).toInt());

    // A protected password stays as stored, even one that cannot be opened; a plain one (or
    // none) is written protected.
    const bool stored = contains(KeyPassword);
    if (!stored || !TProtectedValue::IsProtected(Text(KeyPassword))) {
        // A plain stored "1234" is read as 1234 and written back protected; the default is used
        // only when the key is absent. A failure here is logged and the start goes on.
        const int password = stored ? Text(KeyPassword).toInt() : DefaultPassword;
        QString reason;
        if (!WriteProtected(KeyPassword, QString::number(password), &reason))
            qWarning().noquote()
                << QStringLiteral("The device access password is left as it was: %1").arg(reason);
    }

    setValue(KeyUnitsOfMeasure, value(KeyUnitsOfMeasure, DefaultUnitsOfMeasure));
    setValue(KeyAutoLogFolderDate, value(KeyAutoLogFolderDate, false).toBool());
    setValue(KeyUserListEncryption, value(KeyUserListEncryption, true).toBool());
    setValue(KeyDatabaseEnabled, value(KeyDatabaseEnabled, true).toBool());
    setValue(KeyDefaultEmailSender, value(KeyDefaultEmailSender, DefaultRelaySender));
    setValue(KeyMFCAdapterSerials,
             value(KeyMFCAdapterSerials, QStringList{QStringLiteral("FT4R5U78A")}));
    setValue(KeyMFCLibraryFolder, value(KeyMFCLibraryFolder, QString()));

    const TLoginConstants login;
    setValue(KeyLoginFactoryOffset, value(KeyLoginFactoryOffset, login.factoryOffset).toInt());
    setValue(KeyLoginFactoryMultiplier,
             value(KeyLoginFactoryMultiplier, login.factoryMultiplier).toInt());
    setValue(KeyLoginFactoryMask, value(KeyLoginFactoryMask, login.factoryMask).toInt());
    setValue(KeyLoginPinOffset, value(KeyLoginPinOffset, login.pinOffset).toInt());
    setValue(KeyLoginKeyOffset, value(KeyLoginKeyOffset, login.keyOffset).toInt());
    setValue(KeyLinkKeyPhrase, value(KeyLinkKeyPhrase, DefaultLinkKeyPhrase()));
    setValue(KeySharedKeyPhrase, value(KeySharedKeyPhrase, DefaultSharedKeyPhrase()));

    // The type field stands for the whole record: when it is present, the stored connection is
    // left alone.
    if (!contains(GroupDatabase + QStringLiteral("/type"))) {
        TNVXSQLSettings record;
        record.SetType(TNVXSQLSettings::TypeSQLite);
        record.SetConnectionName(QStringLiteral("Utility Default"));
        // SetupPath reads the key stored at the top of this method, so that line must stay ahead
        // of this one.
        record.SetDatabaseName(SetupPath() + QStringLiteral("kvu.db"));
        SetDatabase(record);
    }

    // The array is opened only to learn its size. endArray must follow, or later keys would be
    // looked up inside the array.
    const int savedConnections = beginReadArray(ArrayDatabaseList);
    endArray();
    // An empty list starts with the current connection as its one entry, so the default record has
    // to be in place before this.
    if (savedConnections < 1)
        SetDatabaseList(TNVXSQLSettingsList({Database()}));

    setValue(KeyOdbcDriver, value(KeyOdbcDriver, QString::fromLatin1(DefaultOdbcDriver)));
    // The plain setValue calls above have not been committed one by one; this writes them together
    // and notes the result for WriteError.
    Commit();
}

void TKVUSettings::CreatePaths()
{
    // The user folder is not in the list; with the default settings it comes into being as the
    // parent of the others, since mkpath makes missing parents.
    for (const QString &key :
         {KeySetup, KeyLogs, KeyMessages, KeyConfigs, KeyFirmware, KeyUserLists, KeyEmails}) {
        const QString folder = Text(key);
        if (!folder.isEmpty())
            QDir().mkpath(folder);
    }
}

void TKVUSettings::LoadFontsAndStyleSheet()
{
    // Comes before the first use of a ":/" path below.
    InitResources();
    // Fonts need the GUI application; without one there is nothing to draw with them.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Fonts from an earlier call are dropped first, so that running this method again does not
        // register them twice.
        QFontDatabase::removeAllApplicationFonts();
        for (const char *font : FontResources)
            QFontDatabase::addApplicationFont(QString::fromUtf8(font));
    }
    QString sheet = ReadResourceText(QStringLiteral(":/resources/style.css"));
    // Appended after the common sheet, because of two equally specific rules the later one wins.
    if (TouchStyle())
        sheet += ReadResourceText(QStringLiteral(":/resources/styleTouch.css"));
    // The resources are read before the lock is taken, so other threads wait only for the
    // assignment.
    const Lock lock(access);
    styleSheet = sheet;
}

QString TKVUSettings::SetupPath() const
{
    return Text(KeySetup);
}

TUnitsOfMeasure TKVUSettings::UnitsOfMeasure() const
{
    // Only the low byte is used: a stored 266 gives 10. Text that is not a number gives 0.
    return TUnitsOfMeasure(uint8_t(Value(KeyUnitsOfMeasure).toInt() & 0xFF));
}

bool TKVUSettings::SetUnitsOfMeasure(TUnitsOfMeasure units)
{
    return SetValue(KeyUnitsOfMeasure, units.ToInt());
}

QStringList TKVUSettings::TimeZoneNames() const
{
    return {};
}

void TKVUSettings::NoOperation(const QVariant &) {}

TNVXSQLSettingsList TKVUSettings::DatabaseList()
{
    // Covers the whole read, so that a list being written by another thread is not seen half done.
    const Lock lock(access);
    return TNVXSQLSettingsList::FromSettings(*this, ArrayDatabaseList);
}

bool TKVUSettings::SetDatabaseList(const TNVXSQLSettingsList &list)
{
    const Lock lock(access);
    QString error;
    // WriteSettings reports its own success and reason, so these go straight to NoteWrite and
    // Commit is not called here.
    const bool written = TNVXSQLSettingsList::WriteSettings(list, *this, ArrayDatabaseList, &error);
    NoteWrite(written, error);
    return written;
}

TNVXSQLSettings TKVUSettings::Database()
{
    const Lock lock(access);
    return TNVXSQLSettings::FromSettings(*this, GroupDatabase);
}

bool TKVUSettings::SetDatabase(const TNVXSQLSettings &record)
{
    const Lock lock(access);
    QString error;
    const bool written = TNVXSQLSettings::WriteSettings(record, *this, GroupDatabase, &error);
    NoteWrite(written, error);
    return written;
}

QString TKVUSettings::StyleSheet() const
{
    const Lock lock(access);
    return styleSheet;
}

QString TKVUSettings::OdbcDriver()
{
    // A blank entry counts as none: text of spaces only is trimmed to nothing and the default
    // driver name is used.
    const QString driver = Text(KeyOdbcDriver).trimmed();
    return driver.isEmpty() ? TKVSettingsBase::OdbcDriver() : driver;
}

QString TKVUSettings::LogsPath() const
{
    return Text(KeyLogs);
}
QString TKVUSettings::MessagesPath() const
{
    return Text(KeyMessages);
}
QString TKVUSettings::ConfigsPath() const
{
    return Text(KeyConfigs);
}
QString TKVUSettings::FirmwarePath() const
{
    return Text(KeyFirmware);
}
QString TKVUSettings::UserListsPath() const
{
    return Text(KeyUserLists);
}
QString TKVUSettings::EmailsPath() const
{
    return Text(KeyEmails);
}

QString TKVUSettings::ConnectionMethod() const
{
    return Text(KeyConnection);
}
bool TKVUSettings::SetConnectionMethod(const QString &method)
{
    return SetValue(KeyConnection, method);
}
bool TKVUSettings::AutoConnect() const
{
    return Value(KeyAutoConnect).toBool();
}
int TKVUSettings::AccessLevel() const
{
    // The fallback 1 matters only if the key is gone, as InitialiseDefaults has stored one.
    return Value(KeyAccessLevel, 1).toInt();
}
QString TKVUSettings::SerialPort() const
{
    return Text(KeySerialPort);
}
bool TKVUSettings::SetSerialPort(const QString &port)
{
    return SetValue(KeySerialPort, port);
}

QStringList TKVUSettings::IPAddresses() const
{
    // Empty parts are kept, so entries hold their positions: "a,,b" gives three. Empty text gives
    // a list with one empty entry, not an empty list.
    return Text(KeyIPAddresses).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

bool TKVUSettings::SetIPAddresses(const QStringList &addresses)
{
    // Stored as one text, which IPAddresses splits at the commas again; an entry must therefore
    // not contain a comma itself.
    return SetValue(KeyIPAddresses, addresses.join(QLatin1Char(',')));
}

bool TKVUSettings::TouchStyle() const
{
    // The comparison is exact: any other text, "Touch" included, means the normal style.
    return Text(KeyStyleSheet) == QLatin1String("touch");
}

bool TKVUSettings::SetTouchStyle(bool touch)
{
    // Only the choice is saved. StyleSheet goes on returning the loaded sheet until
    // LoadFontsAndStyleSheet runs again.
    return SetValue(KeyStyleSheet, touch ? QStringLiteral("touch") : QStringLiteral("normal"));
}

bool TKVUSettings::OnScreenKeyboard() const
{
    // InitialiseDefaults stores nothing for this key, so false is the answer until it has been set
    // once.
    return Value(KeyOnScreenKeyboard).toBool();
}
bool TKVUSettings::SetOnScreenKeyboard(bool always)
{
    return SetValue(KeyOnScreenKeyboard, always);
}
QByteArray TKVUSettings::Geometry() const
{
    // Empty until a geometry has been saved, as this key gets no default either.
    return Value(KeyGeometry).toByteArray();
}
bool TKVUSettings::SetGeometry(const QByteArray &geometry)
{
    return SetValue(KeyGeometry, geometry);
}

QString TKVUSettings::LogFilter() const
{
    return Text(KeyLogFilter);
}
bool TKVUSettings::SetLogFilter(const QString &filter)
{
    return SetValue(KeyLogFilter, filter);
}
int TKVUSettings::SyncImages() const
{
    return Value(KeySyncImages).toInt();
}
bool TKVUSettings::SetSyncImages(int mode)
{
    return SetValue(KeySyncImages, mode);
}

bool TKVUSettings::Password(int &password, QString *error) const
{
    const Lock lock(access);
    // Cleared before anything can fail, so a caller that gets false finds 0 and not an older
    // number.
    password = 0;
    QString plain;
    QString reason;
    if (!TProtectedValue::ForSettings(*this).Unprotect(Text(KeyPassword), plain, &reason)) {
        if (error)
            *error = QStringLiteral("The device access password cannot be read: %1").arg(reason);
        return false;
    }
    password = plain.toInt();
    return true;
}

bool TKVUSettings::SetPassword(int password, QString *error)
{
    QString reason;
    // Protected or not saved at all: on failure the text is not stored in clear, and the reason is
    // passed on with a sentence in front.
    if (WriteProtected(KeyPassword, QString::number(password), &reason))
        return true;
    if (error)
        *error = QStringLiteral("The device access password cannot be saved: %1").arg(reason);
    return false;
}

bool TKVUSettings::AutoLogFolderDate() const
{
    return Value(KeyAutoLogFolderDate, false).toBool();
}
bool TKVUSettings::SetAutoLogFolderDate(bool byDate)
{
    return SetValue(KeyAutoLogFolderDate, byDate);
}
bool TKVUSettings::UserListEncryption() const
{
    return Value(KeyUserListEncryption).toBool();
}
bool TKVUSettings::SetUserListEncryption(bool encipher)
{
    return SetValue(KeyUserListEncryption, encipher);
}
bool TKVUSettings::DatabaseEnabled() const
{
    return Value(KeyDatabaseEnabled).toBool();
}
bool TKVUSettings::SetDatabaseEnabled(bool enabled)
{
    return SetValue(KeyDatabaseEnabled, enabled);
}

// Empty entries are dropped: they would accept every adapter without a serial number.
QStringList TKVUSettings::MFCAdapterSerials() const
{
    // An INI file does not tell a list of one from a plain text; toStringList turns such a text
    // back into a list with one entry.
    QStringList serials = Value(KeyMFCAdapterSerials).toStringList();
    serials.removeAll(QString());
    return serials;
}

QString TKVUSettings::MFCLibraryFolder() const
{
    return Text(KeyMFCLibraryFolder);
}

QStringList TKVUSettings::UncheckedFirmwareImages() const
{
    // Unlike IPAddresses, empty parts are skipped, so a missing key gives an empty list and not
    // one empty serial.
    return Text(KeyUncheckedFirmwareImages).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool TKVUSettings::SetUncheckedFirmwareImages(const QStringList &serials)
{
    const Lock lock(access);
    // An empty list removes the key instead of storing empty text. Both branches end in the same
    // Commit, under the one lock.
    if (serials.isEmpty())
        remove(KeyUncheckedFirmwareImages);
    else
        setValue(KeyUncheckedFirmwareImages, serials.join(QLatin1Char(',')));
    return Commit();
}

TLoginConstants TKVUSettings::LoginConstants() const
{
    // Keeps the low 16 bits, so each constant fits its field: 65537 becomes 1 and -1 becomes
    // 65535.
    auto word = [this](const QString &key) { return uint16_t(Value(key).toInt() & 0xFFFF); };
    TLoginConstants constants;
    constants.factoryOffset = word(KeyLoginFactoryOffset);
    constants.factoryMultiplier = word(KeyLoginFactoryMultiplier);
    constants.factoryMask = word(KeyLoginFactoryMask);
    constants.pinOffset = word(KeyLoginPinOffset);
    constants.keyOffset = word(KeyLoginKeyOffset);
    return constants;
}

QString TKVUSettings::DefaultEmailSender() const
{
    return Text(KeyDefaultEmailSender);
}

QString TKVUSettings::LinkKeyPhrase() const
{
    return Text(KeyLinkKeyPhrase);
}
QString TKVUSettings::SharedKeyPhrase() const
{
    return Text(KeySharedKeyPhrase);
}

} // namespace Kestrova
