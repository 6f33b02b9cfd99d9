// A long answer that pauses once past the serial link's own time-out and then goes on at the
// line's rate for longer than ten of those time-outs: the kiosk is answering, so the link waits
// for the answer's end instead of giving the kiosk up, and the next request gets its own answer.

#include "comms/TCommsBase.h"
#include "tests/comms/ownanswers.h"
#include "tests/comms/quicklinks.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using Kestrova::TCommsBase;
using Kestrova::TCommsReply;

class TestLongOwedAnswer : public QObject
{
    Q_OBJECT

private slots:
    void answerStreamingPastTenTimeOutsIsReadToItsEnd();
};

void TestLongOwedAnswer::answerStreamingPastTenTimeOutsIsReadToItsEnd()
{
    TKioskEmulator kiosk;
    QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
    kiosk.SetLineRate(TCommsBase::LineBitsPerSecond);
    AnswerOwnRequests(kiosk);
    const auto link = MakeQuickLink(QStringLiteral("serial"), kiosk, 0);
    QVERIFY(OpenQuickLink(*link));
    QSignalSpy errors(link.get(), &TCommsBase::Error);
    const int timeout = link->AttemptTimeout();
    kiosk.Script(TEmulatorStep().For(QStringLiteral("FR.cgi")).PausedAfter(2000, timeout + 500));

    const QString big = QStringLiteral("FR.cgi?P=big300");
    const TCommsReply first = SendAndWait(*link, big, 0);
    QCOMPARE(first.ErrorCode(), int(TCommsBase::ErrorSendFailed));
    QElapsedTimer clock;
    clock.start();
    const QString item = QStringLiteral("config.cgi?getItem=1");
    const TCommsReply next = SendAndWait(*link, item, 0);
    QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
    QCOMPARE(next.Data(), OwnAnswer(item));
    // It waited for the whole answer, well past the ten time-outs a fixed wait once allowed.
    QVERIFY2(clock.elapsed() > 10 * timeout, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->IsConnected());
    QCOMPARE(errors.count(), 0);
}

QTEST_GUILESS_MAIN(TestLongOwedAnswer)
#include "tst_longowedanswer.moc"
