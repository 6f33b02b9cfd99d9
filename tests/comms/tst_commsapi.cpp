/*
 * Runs the kiosk command catalogue, TCommsAPI, against an emulated kiosk and compares what was
 * sent, what was parsed and which error text came back. Before a test, the fixture starts the
 * emulator, puts a model of the kiosk's state on it and opens a serial link; afterwards it takes
 * them down in reverse. Tests set values or refusals in the model, or script a single raw answer
 * on the emulator, then make a call and look at the recorded requests. Table-driven tests carry
 * the call itself in a column, so one body serves many commands.
 */
#include "comms/TCommsAPI.h"
#include "comms/accesslevel.h"
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TMessageList.h"
#include "records/TPlatform.h"
#include "records/TSSConfig.h"
#include "records/TSSConfigItem.h"
#include "records/TSampleSystemStatus.h"
#include "records/TStatus.h"
#include "records/configitemlimits.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <functional>
#include <future>
#include <memory>

using namespace Kestrova;

using TCall = std::function<TCommsManagerResult(TCommsAPI &)>;
// Qt Test keeps column values in QVariant, which needs this declaration before addColumn and
// QFETCH can carry a callable.
Q_DECLARE_METATYPE(TCall)

namespace {

// Builds a well-formed reply that reports success, followed by elements nested to the given depth.
// With depth 2 and status.cgi the body is <a><a></a></a> between the success element and the
// closing tag. A great depth gives a reply the link accepts but the record parser refuses.
QByteArray Nested(const QString &cgi, int depth)
{
    const QByteArray name = cgi.toLatin1();
    return "<" + name + "><success value=\"1\"/>" + QByteArray("<a>").repeated(depth)
           + QByteArray("</a>").repeated(depth) + "</" + name + ">";
}

// Reduces the recorded requests to their texts in order of arrival, so one list comparison checks
// content, order and number together.
QStringList Texts(const QList<TEmulatorRequest> &requests)
{
    QStringList texts;
    for (const TEmulatorRequest &request : requests)
        texts << request.text;
    return texts;
}

// The catalogue in a thread of its own, as the program runs it; the test's thread plays the GUI.
class CatalogueThread : public QThread
{
public:
    // A QThread must not be destroyed while it runs, so the loop is told to end and then waited
    // for. The catalogue dies inside run(), which makes the pointer from Start() invalid from here
    // on.
    ~CatalogueThread() override
    {
        quit();
        wait();
    }

    // Blocks until run() has built the catalogue, so the pointer is ready for use on return. A
    // promise gives out its future once, so call this once per object.
    TCommsAPI *Start()
    {
        start();
        return created.get_future().get();
    }

protected:
    // The catalogue is created here, not in the constructor, because a QObject belongs to the
    // thread that creates it. It is also destroyed here, after the event loop ends.
    void run() override
    {
        auto own = std::make_unique<TCommsAPI>();
        // A standard promise rather than a Qt one, so that the race checker sees the hand-over.
        created.set_value(own.get());
        // The event loop keeps the catalogue alive and lets this thread handle work queued to it
        // by callers elsewhere.
        exec();
    }

private:
    std::promise<TCommsAPI *> created;
};

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once per row.
// init() and cleanup() surround each row, so no row sees the requests or state left by another.
class TestCommsAPI : public QObject
{
    Q_OBJECT

private:
    // The model is built on the emulator and the catalogue talks to it, so the members are
    // declared in that order and destroyed in the opposite one.
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TCommsAPI> api;

    // Opens the link at the given access level. A link type other than Ethernet is treated as
    // serial. The open is not tried when the settings are refused, and false covers both failures.
    // It may be called again on a connected catalogue to move it to another link.
    bool Connect(int linkType, int accessLevel = 128)
    {
        TCommsManagerSettings settings(accessLevel, QString(), linkType);
        if (linkType == TCommsManagerSettings::LinkEthernet)
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        else
            settings.SetSerialPortName(kiosk->SerialPath());
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }

    // Starts from the current settings and changes the access level alone, so link type and port
    // stay as Connect() left them.
    bool SetLevel(int accessLevel)
    {
        TCommsManagerSettings settings = api->Settings();
        settings.SetAccessLevel(accessLevel);
        return api->SetConfig(settings);
    }

private slots:
    // A failed check here makes Qt Test skip the test body, so tests can rely on an open serial
    // link. They count requests from zero, so opening the link must leave none recorded.
    void init()
    {
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        api = std::make_unique<TCommsAPI>();
        QVERIFY(Connect(TCommsManagerSettings::LinkComPort));
    }

    // The catalogue goes first, while the other end of its link still exists; the model goes
    // before the emulator it was built on.
    void cleanup()
    {
        api.reset();
        state.reset();
        kiosk.reset();
    }

    // Qt looks up queued signal arguments by the type name as written, with or without the
    // namespace. Both spellings must therefore give the same id as the compile-time type; a name
    // that was not registered would give the unknown type instead.
    void registersTheRecordsForQueuedSignals()
    {
        // init() has already built one catalogue, so this one checks that registering the names a
        // second time does no harm.
        TCommsAPI second;
        QCOMPARE(QMetaType::type("TStatus"), qMetaTypeId<TStatus>());
        QCOMPARE(QMetaType::type("Kestrova::TStatus"), qMetaTypeId<TStatus>());
        QCOMPARE(QMetaType::type("TDiagnostics"), qMetaTypeId<TDiagnostics>());
        QCOMPARE(QMetaType::type("Kestrova::TDiagnostics"), qMetaTypeId<TDiagnostics>());
    }

    // Each row holds a call and the exact request text it must produce. Parameter order, padding
    // and the place of the write flag are all part of what is compared.
    void sendsEachRequestsExactText_data()
    {
        QTest::addColumn<TCall>("call");
        QTest::addColumn<QString>("text");

        const auto row = [](const char *name, TCall call, const char *text) {
            QTest::newRow(name) << call << QString::fromLatin1(text);
        };
        // These records are captured by value in mutable lambdas. The rows run after this function
        // has returned, so a reference to a local would dangle by then.
        TStatus status;
        TDiagnostics diagnostics;
        TPlatform platform;
        TConfigItems items;
        TConfigItem item;
        TMessageList messages;
        TSampleSystemStatus ssStatus;
        TSSConfig ssConfig;
        row(
            "status", [=](TCommsAPI &a) mutable { return a.GetStatus(status); }, "status.cgi?");
        row(
            "diagnostics", [=](TCommsAPI &a) mutable { return a.GetDiagnostics(diagnostics); },
            "diagnostics.cgi?");
        row(
            "platform", [=](TCommsAPI &a) mutable { return a.GetPlatform(platform); },
            "diagnostics.cgi?platform");
        row(
            "clear errors", [](TCommsAPI &a) { return a.ClearErrors(); },
            "diagnostics.cgi?clearErrors");
        row(
            "restart", [](TCommsAPI &a) { return a.RestartDevice(); }, "diagnostics.cgi?Restart");
        // Each arrow key maps to one letter, and shift turns it into the capital: right is e,
        // right with shift is E.
        row(
            "button left", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Left, false); },
            "diagnostics.cgi?button=c");
        row(
            "button up", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Up, false); },
            "diagnostics.cgi?button=u");
        row(
            "button right", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Right, false); },
            "diagnostics.cgi?button=e");
        row(
            "button right shifted", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Right, true); },
            "diagnostics.cgi?button=E");
        row(
            "button down shifted", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Down, true); },
            "diagnostics.cgi?button=D");
        row(
            "get item", [=](TCommsAPI &a) mutable { return a.GetConfigItem(item, 6); },
            "config.cgi?getItem=6");
        row(
            "get all items", [=](TCommsAPI &a) mutable { return a.GetAllConfigItems(items); },
            "config.cgi?getAllItems");
        // The second argument adds the write flag to the request; the third asks for a merge with
        // the kiosk's value. The merge concerns item 39, so item 6 still goes out as one request
        // with it set.
        row(
            "set item",
            [](TCommsAPI &a) { return a.SetConfigItem(TConfigItem(6, 3), false, true); },
            "config.cgi?setItem=6&value=3");
        row(
            "set item and write",
            [](TCommsAPI &a) { return a.SetConfigItem(TConfigItem(9, 99999), true, false); },
            "config.cgi?setItem=9&value=99999&write");
        // The value must be printed as unsigned: 0xFFFFFFFF has to appear as 4294967295, not as
        // -1.
        row(
            "set full-range item unsigned",
            [](TCommsAPI &a) { return a.SetConfigItem(TConfigItem(0, 0xFFFFFFFFu), false, false); },
            "config.cgi?setItem=0&value=4294967295");
        // With merging off, item 39 is sent as given, with no getItem=39 request ahead of it.
        row(
            "item 39 without merge",
            [](TCommsAPI &a) { return a.SetConfigItem(TConfigItem(39, 5), false, false); },
            "config.cgi?setItem=39&value=5");
        row(
            "write", [](TCommsAPI &a) { return a.WriteConfig(); }, "config.cgi?write");
        row(
            "barometer", [](TCommsAPI &a) { return a.SetBarometer(-15); },
            "config.cgi?barometer=-15&write");
        // Shorter serial numbers are filled with leading zeros to eight digits.
        row(
            "serial padded", [](TCommsAPI &a) { return a.SetSerialNumber(QStringLiteral("1234")); },
            "config.cgi?serial=00001234");
        // This is the upper limit; the next number, 100000000, is among the refused serials
        // further down.
        row(
            "serial highest",
            [](TCommsAPI &a) { return a.SetSerialNumber(QStringLiteral("99999999")); },
            "config.cgi?serial=99999999");
        // Date and time go out as decimal numbers whose hex digits read as the date and time. 15
        // March 2024 is 0x240315, which is 2360085, and 14:05:09 is 0x140509, which is 1312009.
        row(
            "clock",
            [](TCommsAPI &a) {
                return a.SetDateTime(QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9)), false);
            },
            "config.cgi?dateTime&d=2360085&t=1312009&write");
        // The calibration flag changes neither number and stands before the write flag.
        row(
            "clock calibrated",
            [](TCommsAPI &a) {
                return a.SetDateTime(QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9)), true);
            },
            "config.cgi?dateTime&d=2360085&t=1312009&dtCal&write");
        // The clock fields must be sent without conversion to another zone. At ten hours behind
        // UTC this moment is already 09:59:59 on 1 January 2032 in UTC, yet the request carries
        // 0x311231 and 0x235959.
        row(
            "clock fields as they stand",
            [](TCommsAPI &a) {
                return a.SetDateTime(
                    QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59), QTimeZone(-36000)), false);
            },
            "config.cgi?dateTime&d=3215921&t=2316633&write");
        row(
            "compensation", [](TCommsAPI &a) { return a.SetRTCCompensation(-7); },
            "config.cgi?dtCal30=-7&write");
        row(
            "calibrate", [](TCommsAPI &a) { return a.Calibrate(); }, "commands.cgi?calibrate");
        row(
            "test sd", [](TCommsAPI &a) { return a.TestSDCard(); }, "commands.cgi?testSD");
        row(
            "test printer", [](TCommsAPI &a) { return a.TestPrinter(); },
            "commands.cgi?testPrinter");
        row(
            "clear internal", [](TCommsAPI &a) { return a.ClearInternalLog(); },
            "log.cgi?clearInternal");
        row(
            "clear mirrored", [](TCommsAPI &a) { return a.ClearMirroredLog(); },
            "log.cgi?clearMirrored");
        row(
            "clear sd", [](TCommsAPI &a) { return a.ClearSDCardLog(); }, "log.cgi?clearSDCard");
        row(
            "clear images", [](TCommsAPI &a) { return a.ClearImages(); }, "camera.cgi?clearImages");
        row(
            "read messages", [=](TCommsAPI &a) mutable { return a.ReadMessages(messages); },
            "messages.cgi?readAll");
        row(
            "default messages", [](TCommsAPI &a) { return a.DefaultMessages(); },
            "messages.cgi?defaultAll");
        row(
            "reload email", [](TCommsAPI &a) { return a.ReloadEmail(); }, "email.cgi?reload");
        row(
            "default email", [](TCommsAPI &a) { return a.DefaultEmail(); }, "email.cgi?default");
        row(
            "over-limit email", [](TCommsAPI &a) { return a.SendSampleOverLimitEmail(); },
            "email.cgi?LMT");
        row(
            "log email", [](TCommsAPI &a) { return a.SendSampleLogDownloadEmail(); },
            "email.cgi?LOG");
        row(
            "formal email", [](TCommsAPI &a) { return a.SendSampleFormalTestEmail(); },
            "email.cgi?FML");
        row(
            "last result email", [](TCommsAPI &a) { return a.SendLastResultEmail(); },
            "email.cgi?lastResult");
        row(
            "custom data default", [](TCommsAPI &a) { return a.CustomDataDefault(); },
            "config.cgi?cdDefault");
        row(
            "custom data valid", [](TCommsAPI &a) { return a.CustomDataTestValid(); },
            "config.cgi?cdTestValid");
        row(
            "custom data error", [](TCommsAPI &a) { return a.CustomDataTestError(); },
            "config.cgi?cdTestError");
        row(
            "ss status", [=](TCommsAPI &a) mutable { return a.GetSampleSystemStatus(ssStatus); },
            "sampleSystem.cgi?status");
        row(
            "ss items",
            [=](TCommsAPI &a) mutable { return a.GetSampleSystemConfigItems(ssConfig); },
            "sampleSystem.cgi?getAllItems");
        row(
            "ss set item",
            [](TCommsAPI &a) { return a.SetSampleSystemConfigItem(TSSConfigItem(2, 500)); },
            "sampleSystem.cgi?setItem=2&value=500");
        // 65535 is the largest value 16 bits can hold; it must reach the kiosk as given, without
        // being limited to the item's range.
        row(
            "ss set item unclamped",
            [](TCommsAPI &a) { return a.SetSampleSystemConfigItem(TSSConfigItem(6, 65535)); },
            "sampleSystem.cgi?setItem=6&value=65535");
        row(
            "ss default", [](TCommsAPI &a) { return a.DefaultSampleSystemConfig(); },
            "sampleSystem.cgi?default");
        // Commands without data still send a size of 0 and one zero byte as 00.
        row(
            "take sample", [](TCommsAPI &a) { return a.TakeSample(); },
            "sampleSystem.cgi?setCommand=2&size=0&data=00");
        row(
            "eject sample", [](TCommsAPI &a) { return a.EjectSample(); },
            "sampleSystem.cgi?setCommand=3&size=0&data=00");
    }
    // Success is checked first so that a failure shows the call's error text. The list comparison
    // also proves that exactly one request was sent, and the raw bytes show that a serial request
    // is the text plus one newline.
    void sendsEachRequestsExactText()
    {
        QFETCH(TCall, call);
        QFETCH(QString, text);

        const TCommsManagerResult result = call(*api);
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(Texts(kiosk->Requests()), QStringList{text});
        QCOMPARE(kiosk->LastRequest().raw, text.toLatin1() + "\n");
    }

    // Rows with input the catalogue must refuse by itself, each with the error text it must give.
    void checksInputBeforeSending_data()
    {
        QTest::addColumn<TCall>("call");
        QTest::addColumn<QString>("error");

        const auto row = [](const char *name, TCall call, const char *error) {
            QTest::newRow(name) << call << QString::fromLatin1(error);
        };
        // The error text names the item as index and value, here 127 and 0.
        row(
            "invalid config item",
            [](TCommsAPI &a) { return a.SetConfigItem(TConfigItem(127), true, true); },
            "Invalid Config Item: 127 - 0");
        // An index of 200 is turned into the invalid item when the item is constructed, so the
        // message says 127, not 200.
        row(
            "invalid config item in a list",
            [](TCommsAPI &a) { return a.WriteConfigItems({TConfigItem(200)}); },
            "Invalid Config Item: 127 - 0");
        // One above the highest serial, a negative number, a stray letter and no digits at all.
        for (const char *serial : {"100000000", "-1", "12a4", ""}) {
            // The lambda copies a pointer, which stays good because string literals live as long
            // as the program.
            QTest::newRow(qPrintable(QStringLiteral("serial '%1'").arg(QLatin1String(serial))))
                << TCall([serial](TCommsAPI &a) {
                       return a.SetSerialNumber(QString::fromLatin1(serial));
                   })
                << QStringLiteral("Invalid serial number");
        }
        // The last second before 1970, so the limit itself is tested rather than a date far away
        // from it.
        row(
            "clock before 1970",
            [](TCommsAPI &a) {
                return a.SetDateTime(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59)), false);
            },
            "Date/Time is invalid");
        row(
            "clock null", [](TCommsAPI &a) { return a.SetDateTime(QDateTime(), true); },
            "Date/Time is invalid");
        row(
            "enter key", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Enter, false); },
            "Invalid key");
        // Qt numbers the arrow keys consecutively from left to down, so this row and the next one
        // try the values just outside both ends.
        row(
            "key below left", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Left - 1, false); },
            "Invalid key");
        row(
            "key above down", [](TCommsAPI &a) { return a.PressButton(Qt::Key_Down + 1, true); },
            "Invalid key");
        // Index and value are acceptable in themselves; the cleared flag alone must be enough for
        // a refusal, and the text still names both.
        row(
            "invalid ss item",
            [](TCommsAPI &a) {
                TSSConfigItem item(2, 500);
                item.valid = false;
                return a.SetSampleSystemConfigItem(item);
            },
            "Invalid SS Config Item: 2 - 500");
    }
    // The request count of zero is the point: a refusal that came from the kiosk would also fail
    // the call, but would leave a request behind.
    void checksInputBeforeSending()
    {
        QFETCH(TCall, call);
        QFETCH(QString, error);

        const TCommsManagerResult result = call(*api);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(kiosk->RequestCount(), 0);
    }

    // Sets known values in the model, reads them back through the catalogue and compares the
    // record fields, one kind of record after another.
    void parsesRepliesIntoRecords()
    {
        state->SetStatusElements(
            {{"Serial", "87654321"}, {"Firmware", "1.0805"}, {"CoinCount", "-4"}});
        TStatus status;
        QVERIFY(api->GetStatus(status).Success());
        QVERIFY(status.IsValid());
        QCOMPARE(status.Serial(), QStringLiteral("87654321"));
        QCOMPARE(status.Firmware(), QStringLiteral("1.0805"));

        state->SetDiagnosticsElements(
            {{"Serial", "87654321"}, {"LogRecord", "1523"}, {"LogOldest", "7"}});
        TDiagnostics diagnostics;
        QVERIFY(api->GetDiagnostics(diagnostics).Success());
        QVERIFY(diagnostics.IsValid());
        QCOMPARE(diagnostics.LogRecord(), 1523);
        QCOMPARE(diagnostics.OldestLogRecord(), 7);

        state->SetPlatform(4, 3);
        TPlatform platform;
        QVERIFY(api->GetPlatform(platform).Success());
        QVERIFY(platform.valid);
        QCOMPARE(platform.type, 4);
        QCOMPARE(platform.revision, 3);

        state->SetConfigValue(6, 3);
        state->SetConfigValue(39, 0x12345678);
        TConfigItems items;
        // The model's item 7 is left at its default, so the 500 put here must be gone after the
        // read. This proves that reading replaces old contents.
        items.SetValue(7, 500);
        QVERIFY(api->GetAllConfigItems(items).Success());
        QCOMPARE(items.Value(6), 3u);
        QCOMPARE(items.Value(39), 0x12345678u);
        QCOMPARE(items.Value(7), ConfigItemDefault(7));

        TConfigItem item;
        QVERIFY(api->GetConfigItem(item, 6).Success());
        QVERIFY(item.IsValid());
        QCOMPARE(item.Index(), 6u);
        QCOMPARE(item.UnsignedValue(), 3u);

        // The ampersand has to be escaped in the XML reply, so the text comes back intact only if
        // both ends treat it properly.
        state->SetMessage(0, QStringLiteral("Pass & go"));
        state->SetMessage(14, QStringLiteral("Scroll"));
        TMessageList messages;
        QVERIFY(api->ReadMessages(messages).Success());
        QCOMPARE(messages.Message(0), QStringLiteral("Pass & go"));
        QCOMPARE(messages.Message(14), QStringLiteral("Scroll"));

        TSampleSystemStatus ssStatus;
        QVERIFY(api->GetSampleSystemStatus(ssStatus).Success());
        QCOMPARE(ssStatus.Serial(), QStringLiteral("SS004217"));
        QCOMPARE(ssStatus.CurrentTemp(), 37.5);

        state->SetSampleSystemItem(6, 450);
        // Item 16 is set to 10 but must read as 32, while the 450 in item 6 comes through
        // unchanged. Callers can therefore see a value that differs from the one set in the kiosk.
        state->SetSampleSystemItem(16, 10);
        TSSConfig ssConfig;
        QVERIFY(api->GetSampleSystemConfigItems(ssConfig).Success());
        QVERIFY(ssConfig.IsValid());
        QCOMPARE(ssConfig.Value(6), quint16(450));
        QCOMPARE(ssConfig.Value(16), quint16(32));
    }

    // The index is sent as asked, but an answer for it has no place in the table. The call
    // succeeds all the same and overwrites the caller's item with index 127 and value 0, so
    // callers must check IsValid() as well as the result.
    void readsAnItemAboveTheTableAsTheInvalidItem()
    {
        // The answer holds items 200 and 3, so the test would also notice if the value 77 of an
        // unrelated item were picked up.
        kiosk->Script(TEmulatorStep().Answering(
            TEmulatorAnswer::Success(QStringLiteral("config.cgi"),
                                     R"(<item value="200">5</item><item value="3">77</item>)")));
        TConfigItem item(6);
        QVERIFY(api->GetConfigItem(item, 200).Success());
        QCOMPARE(kiosk->LastRequest().text, QStringLiteral("config.cgi?getItem=200"));
        QVERIFY(!item.IsValid());
        QCOMPARE(item.Index(), 127u);
        QCOMPARE(item.UnsignedValue(), 0u);
    }

    // Each reply reports success, so the link has no complaint and the failure must come from
    // parsing. Some rows nest elements 80 deep; the others send a success element and nothing
    // else.
    void failsWithItsOwnTextWhenTheReplyDoesNotParse_data()
    {
        QTest::addColumn<TCall>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");

        TStatus status;
        TDiagnostics diagnostics;
        TPlatform platform;
        TConfigItems items;
        TMessageList messages;
        TSampleSystemStatus ssStatus;
        TSSConfig ssConfig;
        const QByteArray ok = "<%1><success value=\"1\"/></%1>";
        // Works on a copy because replace() changes the array in place. Both markers are filled:
        // for config.cgi the result is <config.cgi><success value="1"/></config.cgi>.
        const auto empty = [&ok](const char *cgi) { return QByteArray(ok).replace("%1", cgi); };
        QTest::newRow("status") << TCall([=](TCommsAPI &a) mutable { return a.GetStatus(status); })
                                << Nested(QStringLiteral("status.cgi"), 80)
                                << QStringLiteral("Failed to parse status");
        QTest::newRow("diagnostics")
            << TCall([=](TCommsAPI &a) mutable { return a.GetDiagnostics(diagnostics); })
            << Nested(QStringLiteral("diagnostics.cgi"), 80)
            << QStringLiteral("Failed to parse diagnostics");
        QTest::newRow("platform") << TCall([=](TCommsAPI &a) mutable {
            return a.GetPlatform(platform);
        }) << Nested(QStringLiteral("diagnostics.cgi"), 80)
                                  << QStringLiteral("Failed to parse platform");
        QTest::newRow("all items")
            << TCall([=](TCommsAPI &a) mutable { return a.GetAllConfigItems(items); })
            << empty("config.cgi") << QStringLiteral("Failed to parse config items");
        // This row also requires the item to hold the default of item 6 after the failure. If it
        // does not, the lambda returns success, which the test body rejects.
        QTest::newRow("one item") << TCall([](TCommsAPI &a) {
            TConfigItem item(6);
            const TCommsManagerResult result = a.GetConfigItem(item, 6);
            return item.UnsignedValue() == ConfigItemDefault(6)
                       ? result
                       : TCommsManagerResult(true, QString());
        }) << empty("config.cgi") << QStringLiteral("Failed to parse config items");
        QTest::newRow("messages") << TCall([=](TCommsAPI &a) mutable {
            return a.ReadMessages(messages);
        }) << empty("messages.cgi")
                                  << QStringLiteral("Failed to parse messages");
        QTest::newRow("ss status")
            << TCall([=](TCommsAPI &a) mutable { return a.GetSampleSystemStatus(ssStatus); })
            << empty("sampleSystem.cgi") << QStringLiteral("Failed to parse Sample System Status");
        QTest::newRow("ss items") << TCall([=](TCommsAPI &a) mutable {
            return a.GetSampleSystemConfigItems(ssConfig);
        }) << empty("sampleSystem.cgi")
                                  << QStringLiteral("Failed to parse SS config items");
    }
    // An empty device error next to a filled error text shows that the message came from the
    // catalogue and not from the kiosk.
    void failsWithItsOwnTextWhenTheReplyDoesNotParse()
    {
        QFETCH(TCall, call);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);

        kiosk->Script(TEmulatorStep().Answering(TEmulatorAnswer::Xml(reply)));
        const TCommsManagerResult result = call(*api);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(result.DeviceErrorString(), QString());
    }

    // Rows that pass a record also check that the error left it alone. A changed record is
    // reported by returning success, which the test body treats as a failure.
    void returnsAKioskErrorUnchanged_data()
    {
        QTest::addColumn<TCall>("call");
        QTest::addColumn<QString>("cgi");

        // Comparing the JSON form before and after covers the fields it contains without naming
        // them one by one.
        QTest::newRow("status") << TCall([](TCommsAPI &a) {
            TStatus status(QStringLiteral("11112222"));
            const QJsonObject before = status.ToJson();
            const TCommsManagerResult result = a.GetStatus(status);
            return status.ToJson() == before ? result : TCommsManagerResult(true, QString());
        }) << QStringLiteral("status.cgi");
        QTest::newRow("all items") << TCall([](TCommsAPI &a) {
            TConfigItems items;
            items.SetValue(6, 3);
            const TCommsManagerResult result = a.GetAllConfigItems(items);
            return items.Value(6) == 3 ? result : TCommsManagerResult(true, QString());
        }) << QStringLiteral("config.cgi");
        QTest::newRow("ss items") << TCall([](TCommsAPI &a) {
            TSSConfig config;
            const TCommsManagerResult result = a.GetSampleSystemConfigItems(config);
            return config.IsValid() ? TCommsManagerResult(true, QString()) : result;
        }) << QStringLiteral("sampleSystem.cgi");
        QTest::newRow("take sample") << TCall([](TCommsAPI &a) { return a.TakeSample(); })
                                     << QStringLiteral("sampleSystem.cgi");
        QTest::newRow("last result email")
            << TCall([](TCommsAPI &a) { return a.SendLastResultEmail(); })
            << QStringLiteral("email.cgi");
        QTest::newRow("message write")
            << TCall([](TCommsAPI &a) { return a.WriteMessage(2, QStringLiteral("x")); })
            << QStringLiteral("messages.cgi");
    }
    // The kiosk's words must arrive in both error strings, and the single request shows that a
    // refused command is not repeated.
    void returnsAKioskErrorUnchanged()
    {
        QFETCH(TCall, call);
        QFETCH(QString, cgi);

        kiosk->Script(TEmulatorStep().Answering(
            TEmulatorAnswer::Failure(cgi, QStringLiteral("Printer offline"))));
        const TCommsManagerResult result = call(*api);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QStringLiteral("Printer offline"));
        QCOMPARE(result.DeviceErrorString(), QStringLiteral("Printer offline"));
        QCOMPARE(kiosk->RequestCount(), 1);
    }

    // The mask marks the bits of item 39 that a level may change. A lower number means more
    // access: going from 128 to 64 adds 0x02200200, and going to 1 adds 0x00000168 more. When a
    // level has been granted, the weaker of the two counts, so 1 and 128 give 128 in either order.
    void mergesItem39WithinTheEffectiveLevel_data()
    {
        QTest::addColumn<int>("settingsLevel");
        QTest::addColumn<int>("grantedLevel");
        QTest::addColumn<quint32>("mask");

        QTest::newRow("basic") << 128 << kNoGrantedAccessLevel << 0x19CFE097u;
        QTest::newRow("service") << 64 << kNoGrantedAccessLevel << 0x1BEFE297u;
        QTest::newRow("factory") << 1 << kNoGrantedAccessLevel << 0x1BEFE3FFu;
        QTest::newRow("factory asked, basic granted") << 1 << 128 << 0x19CFE097u;
        QTest::newRow("basic asked, factory granted") << 128 << 1 << 0x19CFE097u;
    }
    void mergesItem39WithinTheEffectiveLevel()
    {
        QFETCH(int, settingsLevel);
        QFETCH(int, grantedLevel);
        QFETCH(quint32, mask);

        QVERIFY(SetLevel(settingsLevel));
        api->SetGrantedAccessLevel(grantedLevel);
        // The two values are bitwise opposites, so each result bit shows which side it came from.
        // With the mask 0x19CFE097, 0xA4200520 is kept from the kiosk and 0x184A4012 comes from
        // the request, giving 0xBC6A4532.
        const quint32 kioskValue = 0xA5A5A5A5u;
        const quint32 requested = 0x5A5A5A5Au;
        state->SetConfigValue(39, kioskValue);

        QVERIFY(api->SetConfigItem(TConfigItem(39, requested), false, true).Success());
        const quint32 merged = (kioskValue & ~mask) | (requested & mask);
        // The read must come before the write, because the bits outside the mask have to be taken
        // from the kiosk's current value.
        QCOMPARE(Texts(kiosk->Requests()),
                 (QStringList{QStringLiteral("config.cgi?getItem=39"),
                              QStringLiteral("config.cgi?setItem=39&value=%1").arg(merged)}));
        QCOMPARE(state->ConfigValue(39), merged);
    }

    // A granted level belongs to one connection. While the link is open it limits the level from 1
    // to 128; closing the link drops it and the settings level counts again.
    void forgetsTheGrantedLevelWhenTheLinkCloses()
    {
        QVERIFY(SetLevel(1));
        api->SetGrantedAccessLevel(128);
        QCOMPARE(api->EffectiveAccessLevel(), 128);
        QVERIFY(api->CloseConnectionBlocking());
        QCOMPARE(api->GrantedAccessLevel(), kNoGrantedAccessLevel);
        QCOMPARE(api->EffectiveAccessLevel(), 1);
    }

    // Without the current value the protected bits are unknown, so writing anything would risk
    // changing them. The call must stop at the failed read and hand on its error.
    void sendsNoItem39WriteWhenItsReadFails()
    {
        kiosk->Script(TEmulatorStep().Answering(
            TEmulatorAnswer::Failure(QStringLiteral("config.cgi"), "Busy")));
        const TCommsManagerResult result = api->SetConfigItem(TConfigItem(39, 1), true, true);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QStringLiteral("Busy"));
        QCOMPARE(Texts(kiosk->Requests()), QStringList{QStringLiteral("config.cgi?getItem=39")});
    }

    // The items go out in list order, 6, 7, 2, without the write flag, and one write at the end
    // commits them together. That keeps a partly sent list from being stored.
    void writesConfigItemsThenCommitsThem()
    {
        const QList<TConfigItem> list{TConfigItem(6, 3), TConfigItem(7, 120), TConfigItem(2, 9)};
        QVERIFY(api->WriteConfigItems(list).Success());
        QCOMPARE(Texts(kiosk->Requests()),
                 (QStringList{"config.cgi?setItem=6&value=3", "config.cgi?setItem=7&value=120",
                              "config.cgi?setItem=2&value=9", "config.cgi?write"}));
        QCOMPARE(state->WriteCount(), 1);
        QCOMPARE(state->CommittedConfigValue(7), 120u);
    }

    // Item 6 was accepted but not committed, so its stored value is still the default. Item 2 and
    // the final write are not sent after item 7 is refused.
    void stopsAConfigWriteAtTheFirstFailure()
    {
        state->RefuseConfigItem(7, QStringLiteral("Item is locked"));
        const QList<TConfigItem> list{TConfigItem(6, 3), TConfigItem(7, 120), TConfigItem(2, 9)};
        const TCommsManagerResult result = api->WriteConfigItems(list);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QStringLiteral("Item is locked"));
        QCOMPARE(Texts(kiosk->Requests()),
                 (QStringList{"config.cgi?setItem=6&value=3", "config.cgi?setItem=7&value=120"}));
        QCOMPARE(state->WriteCount(), 0);
        QCOMPARE(state->CommittedConfigValue(6), ConfigItemDefault(6));
    }

    // An empty list is not a success, yet it has no error text and sends nothing, not even the
    // final write. Callers who show the error text would show a blank here.
    void writesAnEmptyConfigListAsNothing()
    {
        const TCommsManagerResult result = api->WriteConfigItems({});
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QString());
        QCOMPARE(kiosk->RequestCount(), 0);
    }

    // The prefix takes 35 characters and the text 45, and each of the six spaces grows by two when
    // encoded, which makes 92. That is more than the 63 a serial request may hold, but Ethernet
    // takes it in one piece.
    void writesAShortMessageInOneRequestOverEthernet()
    {
        QVERIFY(Connect(TCommsManagerSettings::LinkEthernet));
        QVERIFY(
            api->WriteMessage(11, QStringLiteral("Wait 15 minutes after drinking before testing"))
                .Success());
        const QString expected = QStringLiteral("messages.cgi?writeNoStart=11&value=Wait%2015%"
                                                "20minutes%20after%20drinking%20before%20testing");
        QCOMPARE(expected.size(), 92);
        QCOMPARE(Texts(kiosk->Requests()), QStringList{expected});
        QCOMPARE(state->Message(11),
                 QStringLiteral("Wait 15 minutes after drinking before testing"));
    }

    // Serial requests are short, so a long message is sent as a start followed by appends. The
    // test needs accented letters, ampersands, a message of full length and an empty one to cover
    // the encoding and the splitting.
    void writesAllMessagesInPiecesOverSerial()
    {
        TMessageList messages;
        for (int i = 0; i < TMessageList::Count(); ++i)
            messages.SetMessage(i, QStringLiteral("Message number %1 & more").arg(i));
        QString longest;
        // The loop may run past the maximum length by part of a chunk, so the later comparison
        // uses the text the list returns, not this string.
        for (int i = 0; longest.size() < TMessageList::kMaxMessageLength; ++i)
            longest += QStringLiteral("Résultat %1/ ").arg(i);
        messages.SetMessage(3, longest);
        // An empty message must still be sent, or the kiosk would keep its old text.
        messages.SetMessage(14, QString());

        QVERIFY(api->WriteMessages(messages).Success());
        for (int i = 0; i < TMessageList::Count(); ++i)
            QCOMPARE(state->Message(i), messages.Message(i));

        const QList<TEmulatorRequest> requests = kiosk->Requests();
        int appends = 0;
        for (const TEmulatorRequest &request : requests) {
            // With the newline this makes at most 64 bytes on the serial line. The append prefix
            // for message 3 takes 35 characters, which leaves 28 for encoded text.
            QVERIFY(request.text.size() <= 63);
            if (request.text.startsWith(QLatin1String("messages.cgi?writeNoAppend=3&value=")))
                ++appends;
        }
        // More than three appends prove that the long message was really split and that appending
        // works repeatedly.
        QVERIFY(appends > 3);
        QCOMPARE(requests.last().text, QStringLiteral("messages.cgi?writeNoStart=14&value="));
    }

    // Messages 0 to 5 make six requests, the last being the refused one. Message 4 stays written,
    // since nothing is undone, and message 6 keeps the text the model started with.
    void stopsWritingMessagesAfterTheFirstFailure()
    {
        state->RefuseMessage(5, QStringLiteral("Message store full"));
        TMessageList messages;
        for (int i = 0; i < TMessageList::Count(); ++i)
            messages.SetMessage(i, QStringLiteral("M%1").arg(i));
        const TCommsManagerResult result = api->WriteMessages(messages);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QStringLiteral("Message store full"));
        const QStringList texts = Texts(kiosk->Requests());
        QCOMPARE(texts.size(), 6);
        QCOMPARE(texts.last(), QStringLiteral("messages.cgi?writeNoStart=5&value=M5"));
        QCOMPARE(state->Message(4), QStringLiteral("M4"));
        QCOMPARE(state->Message(6), QStringLiteral("Message 6"));
    }

    // Checks the effect in the model rather than the request text: commands 2 and 3 must arrive in
    // that order, and an item change must be stored.
    void takesAndEjectsSamples()
    {
        QVERIFY(api->TakeSample().Success());
        QVERIFY(api->EjectSample().Success());
        QCOMPARE(state->SampleSystemCommands(), (QList<int>{2, 3}));
        QVERIFY(api->SetSampleSystemConfigItem(TSSConfigItem(25, 1200)).Success());
        QCOMPARE(state->SampleSystemItem(25), quint16(1200));
    }

    // Wraps each callback-style call in a TCall that waits, so these rows have the same shape as
    // those of the blocking calls.
    void asyncVariantsHandTheUnparsedResultToTheCallback_data()
    {
        using TAsync = std::function<void(TCommsAPI &, TCommsManagerCompleteCallback)>;
        QTest::addColumn<TCall>("call");
        QTest::addColumn<QString>("text");

        const auto row = [](const char *name, TAsync send, const char *text) {
            // Sends, then waits for the callback and returns what it was given.
            TCall call = [send](TCommsAPI &a) {
                // Shared with the callback, because a late answer can arrive after the wait has
                // timed out and this lambda has returned. The count starts at zero.
                auto delivered = std::make_shared<std::pair<int, TCommsManagerResult>>();
                send(a, [delivered](TCommsManagerResult result) {
                    ++delivered->first;
                    delivered->second = result;
                });
                // The wait runs the event loop, which lets the callback be delivered. Anything
                // other than one call by then becomes a failed result whose text gives the count,
                // for example 0 after a timeout.
                if (!QTest::qWaitFor([&] { return delivered->first > 0; },
                                     KestrovaTest::Patient(5000))
                    || delivered->first != 1)
                    return TCommsManagerResult(
                        false, QStringLiteral("callback calls: %1").arg(delivered->first));
                return delivered->second;
            };
            QTest::newRow(name) << call << QString::fromLatin1(text);
        };
        row(
            "status", [](TCommsAPI &a, TCommsManagerCompleteCallback c) { a.GetStatusAsync(c); },
            "status.cgi?");
        row(
            "diagnostics",
            [](TCommsAPI &a, TCommsManagerCompleteCallback c) { a.GetDiagnosticsAsync(c); },
            "diagnostics.cgi?");
        // The path is percent-encoded: the colon becomes %3A, the single backslash %5C and the
        // space %20, while letters and the dot stay as they are.
        row(
            "file read",
            [](TCommsAPI &a, TCommsManagerCompleteCallback c) {
                a.FileReadAsync("sd:\\A B.TXT", c);
            },
            "FR.cgi?P=sd%3A%5CA%20B.TXT");
        row(
            "read messages",
            [](TCommsAPI &a, TCommsManagerCompleteCallback c) { a.ReadMessagesAsync(c); },
            "messages.cgi?readAll");
        row(
            "default messages",
            [](TCommsAPI &a, TCommsManagerCompleteCallback c) { a.DefaultMessagesAsync(c); },
            "messages.cgi?defaultAll");
        row(
            "write message",
            [](TCommsAPI &a, TCommsManagerCompleteCallback c) { a.WriteMessageAsync(7, "Hi", c); },
            "messages.cgi?writeNoStart=7&value=Hi");
    }
    void asyncVariantsHandTheUnparsedResultToTheCallback()
    {
        QFETCH(TCall, call);
        QFETCH(QString, text);

        const TCommsManagerResult result = call(*api);
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(Texts(kiosk->Requests()), QStringList{text});
        // The reply must still be in the result as XML, because the asynchronous call has no
        // record to fill and leaves parsing to the callback.
        if (text.startsWith(QLatin1String("status")))
            QVERIFY(result.Data().contains("<Serial value=\"12345678\"/>"));
    }

    // The catalogue lives in the other thread while this one makes blocking calls on it, so each
    // call has to wait for work done over there. The thread object is a local, so it stops before
    // cleanup() takes the emulator away, even when a check fails early.
    void servesCallersOnAnotherThread()
    {
        CatalogueThread thread;
        TCommsAPI *remote = thread.Start();
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkComPort);
        settings.SetSerialPortName(kiosk->SerialPath());
        // Both catalogues would use the same serial port, so the fixture's own must let go of it
        // before the remote one opens it.
        api.reset();
        QVERIFY(remote->SetConfig(settings));
        QVERIFY(remote->OpenConnectionBlocking());
        kiosk->ClearRequests();

        TStatus status;
        QVERIFY(remote->GetStatus(status).Success());
        QCOMPARE(status.Serial(), QStringLiteral("12345678"));
        // Starting from 0 and asking for all bits makes the merged value equal to the mask for
        // level 128. The read, merge and committing write must all work from this thread.
        state->SetConfigValue(39, 0);
        QVERIFY(remote->SetConfigItem(TConfigItem(39, 0xFFFFFFFFu), true, true).Success());
        QCOMPARE(state->CommittedConfigValue(39), 0x19CFE097u);
        TMessageList messages;
        // At 120 characters the message does not fit into one serial request, so a single call
        // from this thread has to carry out several exchanges.
        messages.SetMessage(9, QString(120, QLatin1Char('x')));
        QVERIFY(remote->WriteMessages(messages).Success());
        QCOMPARE(state->Message(9), messages.Message(9));
        QVERIFY(remote->CloseConnectionBlocking());
    }

    // The root has no backslash at its end, so callers add one before a file name.
    void givesTheSDCardRoot()
    {
        QCOMPARE(TCommsAPI::SDCardRoot() + QStringLiteral("\\CSTMDATA.TXT"),
                 QStringLiteral("sd:\\CSTMDATA.TXT"));
    }
};

// Provides an application object with an event loop but no GUI, so the tests run without a
// display.
QTEST_GUILESS_MAIN(TestCommsAPI)
#include "tst_commsapi.moc"
