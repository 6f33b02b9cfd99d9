#pragma once

#include "TKioskEmulator.h"

#include "foundation/loginanswer.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

// The state a kiosk keeps behind its requests, served through a TKioskEmulator: status and
// diagnostics, the 127 configuration items (set, then committed by "write"), barometer, serial
// number and clock, the 15 messages assembled from their start and append pieces, the e-mail
// and custom-data commands, and the sample-system module with its status, its 40 items and its
// take and eject commands. Installing it replaces the handlers of those CGIs. Every member is
// safe to call from any thread.
class TEmulatedKiosk
{
public:
    using TElements = QList<QPair<QString, QString>>;

    static constexpr int kConfigItems = 127;
    static constexpr int kMessages = 15;
    static constexpr int kSampleSystemItems = 40;

    explicit TEmulatedKiosk(TKioskEmulator &emulator);

    TEmulatedKiosk(const TEmulatedKiosk &) = delete;
    TEmulatedKiosk &operator=(const TEmulatedKiosk &) = delete;

    // Status and diagnostics: the elements of the reply, each "<name value="..."/>", in order.
    void SetStatusElements(const TElements &elements);
    void SetDiagnosticsElements(const TElements &elements);
    void SetPlatform(int type, int revision);
    // The serial in both records, the firmware in both, the newest and oldest log record in
    // the diagnostics.
    void SetSerial(const QString &serial);
    void SetFirmware(const QString &version);
    void SetLogPosition(int newest, int oldest);

    // Login: "login.cgi?getKey" answers the challenge (no "getKey" element when it is empty);
    // "login.cgi?factory" grants "factory" to the factory answer of it, "login.cgi?hashed"
    // grants the user's level name to the answer made with the user's PIN; any other answer
    // gets "none". The constants must be the utility's. As the kiosk does, a write of the user's
    // level's own password item (basic 9, distributor 10, service 88) becomes the user's PIN at
    // once.
    void SetLoginConstants(const Kestrova::TLoginConstants &constants);
    void SetChallenge(const QString &key);
    void SetUser(const QString &pin, const QString &levelName);

    // Keypad letters received, in order.
    QStringList ButtonsPressed() const;
    // "commands.cgi" (it also serves that CGI): the words accepted (output switches, whose state
    // the diagnostics then report, and hardware tests), in order; any other word is refused
    // with "Invalid Command".
    QStringList Commands() const;
    // "diagnostics.cgi?<word>" ("clearErrors", "Restart") is refused with this error text from
    // now on; an empty text accepts it again. The polls of "diagnostics.cgi" are not touched.
    void RefuseDiagnosticsCommand(const QString &word, const QString &errorText);

    // Configuration: the items as the kiosk runs with them and as last committed by "write".
    quint32 ConfigValue(int index) const;
    quint32 CommittedConfigValue(int index) const;
    void SetConfigValue(int index, quint32 value);
    // The kiosk refuses to set this item, with this error text.
    void RefuseConfigItem(int index, const QString &errorText);
    int WriteCount() const;
    int Barometer() const;
    QString SerialNumber() const;
    // The last "dateTime" write: its d and t numbers and whether it asked to calibrate.
    quint32 ClockDate() const;
    quint32 ClockTime() const;
    bool ClockCalibrated() const;
    int RtcCompensation() const;
    // The words after "config.cgi?" that ask for custom data ("cdDefault", ...), in order.
    QStringList CustomDataCommands() const;
    // What follows the success element in the answers to "cdTestValid" and "cdTestError" (as
    // a rule a "<result value=...>" element); nothing at first.
    void SetCustomDataTestReply(const QByteArray &inner);

    // Messages 0 to 14 as assembled from the writes.
    QString Message(int number) const;
    void SetMessage(int number, const QString &text);
    // The kiosk refuses every piece of this message, with this error text.
    void RefuseMessage(int number, const QString &errorText);
    // The e-mail words ("reload", "LMT", ...), in order.
    QStringList EmailCommands() const;

    // The sample-system module.
    void SetSampleSystemStatusElements(const TElements &elements);
    quint16 SampleSystemItem(int index) const;
    void SetSampleSystemItem(int index, quint16 value);
    // The "setCommand" codes received (2 take, 3 eject), in order.
    QList<int> SampleSystemCommands() const;

private:
    void InitConfig();
    void InitMessages();
    void InitSampleSystem();
    void Install(TKioskEmulator &emulator);

    TEmulatorAnswer ServeLogin(const TEmulatorRequest &request);
    TEmulatorAnswer ServeStatus(const TEmulatorRequest &request);
    TEmulatorAnswer ServeDiagnostics(const TEmulatorRequest &request);
    TEmulatorAnswer ServeConfig(const TEmulatorRequest &request);
    TEmulatorAnswer ServeMessages(const TEmulatorRequest &request);
    TEmulatorAnswer ServeEmail(const TEmulatorRequest &request);
    TEmulatorAnswer ServeSampleSystem(const TEmulatorRequest &request);
    TEmulatorAnswer ServeCommands(const TEmulatorRequest &request);
    // With the mutex held.
    TEmulatorAnswer ServeDiagnosticsCommand(const TEmulatorRequest &request, const QString &word);

    // Each element as "<name value=\"value\"/>", in order, the value as the kiosk writes it.
    static QByteArray Elements(const TElements &elements);
    // Sets the element's value, appending the element when the list has none of that name.
    static void SetElement(TElements &elements, const QString &name, const QString &value);

    mutable std::mutex mutex;
    // Told of every login it grants or refuses, for its rule of a login per connection.
    TKioskEmulator &emulator;

    TElements status;
    TElements diagnostics;
    Kestrova::TLoginConstants loginConstants;
    QString challenge = QStringLiteral("4321");
    QString userPin;
    QString userLevel = QStringLiteral("basic");
    int platformType = 1;
    int platformRevision = 0;
    QStringList buttons;
    QStringList commands;
    QHash<QString, QString> refusedDiagnosticsCommands;

    std::array<quint32, kConfigItems> config{};
    std::array<quint32, kConfigItems> committed{};
    QHash<int, QString> refused;
    int writes = 0;
    int barometer = 0;
    QString serial = QStringLiteral("00000000");
    quint32 clockDate = 0;
    quint32 clockTime = 0;
    bool clockCalibrated = false;
    int rtcCompensation = 0;
    QStringList customData;
    QByteArray customDataTestReply;

    std::array<QString, kMessages> messages;
    QHash<int, QString> refusedMessages;
    QStringList email;

    TElements sampleSystemStatus;
    std::array<quint16, kSampleSystemItems> sampleSystem{};
    QList<int> sampleSystemCommands;
};
