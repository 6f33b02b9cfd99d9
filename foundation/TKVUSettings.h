#pragma once

#include "foundation/TKVSettingsBase.h"
#include "foundation/loginanswer.h"

#include <QByteArray>
#include <QSettings>

#include <mutex>

namespace Kestrova {

// The utility's own settings in "KestrovaUtility.ini", one getter and one setter per key (not
// every key has both). At construction every key that has a start-up value is written back with
// its present value or its default, the working folders are created, the fonts are loaded and
// the style sheet is composed, so after the first start the file lists every key.
//
// One object serves every thread (the communication thread holds it too): each getter and
// setter runs whole under the object's lock, so no thread ever reads inside a group that
// another thread entered. The QSettings underneath is therefore reachable only through them.
class TKVUSettings : private QSettings, public TKVSettingsBase
{
public:
    TKVUSettings(const QString &iniFile, const QString &setupPath, const QString &userPath);

    // Where the program keeps its settings and documents: the per-user local application-data
    // folder holds the INI file and is the setup folder; the working folders lie under
    // "Kestrova Utility" in the documents folder.
    static QString StandardIniFile();
    static QString StandardSetupPath();
    static QString StandardUserPath();

    // Every setter writes its key to the file at once and answers false when it did not get
    // there; WriteError then says why, naming the file. QSettings keeps its first error: after
    // a write that failed, every later one answers false too.

    // TKVSettingsBase
    QString SetupPath() const override;
    TUnitsOfMeasure UnitsOfMeasure() const override;
    bool SetUnitsOfMeasure(TUnitsOfMeasure units) override;
    QStringList TimeZoneNames() const override;
    void NoOperation(const QVariant &argument) override;
    TNVXSQLSettingsList DatabaseList() override;
    bool SetDatabaseList(const TNVXSQLSettingsList &list) override;
    TNVXSQLSettings Database() override;
    bool SetDatabase(const TNVXSQLSettings &record) override;
    QString StyleSheet() const override;
    QString WriteError() const override;
    // odbc/driver; the default driver name when it is empty.
    QString OdbcDriver() override;

    QString LogsPath() const;
    QString MessagesPath() const;
    QString ConfigsPath() const;
    QString FirmwarePath() const;
    QString UserListsPath() const;
    QString EmailsPath() const;

    // "USB", "COM Port" or "Ethernet".
    QString ConnectionMethod() const;
    bool SetConnectionMethod(const QString &method);
    bool AutoConnect() const;
    // The access level a login asks for: 1 factory, 8 distributor, 64 service, 128 basic.
    int AccessLevel() const;
    QString SerialPort() const;
    bool SetSerialPort(const QString &port);
    // The remembered device addresses; empty entries are kept.
    QStringList IPAddresses() const;
    bool SetIPAddresses(const QStringList &addresses);

    bool TouchStyle() const;
    // Does not recompose the style sheet: call LoadFontsAndStyleSheet and apply StyleSheet.
    bool SetTouchStyle(bool touch);
    bool OnScreenKeyboard() const;
    bool SetOnScreenKeyboard(bool always);
    QByteArray Geometry() const;
    bool SetGeometry(const QByteArray &geometry);

    QString LogFilter() const;
    bool SetLogFilter(const QString &filter);
    // 0 always, 1 never, 2 ask.
    int SyncImages() const;
    bool SetSyncImages(int mode);

    // The device access password, kept protected in the file. False, with the reason, when the
    // stored value cannot be opened: there is then no password to offer a kiosk.
    [[nodiscard]] bool Password(int &password, QString *error = nullptr) const;
    // False, with the reason, when the password cannot be protected; the stored one then stays.
    bool SetPassword(int password, QString *error = nullptr);
    bool AutoLogFolderDate() const;
    bool SetAutoLogFolderDate(bool byDate);
    bool UserListEncryption() const;
    bool SetUserListEncryption(bool encipher);
    bool DatabaseEnabled() const;
    bool SetDatabaseEnabled(bool enabled);

    // The sender the kiosk's own mail relay sends as; written into the mails that use it.
    QString DefaultEmailSender() const;

    // The USB serial numbers of the serial adapters that may lead to the flow controller.
    QStringList MFCAdapterSerials() const;
    // The folder of the flow controller's driver libraries: an absolute path, or empty for
    // the program's own folder.
    QString MFCLibraryFolder() const;

    // The serials of the kiosks whose SD card may hold a firmware image that was never checked
    // and that their bootloader would install at a restart. Written to the file at once: the
    // image stays on the card whatever the program does meanwhile. No start-up value. False,
    // with WriteError, when the file could not take it.
    QStringList UncheckedFirmwareImages() const;
    bool SetUncheckedFirmwareImages(const QStringList &serials);

    // The kiosk's fixed shared values: the login constants and the two cipher key phrases.
    TLoginConstants LoginConstants() const;
    QString LinkKeyPhrase() const;
    QString SharedKeyPhrase() const;

    void InitialiseDefaults();
    void CreatePaths();
    void LoadFontsAndStyleSheet();

protected:
    // Changes are written to the file from the object's own thread; under the lock like the rest.
    bool event(QEvent *event) override;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    QVariant Value(const QString &key, const QVariant &fallback = QVariant()) const;
    bool SetValue(const QString &key, const QVariant &value);
    // Writes the pending changes to the file; false, with WriteError set, when they did not get
    // there.
    bool Commit();
    void NoteWrite(bool written, const QString &error);
    QString Text(const QString &key) const;
    bool WriteProtected(const QString &key, const QString &plain, QString *error);

    // Recursive: a getter may be called inside another that holds it.
    mutable std::recursive_mutex access;
    const QString setupPath;
    const QString userPath;
    QString styleSheet;
    QString writeError;
};

} // namespace Kestrova
