/*
 * Checks how a kiosk's reply, or the link's failure to get one, turns into a TCommsManagerResult.
 * ReplyMaker pushes raw HTTP bytes through the real TCommsBase, so the replies judged here are
 * parsed as in the program and not put together by hand. The tests then look at the success flag,
 * the two error texts, the refusal and the outcome derived from them. Most slots are driven by a
 * table in the matching _data function. The last tests cover the settings' host, port and default
 * values, and the type names that queued calls need.
 */
#include "comms/TCommsAPI.h"
#include "comms/TCommsBase.h"
#include "comms/TCommsManagerResult.h"
#include "comms/TCommsManagerSettings.h"
#include "comms/commsmetatypes.h"

#include <QMetaType>
#include <QtTest>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsManagerSettings;
using Kestrova::TCommsReply;

namespace {

// Delivers one reply as the kiosk's bytes would make it.
class ReplyMaker : public TCommsBase
{
public:
    int MaxCommandLength() const override { return 63; }

    // Works without an event loop: the open reports success from inside OpenConnectionActual, and
    // the bytes are handed in by a direct call. The callback writes to a local by reference, so
    // the reply has to be complete before this returns. Bytes that do not complete a reply leave a
    // default TCommsReply.
    TCommsReply Make(const QByteArray &wire)
    {
        OpenConnection();
        TCommsReply made;
        TCommsCommand command(this, QStringLiteral("x.cgi"));
        // One command serves every row, and the chunked file row answers with file bytes instead
        // of XML.
        command.SetAcceptsFileData(true);
        SendCommand(command, [&made](TCommsReply reply) { made = reply; });
        DataReceived(wire);
        return made;
    }

protected:
    void OpenConnectionActual() override { OpenConnectionActualFinished(true); }
    void CloseConnectionActual() override { CloseConnectionActualFinished(); }
    // Nothing is written anywhere: the answer comes from the DataReceived call that follows
    // SendCommand.
    void WriteCommand(const TCommsCommand &) override {}
};

// The root element carries the name of the command that Make sends. The headers give no length and
// the link is not closed, so the end of the reply has to be found in the body, at the closing tag.
// Badly formed content inside still has that tag, and so reaches the parser.
QByteArray XmlReply(const QByteArray &inside)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<x.cgi>" + inside + "</x.cgi>";
}

} // namespace

class TestCommsManagerResult : public QObject
{
    Q_OBJECT

private slots:
    void judgesTheKioskReply_data();
    void judgesTheKioskReply();
    void transportFailureKeepsItsText();
    void outcomeIsToldByCodeNotText_data();
    void outcomeIsToldByCodeNotText();
    void setResultDropsOrFillsTheText_data();
    void setResultDropsOrFillsTheText();
    void hostAndPortFallBackTo26000_data();
    void hostAndPortFallBackTo26000();
    void settingsDefaults();
    void recordsTravelUnderTheirRegisteredNames();
};

void TestCommsManagerResult::judgesTheKioskReply_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("errorText");
    // Refused by the kiosk, and a file read so refused says the kiosk has no such file.
    QTest::addColumn<bool>("refused");
    // Expected for a refusal without a text, with "File Not Found" or with a text of no known
    // meaning, such as "second". A refusal that names another cause (card missing, read timed out,
    // access denied) leaves it false, as the file may well be there.
    QTest::addColumn<bool>("fileAbsent");

    QTest::newRow("success 1") << XmlReply("<success value=\"1\"/>") << true << "" << false
                               << false;
    // A refusal that gives no reason gets the stand-by text, and still counts as an absent file.
    QTest::newRow("success 0 alone")
        << XmlReply("<success value=\"0\"/>") << false << "Unknown Error" << true << true;
    // An error element is enough for a refusal; no success element is needed beside it.
    QTest::newRow("kiosk error text") << XmlReply("<error value=\"SDCard Missing\"/>") << false
                                      << "SDCard Missing" << true << false;
    QTest::newRow("file not found")
        << XmlReply("<success value=\"0\"/><error value=\"File Not Found\"/>") << false
        << "File Not Found" << true << true;
    // The known text is found inside a longer one, so the trailing "(3)" must not turn a timed-out
    // read into an absent file.
    QTest::newRow("card timed out within a longer text")
        << XmlReply("<success value=\"0\"/><error value=\"Read Timed Out (3)\"/>") << false
        << "Read Timed Out (3)" << true << false;
    QTest::newRow("access denied")
        << XmlReply("<success value=\"0\"/><error value=\"Access Denied\"/>") << false
        << "Access Denied" << true << false;
    // Elements count at any depth and in document order: the nested "first" is read, then replaced
    // by "second". The text is one FileAbsent does not know, hence true in the last column.
    QTest::newRow("second error wins") << XmlReply(
        "<a><error value=\"first\"/></a><error value=\"second\"/><success value=\"0\"/>")
                                       << false << "second" << true << true;
    // The last success element decides, so the 0 read first leaves no refusal and no error text
    // behind.
    QTest::newRow("later success wins")
        << XmlReply("<success value=\"0\"/><b><success value=\"1\"/></b>") << true << "" << false
        << false;
    // Here the text survives a success, unlike in SetResult, which drops it.
    QTest::newRow("success with an error keeps the text")
        << XmlReply("<success value=\"1\"/><error value=\"Low battery\"/>") << true << "Low battery"
        << false << false;
    // Just the value attribute is read, not the element's text. With neither a verdict nor an
    // error from the kiosk this is a failure but no refusal.
    QTest::newRow("success without value")
        << XmlReply("<success>1</success>") << false << "Success value not found, unknown error"
        << false << false;
    // Element names are compared with their case, so this one is passed over as if it were absent.
    QTest::newRow("success of another case")
        << XmlReply("<Success value=\"1\"/>") << false << "Success value not found, unknown error"
        << false << false;
    QTest::newRow("not well formed") << XmlReply("<success value=\"1\"><b></success>") << false
                                     << "Badly Formed XML" << false << false;
    // The 0 stands before the fault in the XML, yet must not count as a refusal: nothing read from
    // a broken document is believed.
    QTest::newRow("not well formed, success 0") << XmlReply("<success value=\"0\"><b></success>")
                                                << false << "Badly Formed XML" << false << false;
    // One chunk of two bytes, "ab", then the zero chunk that ends the body. File data has no
    // success element to look for, so its arrival alone makes it a success.
    QTest::newRow("chunked file") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n")
                                  << true << "" << false << false;
}

void TestCommsManagerResult::judgesTheKioskReply()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, success);
    QFETCH(QString, errorText);
    QFETCH(bool, refused);
    QFETCH(bool, fileAbsent);

    ReplyMaker maker;
    const TCommsReply reply = maker.Make(wire);
    // The link did its part in every row, refused and badly formed ones included; the verdict on
    // the content is made by TCommsManagerResult.
    QVERIFY(reply.Success());
    TCommsManagerResult result(reply);
    QCOMPARE(result.Success(), success);
    QCOMPARE(result.ErrorString(), errorText);
    QCOMPARE(result.DeviceErrorString(), errorText);
    QCOMPARE(result.Data(), reply.Data());
    QCOMPARE(result.ReplyType(), reply.ReplyType());
    QCOMPARE(result.KioskRefused(), refused);
    QCOMPARE(Kestrova::TCommsAPI::FileAbsent(result), fileAbsent);
    // A later reply, one that does not parse, replaces the judgement.
    result.FromReply(ReplyMaker().Make(XmlReply("<success value=\"1\"/><b></success>")));
    // This bites in the rows that were refused at first: their old refusal must be gone, although
    // the new reply never yields a verdict of its own.
    QVERIFY(!result.KioskRefused());
}

void TestCommsManagerResult::transportFailureKeepsItsText()
{
    const TCommsManagerResult result(TCommsReply(7, QStringLiteral("Device not connected")));
    QVERIFY(!result.Success());
    QCOMPARE(result.ErrorString(), QStringLiteral("Device not connected"));
    // The text came from the link, so nothing may be passed off as the kiosk's own words.
    QVERIFY(result.DeviceErrorString().isEmpty());
    QVERIFY(!result.KioskRefused());
    QVERIFY(!Kestrova::TCommsAPI::FileAbsent(result));
}

Q_DECLARE_METATYPE(TCommsManagerResult::tOutcome)

// What became of a request on the kiosk, from the link's code and the kiosk's refusal: a text
// that reads like another outcome changes nothing.
void TestCommsManagerResult::outcomeIsToldByCodeNotText_data()
{
    QTest::addColumn<TCommsManagerResult>("result");
    QTest::addColumn<TCommsManagerResult::tOutcome>("outcome");

    // Pairs a code with a text freely. Several rows use a text that belongs to another code, so an
    // Outcome that read the text would fail them.
    const auto link = [](int code, const char *text) {
        return TCommsManagerResult(TCommsReply(code, QString::fromLatin1(text)));
    };
    const auto kiosk = [](const QByteArray &inside) {
        return TCommsManagerResult(ReplyMaker().Make(XmlReply(inside)));
    };
    QTest::newRow("success") << kiosk("<success value=\"1\"/>") << TCommsManagerResult::Done;
    // The kiosk did answer, so this is a refusal, even though the words suggest a lost link.
    QTest::newRow("refused in words like the link's")
        << kiosk("<success value=\"0\"/><error value=\"Lost connection\"/>")
        << TCommsManagerResult::Refused;
    QTest::newRow("not connected") << link(TCommsBase::ErrorNotConnected, "Device not connected")
                                   << TCommsManagerResult::NotSent;
    QTest::newRow("invalid command")
        << link(TCommsBase::ErrorInvalidCommand, "Command Invalid") << TCommsManagerResult::NotSent;
    QTest::newRow("in progress") << link(TCommsBase::ErrorInProgress, "Command already in progress")
                                 << TCommsManagerResult::NotSent;
    QTest::newRow("not written whole")
        << link(TCommsBase::ErrorWriteFailed, "Failed to send") << TCommsManagerResult::NotSent;
    QTest::newRow("given up while the link re-aligned")
        << link(TCommsBase::ErrorCancelled, "Cancelled") << TCommsManagerResult::NotSent;
    // Built from a flag and a text, with no reply behind it: the request never got its turn on the
    // link, so the kiosk cannot have acted on it.
    QTest::newRow("no turn") << TCommsManagerResult(false, QStringLiteral("Lost connection"))
                             << TCommsManagerResult::NotSent;
    // Same text as the "not connected" row but another code. The request went out here, so the
    // kiosk may have carried it out.
    QTest::newRow("every attempt silent")
        << link(TCommsBase::ErrorSendFailed, "Device not connected")
        << TCommsManagerResult::NoAnswer;
    QTest::newRow("answer cut short")
        << link(TCommsBase::ErrorIncompleteReply, "x") << TCommsManagerResult::NoAnswer;
    QTest::newRow("no kiosk's answer")
        << link(TCommsBase::ErrorNotAKiosk, "x") << TCommsManagerResult::NoAnswer;
    QTest::newRow("answer too large")
        << link(TCommsBase::ErrorReplyTooLarge, "x") << TCommsManagerResult::NoAnswer;
    QTest::newRow("answer without success")
        << kiosk("<other value=\"1\"/>") << TCommsManagerResult::NoAnswer;
    QTest::newRow("answer not well formed")
        << kiosk("<success value=\"0\"><b></success>") << TCommsManagerResult::NoAnswer;
    // The kiosk accepted the request, and its answer was found unusable afterwards. That gives
    // NoAnswer, where a result built directly from false and a text gives NotSent: the earlier
    // reply still counts.
    TCommsManagerResult unparsed = kiosk("<success value=\"1\"/>");
    unparsed.SetResult(false, QStringLiteral("Failed to parse config items"));
    QTest::newRow("answer the catalogue cannot parse") << unparsed << TCommsManagerResult::NoAnswer;
    // A code without a case of its own falls to the cautious side, where the outcome is unknown,
    // and not to NotSent, which would promise that the kiosk did nothing.
    QTest::newRow("a code the link may add")
        << link(99, "Device not connected") << TCommsManagerResult::NoAnswer;
    QTest::newRow("link lost") << link(TCommsBase::ErrorLostConnection, "Failed to send command")
                               << TCommsManagerResult::LinkLost;
    QTest::newRow("link ended at a login")
        << link(TCommsBase::ErrorLoginFailed, "Password Incorrect")
        << TCommsManagerResult::LinkLost;
}

void TestCommsManagerResult::outcomeIsToldByCodeNotText()
{
    QFETCH(TCommsManagerResult, result);
    QFETCH(TCommsManagerResult::tOutcome, outcome);

    QCOMPARE(result.Outcome(), outcome);
    // Done, Refused and NotSent are certain, so the flag must be false for them.
    QCOMPARE(result.OutcomeUnknown(),
             outcome == TCommsManagerResult::NoAnswer || outcome == TCommsManagerResult::LinkLost);
    // Every result the link calls unanswered is one whose outcome is not known.
    if (result.Unanswered())
        QVERIFY(result.OutcomeUnknown());
}

void TestCommsManagerResult::setResultDropsOrFillsTheText_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("success drops the text") << true << "ignored"
                                            << "";
    QTest::newRow("failure keeps its text") << false << "Failed to grab manager mutex"
                                            << "Failed to grab manager mutex";
    QTest::newRow("failure without text") << false << ""
                                          << "Unknown Error";
}

void TestCommsManagerResult::setResultDropsOrFillsTheText()
{
    QFETCH(bool, success);
    QFETCH(QString, given);
    QFETCH(QString, errorText);

    // The constructor and SetResult share one rule, so each row is tried on both.
    const TCommsManagerResult made(success, given);
    QCOMPARE(made.Success(), success);
    QCOMPARE(made.ErrorString(), errorText);

    TCommsManagerResult fromKiosk(ReplyMaker().Make(XmlReply("<error value=\"Busy\"/>")));
    fromKiosk.SetResult(success, given);
    QCOMPARE(fromKiosk.ErrorString(), errorText);
    // SetResult replaces the result's own text but not the kiosk's: "Busy" stays readable even
    // after a change to success.
    QCOMPARE(fromKiosk.DeviceErrorString(), QStringLiteral("Busy"));
}

void TestCommsManagerResult::hostAndPortFallBackTo26000_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("host only") << "kiosk.local"
                               << "kiosk.local" << 26000;
    QTest::newRow("host and port") << "10.1.2.3:8080"
                                   << "10.1.2.3" << 8080;
    // A bad port costs just the port; the host before the colon is kept.
    QTest::newRow("port not a number") << "10.1.2.3:http"
                                       << "10.1.2.3" << 26000;
    // The largest port is 65535. Cut down to 16 bits, 70000 would become 4464, a valid but wrong
    // port, so the range has to be checked before the conversion.
    QTest::newRow("port beyond 16 bits") << "10.1.2.3:70000"
                                         << "10.1.2.3" << 26000;
}

void TestCommsManagerResult::hostAndPortFallBackTo26000()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);

    TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
    // Port 1 is set first so that the fallback shows: "kiosk.local" must bring back 26000 and not
    // keep the 1 of the earlier call.
    const TCommsManagerSettings &same
        = settings.SetHostAndPort(QStringLiteral("x:1")).SetHostAndPort(text);
    // The setter returns the object itself, not a copy, so chained calls all change the same
    // settings.
    QCOMPARE(&same, &settings);
    QCOMPARE(settings.Host(), host);
    QCOMPARE(int(settings.Port()), port);
}

void TestCommsManagerResult::settingsDefaults()
{
    const TCommsManagerSettings settings;
    QCOMPARE(settings.LinkType(), 1);
    QCOMPARE(settings.AccessLevel(), 128);
    QVERIFY(settings.UserPin().isEmpty());
    QVERIFY(settings.SerialPortName().isEmpty());
    QCOMPARE(int(settings.Port()), 26000);
    QCOMPARE(settings.AuxValue(), 0);
    QVERIFY(!settings.Host().isEmpty());
}

void TestCommsManagerResult::recordsTravelUnderTheirRegisteredNames()
{
    Kestrova::RegisterCommsMetaTypes();
    // Qt finds a queued argument's type by the text written in the signal or slot signature. A
    // type may be written there with or without its namespace, and each spelling has to be
    // registered, or the call is dropped at run time with a warning.
    const char *names[] = {"TCommsCommand",
                           "Kestrova::TCommsCommand",
                           "TCommsReply",
                           "Kestrova::TCommsReply",
                           "TCommsManagerSettings",
                           "Kestrova::TCommsManagerSettings",
                           "TCommsManagerCompleteCallback",
                           "Kestrova::TCommsManagerCompleteCallback",
                           "TCommsManagerResult"};
    for (const char *name : names)
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);

    // A queued call copies its argument by the registered name.
    TCommsManagerSettings settings(8, QStringLiteral("1234"), TCommsManagerSettings::LinkUsb);
    settings.SetSerialPortName(QStringLiteral("/dev/ttyACM0"));
    const int type = QMetaType::type("TCommsManagerSettings");
    // Makes a heap copy through the type's copy constructor, as a queued call does with its
    // arguments. The copy belongs to this test until the destroy call, which needs the same type
    // id.
    void *copy = QMetaType::create(type, &settings);
    const auto *travelled = static_cast<const TCommsManagerSettings *>(copy);
    QCOMPARE(travelled->SerialPortName(), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(travelled->UserPin(), QStringLiteral("1234"));
    QMetaType::destroy(type, copy);
}

QTEST_GUILESS_MAIN(TestCommsManagerResult)
#include "tst_commsmanagerresult.moc"
