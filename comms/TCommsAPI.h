#pragma once

#include "comms/TCommsManager.h"
#include "comms/TCommsManagerResult.h"

#include "records/TConfigItem.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QList>
#include <QString>

namespace Kestrova {

class TConfigItems;
class TDiagnostics;
class TMessageList;
class TPlatform;
class TSSConfig;
class TSampleSystemStatus;
class TStatus;
struct TSSConfigItem;

// The kiosk's requests, one blocking operation each: it builds the request text, sends it
// through the command manager and turns the reply into a record, or leaves it as a plain
// success or failure. A record is parsed only after a successful send; a reply that does not
// parse fails with the request's own text and keeps the kiosk's error text as delivered. An
// operation that checks its input fails with its own text and sends nothing. Every operation
// may be called from any thread and blocks it until the request has ended.
class TCommsAPI : public TCommsManager
{
    Q_OBJECT

public:
    explicit TCommsAPI(QObject *parent = nullptr);
    TCommsAPI(QObject *parent, int auxValue);

    // Status, diagnostics and platform.
    TCommsManagerResult GetStatus(TStatus &status);
    TCommsManagerResult GetDiagnostics(TDiagnostics &diagnostics);
    TCommsManagerResult GetPlatform(TPlatform &platform);
    void GetStatusAsync(TCommsManagerCompleteCallback callback);
    void GetDiagnosticsAsync(TCommsManagerCompleteCallback callback);
    void FileReadAsync(const QString &path, TCommsManagerCompleteCallback callback);

    // Device commands.
    TCommsManagerResult ClearErrors();
    TCommsManagerResult RestartDevice();
    // The arrow keys only (Qt::Key_Left to Qt::Key_Down); anything else fails with "Invalid key".
    TCommsManagerResult PressButton(int key, bool upperCase);
    TCommsManagerResult Calibrate();
    TCommsManagerResult TestSDCard();
    TCommsManagerResult TestPrinter();
    TCommsManagerResult ClearInternalLog();
    TCommsManagerResult ClearMirroredLog();
    TCommsManagerResult ClearSDCardLog();
    TCommsManagerResult ClearImages();

    // Configuration items, barometer, serial number and clock.
    TCommsManagerResult GetConfigItem(TConfigItem &item, quint32 index);
    TCommsManagerResult GetAllConfigItems(TConfigItems &items);
    // With merge, item 39 keeps the kiosk's bits outside what the effective access level may
    // change (read first; a failed read sends no write).
    TCommsManagerResult SetConfigItem(const TConfigItem &item, bool write, bool merge);
    TCommsManagerResult WriteConfig();
    // Sets each item in turn and then commits them; stops at the first failure, uncommitted.
    TCommsManagerResult WriteConfigItems(const QList<TConfigItem> &items);
    TCommsManagerResult SetBarometer(int value);
    TCommsManagerResult SetSerialNumber(const QString &serial);
    TCommsManagerResult SetDateTime(const QDateTime &dateTime, bool calibrate);
    TCommsManagerResult SetRTCCompensation(int value);

    // Messages.
    TCommsManagerResult ReadMessages(TMessageList &messages);
    TCommsManagerResult DefaultMessages();
    TCommsManagerResult WriteMessage(int number, const QString &text);
    // Messages 0 to 14 in turn; stops after the first failed write and returns its result.
    TCommsManagerResult WriteMessages(const TMessageList &messages);
    void ReadMessagesAsync(TCommsManagerCompleteCallback callback);
    void DefaultMessagesAsync(TCommsManagerCompleteCallback callback);
    void WriteMessageAsync(int number, const QString &text, TCommsManagerCompleteCallback callback);
    TCommsCommandLong MakeMessageWriteCommand(int number, const QString &text);

    // E-mail and custom data.
    TCommsManagerResult ReloadEmail();
    TCommsManagerResult DefaultEmail();
    TCommsManagerResult SendSampleOverLimitEmail();
    TCommsManagerResult SendSampleLogDownloadEmail();
    TCommsManagerResult SendSampleFormalTestEmail();
    TCommsManagerResult SendLastResultEmail();
    TCommsManagerResult CustomDataDefault();
    TCommsManagerResult CustomDataTestValid();
    TCommsManagerResult CustomDataTestError();

    // The sample-system module, through the kiosk.
    TCommsManagerResult GetSampleSystemStatus(TSampleSystemStatus &status);
    TCommsManagerResult GetSampleSystemConfigItems(TSSConfig &config);
    // The value is sent as given; clamping it is the caller's.
    TCommsManagerResult SetSampleSystemConfigItem(const TSSConfigItem &item);
    TCommsManagerResult DefaultSampleSystemConfig();
    TCommsManagerResult TakeSample();
    TCommsManagerResult EjectSample();

    // The drive prefix of the kiosk's SD card, to which callers append a backslash path.
    static QString SDCardRoot();

    // The level the kiosk granted at the last login, kNoGrantedAccessLevel before any; the login
    // stores it and a closed link forgets it.
    void SetGrantedAccessLevel(int level);
    int GrantedAccessLevel() const;
    // What the item-39 merge and any other gating go by (see EffectiveAccessLevel).
    int EffectiveAccessLevel() const;

private:
    void InitCatalogue();
    // Registers the records the connection manager's signals carry, once per process.
    static void RegisterRecordTypes();

    // Sends a request made of the text alone.
    TCommsManagerResult Send(const QString &text);
    TCommsManagerResult Send(const TCommsCommand &command);
    // Sends the command and, after a successful send, parses the reply with the parser; a
    // parser that returns false turns the result into a failure with the given text.
    template <typename TParser>
    TCommsManagerResult SendAndParse(const TCommsCommand &command, TParser parser, const QString &parseFailure);
    TCommsCommand SampleSystemCommand(int command);

    QAtomicInt grantedLevel;
};

template <typename TParser>
TCommsManagerResult TCommsAPI::SendAndParse(const TCommsCommand &command, TParser parser,
                                            const QString &parseFailure)
{
    TCommsManagerResult result = Send(command);
    if (result.Success() && !parser(result.Data()))
        result.SetResult(false, parseFailure);
    return result;
}

} // namespace Kestrova
