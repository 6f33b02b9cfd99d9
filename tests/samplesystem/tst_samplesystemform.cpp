// The sample-system page offscreen, on the registry's connection manager logged in to the
// kiosk emulator over loopback TCP: polling only while its tab is current, the configuration's
// encodings both ways, bad input, failed writes, and what a disconnect puts back.

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/TNVXRS232Comms.h"
#include "comms/singletonregistry.h"
#include "records/TSSConfig.h"
#include "samplesystem/SSUpdaterWindow.h"
#include "samplesystem/TSSUpdaterLauncher.h"
#include "samplesystem/TSampleSystemForm.h"
#include "samplesystem/TSampleSystemPollThread.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

const QString SampleSystemCgi = QStringLiteral("sampleSystem.cgi");

using TItems = QList<QPair<int, int>>;

// Raw values as the kiosk sends them: flags and errors are decimal numbers that the page shows in
// hexadecimal, and currentTemp counts tenths, so 375 is shown as 37.5.
const TEmulatedKiosk::TElements DefaultStatus{{"serial", "SS004217"}, {"firmware", "2.0107"},
                                              {"statusFlags", "5"},   {"errors", "0"},
                                              {"currentTemp", "375"}, {"liquid", "3120"}};

} // namespace

// Drives one page through its buttons, timers and slots and compares two things: the labels it
// shows and the requests the emulated kiosk recorded. Kiosk, comms thread and login are shared by
// the run, while init puts the kiosk's values back and makes a new page for each test and data
// row. A request goes out from inside the call or click that causes it and is answered before that
// returns, so many checks can follow at once.
class TestSampleSystemForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoginFixture> fixture;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::shared_ptr<TCommsThread> thread;
    std::shared_ptr<TCommsConnectionManager> manager;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<TSampleSystemForm> form;

    // Logs in unless the manager is; the page has seen LoggedIn when it returns.
    bool Login()
    {
        // With the login already open there is no new LoggedIn to wait for.
        if (manager->IsLoggedIn())
            return true;
        // Made before the connection opens, so that a login finished early is still counted.
        QSignalSpy loggedIn(manager.get(), &TCommsConnectionManager::LoggedIn);
        // The second argument has to be the same as the user that initTestCase registers with the
        // emulator, or there is no such user to log in.
        TCommsManagerSettings settings(64, QStringLiteral("4321"),
                                       TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        if (!manager->SetConfig(settings) || !manager->OpenConnection()
            || !QTest::qWaitFor([&loggedIn] { return loggedIn.count() > 0; },
                                KestrovaTest::Patient(10000)))
            return false;
        // The signal is queued to the page by now.
        QCoreApplication::processEvents();
        return manager->IsLoggedIn();
    }

    // The kiosk's sample-system requests so far: their first argument, such as "status".
    QStringList Requests() const
    {
        QStringList words;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            // value(0) of a request without arguments is an empty pair, so it adds an empty word
            // and the list keeps one entry per request.
            if (request.cgi == SampleSystemCgi)
                words << request.arguments.value(0).first;
        }
        return words;
    }
    int Count(const QString &word) const { return Requests().count(word); }
    // The "setItem" requests as (index, value), in order.
    TItems Writes() const
    {
        // Refused writes are in the list as well, since the record holds what was sent, not what
        // was stored.
        TItems writes;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.cgi == SampleSystemCgi && request.HasArgument(QStringLiteral("setItem")))
                writes << qMakePair(request.Argument(QStringLiteral("setItem")).toInt(),
                                    request.Argument(QStringLiteral("value")).toInt());
        }
        return writes;
    }
    // The page reads the configuration as on its first tick after a login, with its status poll
    // held off so that the kiosk's scripted answers reach the requests they are meant for.
    bool Refresh()
    {
        // CommsConnected marks a configuration read as due, and the tick sends it. True means that
        // one read went out, not that its answer was good.
        form->CommsConnected();
        return Tick() == 1;
    }
    // One tick of the page's 500 ms timer on the current tab, with the status poll held off;
    // the configuration reads it sent.
    int Tick()
    {
        const int reads = Count(QStringLiteral("getAllItems"));
        form->SetActive(true);
        // Comes after SetActive, which lets the status poll run; the other way round the poll
        // could take an answer scripted for the page's own request.
        form->PollThread()->SetEnabled(false);
        // Called by hand in place of the timer. The read is finished, or has failed, when it
        // returns.
        form->UpdateTimeout();
        return Count(QStringLiteral("getAllItems")) - reads;
    }

    template <typename T>
    T *Child(const char *name) const
    {
        T *child = form->findChild<T *>(QLatin1String(name));
        // A misspelt or renamed widget ends the run here with its name, so callers use the result
        // without a null check.
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    QString Text(const char *label) const { return Child<QLabel>(label)->text(); }
    void Click(const char *button)
    {
        // Returns when the button's whole operation is over, message boxes included, so an answer
        // for a box has to be prepared before the click.
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    }

private slots:
    // One kiosk and one login for the whole run; each test gets a fresh page and module.
    void initTestCase()
    {
        // The emulator learns the login constants and the user before anything connects to it, and
        // the thread goes into the registry before Login, so that the login and the code using the
        // registry share one manager.
        fixture = std::make_unique<LoginFixture>();
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetLoginConstants(LoginFixture::Constants());
        state->SetUser(QStringLiteral("4321"), QStringLiteral("service"));
        thread = std::make_shared<TCommsThread>(fixture->settings);
        thread->start();
        // The manager may not exist yet when start returns, hence the wait before it is fetched.
        QTRY_VERIFY(thread->Manager());
        manager = thread->Manager();
        SetCommsThread(thread);
        QVERIFY(Login());
    }

    void cleanupTestCase()
    {
        // The manager and the registry's hold on the thread are both let go before the thread is
        // stopped.
        manager.reset();
        SetCommsThread(nullptr);
        if (thread)
            QVERIFY(thread->Stop());
        thread.reset();
        kiosk.reset();
        state.reset();
        fixture.reset();
    }

    void init()
    {
        // The emulator is shared by the run, so the status and the items changed by the test
        // before are put back, each item to its own default.
        state->SetSampleSystemStatusElements(DefaultStatus);
        for (int i = 0; i < TEmulatedKiosk::kSampleSystemItems; ++i)
            state->SetSampleSystemItem(i, TSSConfig::Default(static_cast<quint32>(i)));
        kiosk->ClearRequests();
        answerer = std::make_unique<TScriptedDialogAnswerer>();
        form = std::make_unique<TSampleSystemForm>();
        form->SetComms(TKioskContext::Of(manager));
    }

    void cleanup()
    {
        form.reset();
        // Checked after the page is gone, which includes boxes it opened while being destroyed. A
        // test that expects a box has to announce it with AnswerNextBox.
        QVERIFY2(answerer->Unexpected().isEmpty(), qPrintable(answerer->Unexpected().join('\n')));
        answerer.reset();
    }

    void asksForTheModuleOnlyWhileTheTabIsCurrent()
    {
        // Logged in with the tab elsewhere: the poll and the login's read wait for the tab.
        form->CommsConnected();
        // The timers' slots are called directly, so the silence is shown without waiting for the
        // timers.
        form->PollThread()->PollTimerUp();
        form->UpdateTimeout();
        QCOMPARE(Requests(), QStringList());
        QCOMPARE(Text("lComms"), QStringLiteral("Disconnected"));

        // On the tab the timers do both: the read once, the status about once a second.
        form->SetActive(true);
        // Here the page's own timers run, so the checks wait. The read that CommsConnected left
        // due is still sent, although the login came before the tab was current.
        QTRY_COMPARE_WITH_TIMEOUT(Count(QStringLiteral("getAllItems")), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(Text("lComms"), QStringLiteral("Connected"), 3000);
        QCOMPARE(Text("lStatusFlags"), QStringLiteral("5"));
        QCOMPARE(Text("lFirmware"), QStringLiteral("2.0107"));
        QCOMPARE(Text("lErrors"), QStringLiteral("0"));
        QCOMPARE(Text("lCurrentTemp"), QStringLiteral("37.5"));
        QCOMPARE(Text("lLiquidDetect"), QStringLiteral("3120"));
        QTRY_VERIFY_WITH_TIMEOUT(Count(QStringLiteral("status")) >= 2, 3000);
        // Two status polls later the configuration has still been read once: the poll repeats, the
        // read does not.
        QCOMPARE(Count(QStringLiteral("getAllItems")), 1);

        form->SetActive(false);
        // Taken after the tab is left, so that a poll sent up to that moment is not counted
        // against it.
        const QStringList before = Requests();
        form->CommsConnected();
        form->PollThread()->PollTimerUp();
        form->UpdateTimeout();
        QCOMPARE(Requests(), before);
    }

    // 43981 is 0xabcd and 65535 is 0xffff, shown in lower case without a prefix; an errors value
    // of 16 is shown as 10. The temperature keeps its one decimal even for 0.
    void showsTheStatusAsTheKioskSendsIt_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("shownFlags");
        QTest::addColumn<QString>("shownErrors");
        QTest::addColumn<QString>("shownTemperature");
        QTest::newRow("hexadecimal, lower case") << "43981"
                                                 << "65535"
                                                 << "386"
                                                 << "abcd"
                                                 << "ffff"
                                                 << "38.6";
        QTest::newRow("zero") << "0"
                              << "16"
                              << "0"
                              << "0"
                              << "10"
                              << "0.0";
    }

    void showsTheStatusAsTheKioskSendsIt()
    {
        QFETCH(QString, flags);
        QFETCH(QString, errors);
        QFETCH(QString, temperature);
        state->SetSampleSystemStatusElements({{"serial", "SS1"},
                                              {"firmware", "3.1"},
                                              {"statusFlags", flags},
                                              {"errors", errors},
                                              {"currentTemp", temperature},
                                              {"liquid", "7"}});
        QSignalSpy polled(form->PollThread(), &TSampleSystemPollThread::StatusChanged);
        QVERIFY(form->PollThread()->PollStatus());
        QCOMPARE(polled.count(), 1);
        QTEST(Text("lStatusFlags"), "shownFlags");
        QTEST(Text("lErrors"), "shownErrors");
        QTEST(Text("lCurrentTemp"), "shownTemperature");
        QCOMPARE(Text("lFirmware"), QStringLiteral("3.1"));
        QCOMPARE(Text("lLiquidDetect"), QStringLiteral("7"));

        // A reply without the module's serial is no status: shown as disconnected.
        state->SetSampleSystemStatusElements({{"firmware", "3.1"}});
        QVERIFY(!form->PollThread()->PollStatus());
        // The failed poll alone does not touch the page: it still shows Connected from the poll
        // before. An empty status handed to UpdateStatus is what clears it.
        QCOMPARE(Text("lComms"), QStringLiteral("Connected"));
        form->UpdateStatus(TSampleSystemStatus());
        QCOMPARE(Text("lComms"), QStringLiteral("Disconnected"));
        QCOMPARE(Text("lFirmware"), QString());
    }

    // A row gives the raw items, then the label's text and the editor's text after one read. Items
    // 0 and 1 hold four serial digits each, one per nibble; items 16 to 23 hold one character
    // each; 2 and 3 count hundredths, 6 counts tenths and 25 thousandths, so 1234 in item 25 is
    // 1.234.
    void showsTheConfiguration_data()
    {
        QTest::addColumn<TItems>("items");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("edited");
        // Each nibble is shown as the character that many places after '0', so 0x1234 reads 1234
        // and, in the next row, the 0xA in 0x12A4 gives a colon.
        QTest::newRow("serial") << TItems{{0, 0x1234}, {1, 0x5678}} << "lSerialNo"
                                << "12345678"
                                << "12345678";
        // The editor takes digits only.
        QTest::newRow("serial nibble 10") << TItems{{0, 0x12A4}, {1, 0x0009}} << "lSerialNo"
                                          << "12:40009"
                                          << "1240009";
        // The kiosk's zeros read as the lowest character, a space; the editor drops blanks.
        QTest::newRow("cell serial AB") << TItems{{16, 'A'}, {17, 'B'}} << "lCellSerialNo"
                                        << "AB      "
                                        << "AB";
        QTest::newRow("cell serial of eight") << TItems{{16, 'N'}, {17, 'V'}, {18, '1'}, {19, '2'},
                                                        {20, '3'}, {21, '4'}, {22, 'x'}, {23, 'z'}}
                                              << "lCellSerialNo"
                                              << "NV1234xz"
                                              << "NV1234xz";
        QTest::newRow("comp attack") << TItems{{2, 250}} << "lCompAttack"
                                     << "2.50"
                                     << "2.50";
        QTest::newRow("comp decay") << TItems{{3, 1000}} << "lCompDecay"
                                    << "10.00"
                                    << "10.00";
        QTest::newRow("gas correction") << TItems{{25, 1234}} << "lGasCorrection"
                                        << "1.234"
                                        << "1.234";
        QTest::newRow("temperature target") << TItems{{6, 412}} << "lTempTarget"
                                            << "41.2"
                                            << "41.2";
    }

    void showsTheConfiguration()
    {
        QFETCH(TItems, items);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QFETCH(QString, edited);
        // The items of the cell serial are cleared first, so a row that sets two of them has six
        // zeros behind it and the label shows two letters and six spaces.
        for (int i = 16; i < 24; ++i)
            state->SetSampleSystemItem(i, 0);
        for (const auto &item : items)
            state->SetSampleSystemItem(item.first, static_cast<quint16>(item.second));
        QVERIFY(Refresh());
        QTRY_COMPARE(Text(qPrintable(label)), shown);
        // Ties each label to its editor. A row with a new label needs an entry here, since value()
        // returns null for a label it does not know.
        const QMap<QString, QWidget *> editors{
            {"lSerialNo", Child<QLineEdit>("leSerialNumber")},
            {"lCellSerialNo", Child<QLineEdit>("leCellSerialNo")},
            {"lCompAttack", Child<QDoubleSpinBox>("sbCompAttack")},
            {"lCompDecay", Child<QDoubleSpinBox>("sbCompDecay")},
            {"lGasCorrection", Child<QDoubleSpinBox>("sbGasCorrection")},
            {"lTempTarget", Child<QDoubleSpinBox>("sbTempTarget")}};
        QWidget *editor = editors.value(label);
        const QString editorText = qobject_cast<QLineEdit *>(editor)
                                       ? qobject_cast<QLineEdit *>(editor)->text()
                                       : qobject_cast<QDoubleSpinBox *>(editor)->text();
        QCOMPARE(editorText, edited);
    }

    // The reverse of the scales used for reading: 2.5 becomes 250, 38.6 becomes 386 and 0.974
    // becomes 974. Fractions such as 0.974 have no exact double, so a conversion that cut off
    // instead of rounding could store one step too little. The serial's digits are packed as
    // nibbles, 87654321 into 0x8765 and 0x4321.
    void writesTheEditorsAsStoredValues_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("button");
        QTest::addColumn<TItems>("writes");
        QTest::newRow("comp attack") << "sbCompAttack"
                                     << "2.5"
                                     << "pCompAttack" << TItems{{2, 250}};
        QTest::newRow("comp decay, smallest step") << "sbCompDecay"
                                                   << "0.01"
                                                   << "pCompDecay" << TItems{{3, 1}};
        // A spin box holds a set value within its range, so this row also shows that the range
        // reaches 10; with a lower limit another number would be written.
        QTest::newRow("comp decay, top") << "sbCompDecay"
                                         << "10"
                                         << "pCompDecay" << TItems{{3, 1000}};
        QTest::newRow("temperature target") << "sbTempTarget"
                                            << "38.6"
                                            << "pTempTarget" << TItems{{6, 386}};
        QTest::newRow("temperature target, lowest") << "sbTempTarget"
                                                    << "28"
                                                    << "pTempTarget" << TItems{{6, 280}};
        QTest::newRow("gas correction") << "sbGasCorrection"
                                        << "0.974"
                                        << "pGasCorrection" << TItems{{25, 974}};
        QTest::newRow("gas correction, top") << "sbGasCorrection"
                                             << "1.5"
                                             << "pGasCorrection" << TItems{{25, 1500}};
        QTest::newRow("serial") << "leSerialNumber"
                                << "87654321"
                                << "pSerialNumber" << TItems{{0, 0x8765}, {1, 0x4321}};
        QTest::newRow("cell serial")
            << "leCellSerialNo"
            << "Ab3xY9z0"
            << "pCellSerialNo" << TItems{{16, 'A'}, {17, 'b'}, {18, '3'}, {19, 'x'},
                                         {20, 'Y'}, {21, '9'}, {22, 'z'}, {23, '0'}};
    }

    void writesTheEditorsAsStoredValues()
    {
        QFETCH(QString, editor);
        QFETCH(QString, input);
        QFETCH(QString, button);
        QFETCH(TItems, writes);
        // Looked up without Child, which would end the run: no line edit of that name means the
        // editor is a spin box.
        if (auto *line = form->findChild<QLineEdit *>(editor))
            line->setText(input);
        else
            Child<QDoubleSpinBox>(qPrintable(editor))->setValue(input.toDouble());
        QSignalSpy started(form.get(), &TSampleSystemForm::CommsStarted);
        QSignalSpy finished(form.get(), &TSampleSystemForm::CommsFinished);
        Click(qPrintable(button));
        QCOMPARE(Writes(), writes);
        for (const auto &write : writes)
            QCOMPARE(int(state->SampleSystemItem(write.first)), write.second);
        // One transaction covers the whole click, even for the cell serial's eight requests.
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);

        // The write asks for a fresh read on the next tick of the current tab, framed alike.
        QCOMPARE(Tick(), 1);
        QCOMPARE(started.count(), 2);
        QCOMPARE(finished.count(), 2);
    }

    void refusesInvalidSerials_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("seven digits") << "leSerialNumber"
                                      << "1234567"
                                      << "pSerialNumber"
                                      << "Invalid Serial Number";
        QTest::newRow("a letter among the digits") << "leSerialNumber"
                                                   << "1234A678"
                                                   << "pSerialNumber"
                                                   << "Invalid Serial Number";
        QTest::newRow("empty serial") << "leSerialNumber"
                                      << ""
                                      << "pSerialNumber"
                                      << "Invalid Serial Number";
        QTest::newRow("seven characters") << "leCellSerialNo"
                                          << "ABCDEFG"
                                          << "pCellSerialNo"
                                          << "Invalid Cell Serial Number";
        QTest::newRow("a blank among them") << "leCellSerialNo"
                                            << "ABC EFGH"
                                            << "pCellSerialNo"
                                            << "Invalid Cell Serial Number";
    }

    void refusesInvalidSerials()
    {
        QFETCH(QString, editor);
        QFETCH(QString, input);
        QFETCH(QString, button);
        QFETCH(QString, message);
        Child<QLineEdit>(qPrintable(editor))->setText(input);
        QSignalSpy started(form.get(), &TSampleSystemForm::CommsStarted);
        answerer->AnswerNextBox(QMessageBox::Ok);
        Click(qPrintable(button));
        QCOMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Error"));
        QCOMPARE(answerer->Boxes().first().text, message);
        // The text is checked before a transaction opens, so a refused entry causes no
        // CommsStarted and no request.
        QCOMPARE(started.count(), 0);
        QCOMPARE(Writes(), TItems());
    }

    // failing counts the item within the write, from 0, and sent holds the item numbers that reach
    // the kiosk, the refused one included. For the third character failing is 2, sent is 16, 17,
    // 18, and the five characters after it are not sent.
    void writeStopsAtItsFirstFailedItem_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QList<int>>("sent");
        // Nothing written shows the kiosk's text alone; a write part-way names its parts.
        QTest::addColumn<QString>("shown");
        QTest::newRow("serial, first item")
            << "leSerialNumber"
            << "12345678"
            << "pSerialNumber" << 0 << QList<int>{0} << "Module busy";
        QTest::newRow("serial, second half")
            << "leSerialNumber"
            << "12345678"
            << "pSerialNumber" << 1 << QList<int>{0, 1}
            << "The kiosk refused the second half (5678) of the serial number: Module busy\n\n"
               "Written: the first half (1234)\n\n"
               "The module may hold a mix of the new and the old serial number. Write it again.";
        QTest::newRow("cell serial, third item")
            << "leCellSerialNo"
            << "ABCDEFGH"
            << "pCellSerialNo" << 2 << QList<int>{16, 17, 18}
            << "The kiosk refused character 3 of the cell serial number: Module busy\n\n"
               "Written: character 1, character 2\n"
               "Not sent: character 4, character 5, character 6, character 7, character 8\n\n"
               "The module may hold a mix of the new and the old cell serial number. Write it "
               "again.";
    }

    void writeStopsAtItsFirstFailedItem()
    {
        QFETCH(QString, editor);
        QFETCH(QString, input);
        QFETCH(QString, button);
        QFETCH(int, failing);
        QFETCH(QList<int>, sent);
        QFETCH(QString, shown);
        // A step without an answer lets its request through as usual. With failing at 2, two such
        // steps are used up by items 16 and 17 and the refusal meets item 18. The page's tab is
        // not current, so no status poll takes a step.
        for (int i = 0; i < failing; ++i)
            kiosk->Script(TEmulatorStep().For(SampleSystemCgi));
        kiosk->Script(TEmulatorStep()
                          .For(SampleSystemCgi)
                          .Answering(TEmulatorAnswer::Failure(SampleSystemCgi,
                                                              QStringLiteral("Module busy"))));
        Child<QLineEdit>(qPrintable(editor))->setText(input);
        QSignalSpy started(form.get(), &TSampleSystemForm::CommsStarted);
        QSignalSpy finished(form.get(), &TSampleSystemForm::CommsFinished);
        answerer->AnswerNextBox(QMessageBox::Ok);
        Click(qPrintable(button));
        QList<int> indexes;
        for (const auto &write : Writes())
            indexes << write.first;
        QCOMPARE(indexes, sent);
        QCOMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Comms Error"));
        QCOMPARE(answerer->Boxes().first().text, shown);
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
    }

    void commandsGoToTheKioskAsTransactions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");
        QTest::newRow("take") << "pTakeSample"
                              << "sampleSystem.cgi?setCommand=2&size=0&data=00";
        QTest::newRow("eject") << "pEjectSample"
                               << "sampleSystem.cgi?setCommand=3&size=0&data=00";
        QTest::newRow("reset config") << "pResetConfig"
                                      << "sampleSystem.cgi?default";
    }

    void commandsGoToTheKioskAsTransactions()
    {
        QFETCH(QString, button);
        QFETCH(QString, request);
        // 450 is not the default, so the label can prove later that it still shows what was read
        // and was not set back by the command.
        state->SetSampleSystemItem(6, 450);
        QVERIFY(Refresh());
        QTRY_COMPARE(Text("lTempTarget"), QStringLiteral("45.0"));

        QSignalSpy started(form.get(), &TSampleSystemForm::CommsStarted);
        QSignalSpy finished(form.get(), &TSampleSystemForm::CommsFinished);
        Click(qPrintable(button));
        // The text is compared whole, so the order and the spelling of the arguments matter.
        // Refresh has switched the poll off, so a status request does not end up as the last one.
        QCOMPARE(kiosk->LastRequest().text, request);
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        // No read follows a command: the fields keep the values last read.
        QCOMPARE(Tick(), 0);
        QCOMPARE(Text("lTempTarget"), QStringLiteral("45.0"));

        // Refused by the kiosk: shown, and the transaction still closed.
        kiosk->Script(
            TEmulatorStep()
                .For(SampleSystemCgi)
                .Answering(TEmulatorAnswer::Failure(SampleSystemCgi, QStringLiteral("No cup"))));
        answerer->AnswerNextBox(QMessageBox::Ok);
        Click(qPrintable(button));
        QCOMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Comms Error"));
        QCOMPARE(answerer->Boxes().first().text, QStringLiteral("No cup"));
        // One pair from the first click and one from the refused one: a failure closes its
        // transaction too.
        QCOMPARE(started.count(), 2);
        QCOMPARE(finished.count(), 2);
    }

    void failedReadKeepsTheFieldsAndIsNotRetried()
    {
        state->SetSampleSystemItem(25, 1100);
        QVERIFY(Refresh());
        QTRY_COMPARE(Text("lGasCorrection"), QStringLiteral("1.100"));

        // A new value the page must not show, since the read that would bring it is answered
        // without items.
        state->SetSampleSystemItem(25, 600);
        // The answer reports success but carries no items, so it fails at the parsing step and not
        // as a refusal by the kiosk.
        kiosk->Script(TEmulatorStep()
                          .For(SampleSystemCgi)
                          .Answering(TEmulatorAnswer::Xml(
                              "<sampleSystem.cgi><success value=\"1\"/></sampleSystem.cgi>")));
        answerer->AnswerNextBox(QMessageBox::Ok);
        QSignalSpy finished(form.get(), &TSampleSystemForm::CommsFinished);
        QVERIFY(Refresh());
        QTRY_COMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Comms Error"));
        QCOMPARE(answerer->Boxes().first().text, QStringLiteral("Failed to parse SS config items"));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Text("lGasCorrection"), QStringLiteral("1.100"));
        // The failed read no longer counts as due, so the next tick sends nothing; a new login or
        // a write asks for it again.
        QCOMPARE(Tick(), 0);
    }

    void disconnectPutsBackTheDefaultsAndTheNextLoginReadsAgain()
    {
        // Each value is away from its default, so a label left over from the read would be seen
        // after the disconnect.
        state->SetSampleSystemItem(0, 0x1234);
        state->SetSampleSystemItem(16, 'Q');
        state->SetSampleSystemItem(25, 1500);
        state->SetSampleSystemItem(6, 300);
        QSignalSpy started(form.get(), &TSampleSystemForm::CommsStarted);
        QSignalSpy finished(form.get(), &TSampleSystemForm::CommsFinished);
        QVERIFY(Refresh());
        QVERIFY(form->PollThread()->PollStatus());
        QCOMPARE(Text("lComms"), QStringLiteral("Connected"));
        QCOMPARE(Text("lSerialNo"), QStringLiteral("12340000"));
        QCOMPARE(Text("lTempTarget"), QStringLiteral("30.0"));

        // Closed on the manager itself, so the page hears of it by signal, which takes a turn of
        // the event loop.
        QVERIFY(manager->CloseConnection());
        QTRY_COMPARE(Text("lComms"), QStringLiteral("Disconnected"));
        for (const char *label :
             {"lStatusFlags", "lFirmware", "lErrors", "lCurrentTemp", "lLiquidDetect"})
            QCOMPARE(Text(label), QString());
        QCOMPARE(Text("lTempTarget"), QStringLiteral("38.6"));
        QCOMPARE(Text("lGasCorrection"), QStringLiteral("0.974"));
        QCOMPARE(Text("lSerialNo"), QStringLiteral("00000000"));
        QCOMPARE(Text("lCellSerialNo"), QString());
        QCOMPARE(Child<QLineEdit>("leCellSerialNo")->text(), QString());
        QVERIFY(Child<QPushButton>("pTempTarget")->isEnabled());
        // Only the read opened a transaction; the disconnect closes none.
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);

        // The next login has the current tab read the configuration on its own.
        QVERIFY(Login());
        // No Tick here: Refresh has left the tab current, so the page's own timer has to send the
        // read. The kiosk kept its items, which is why the same serial comes back.
        QTRY_COMPARE_WITH_TIMEOUT(Text("lSerialNo"), QStringLiteral("12340000"), 10000);
        QCOMPARE(Count(QStringLiteral("getAllItems")), 2);
        QCOMPARE(started.count(), 2);
        QCOMPARE(finished.count(), 2);
    }

    // Each signal that can reach the page while it reads the configuration, writes the cell
    // serial or runs a command: the operation ends on the values it started with, and the
    // signal, held meanwhile, is applied once the page is idle.
    void signalsWaitForTheOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal");
        for (const char *operation : {"read", "write", "command"}) {
            for (const char *signal :
                 {"disconnect", "login", "tick", "command", "write", "serial write"})
                QTest::addRow("%s, %s", operation, signal) << operation << signal;
        }
    }

    void signalsWaitForTheOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        // 12340000 is the mark of the old state: a finished read would change it to 56780000 and a
        // disconnect to 00000000.
        state->SetSampleSystemItem(0, 0x1234);
        QVERIFY(Refresh());
        QCOMPARE(Text("lSerialNo"), QStringLiteral("12340000"));
        form->PollThread()->SetEnabled(false);
        // Both editors are filled after the read, which would have overwritten them. The cell
        // serial is for the write operation, and 40.2 is for the write signal, which sends 402.
        Child<QLineEdit>("leCellSerialNo")->setText(QStringLiteral("Ab3xY9z0"));
        Child<QDoubleSpinBox>("sbTempTarget")->setValue(40.2);
        kiosk->ClearRequests();
        const TSampleSystemForm::TOperation expected
            = operation == "read"    ? TSampleSystemForm::TOperation::ConfigRead
              : operation == "write" ? TSampleSystemForm::TOperation::ConfigWrite
                                     : TSampleSystemForm::TOperation::Command;
        // The page's own requests to the module, without the status polls.
        const auto sent = [this] {
            QStringList texts;
            for (const TEmulatorRequest &request : kiosk->Requests()) {
                if (request.cgi == SampleSystemCgi
                    && request.text != QLatin1String("sampleSystem.cgi?status"))
                    texts << request.text;
            }
            return texts;
        };
        bool during = false;
        QString held;
        // Typed while the operation runs: what a read then shows is not what is sent.
        const auto writeTypedSerial = [this] {
            Child<QLineEdit>("leSerialNumber")->setText(QStringLiteral("87654321"));
            Click("pSerialNumber");
        };
        const auto signalArrives = [&] {
            // Shows that the signal did arrive inside the operation; without this the row could
            // pass with the signal coming too late to matter.
            during = form->Operation() == expected;
            // The signal's own requests only: the operation's request in flight may reach the
            // kiosk meanwhile.
            const QString ownKind = signal == "command"        ? QStringLiteral("setCommand=3&")
                                    : signal == "write"        ? QStringLiteral("setItem=6&")
                                    : signal == "serial write" ? QStringLiteral("setItem=0&")
                                                               : QString();
            // The = and the & make the match exact, so setItem=6& does not count item 16 of the
            // cell serial. For a disconnect, login or tick the count is 0 and the checks at the
            // end decide.
            const auto signalSent
                = [&] { return ownKind.isEmpty() ? 0 : sent().filter(ownKind).size(); };
            const int before = signalSent();
            if (signal == "disconnect")
                form->CommsDisconnected();
            else if (signal == "login")
                form->CommsConnected();
            else if (signal == "tick")
                form->UpdateTimeout();
            else if (signal == "command")
                Click("pEjectSample");
            else if (signal == "write")
                Click("pTempTarget");
            else
                writeTypedSerial();
            // Read straight after the signal: the old serial and no added request mean that the
            // page has put the signal off.
            held = Text("lSerialNo") + " | " + QString::number(signalSent() - before);
        };
        // Delivered from the event loop the operation's first request waits in; the kiosk
        // answers that one late.
        kiosk->Script(TEmulatorStep()
                          .For(SampleSystemCgi)
                          .Containing(operation == "read"    ? "getAllItems"
                                      : operation == "write" ? "setItem"
                                                             : "setCommand")
                          .Delayed(300));
        // The connection is cut at its first call, because a held command or write opens a
        // transaction of its own later and would deliver the signal twice. The shared pointer
        // gives the lambda a handle to the connection that is made from that same lambda.
        auto started = std::make_shared<QMetaObject::Connection>();
        *started = connect(form.get(), &TSampleSystemForm::CommsStarted, this, [&, started] {
            disconnect(*started);
            // Queued, so it runs when the operation waits for its late answer; a direct call could
            // come before the request is sent.
            QMetaObject::invokeMethod(form.get(), signalArrives, Qt::QueuedConnection);
        });
        // Keeps the serial shown at the first CommsFinished, which is the operation's own. Later
        // ones belong to held signals, and a held disconnect changes the label afterwards.
        QString finished;
        connect(form.get(), &TSampleSystemForm::CommsFinished, this, [&] {
            if (finished.isEmpty())
                finished = Text("lSerialNo");
        });

        if (operation == "read") {
            state->SetSampleSystemItem(0, 0x5678);
            QCOMPARE(Refresh(), true);
        } else if (operation == "write") {
            Click("pCellSerialNo");
        } else {
            Click("pTakeSample");
        }

        QVERIFY(during);
        QCOMPARE(held, QString("12340000 | 0"));
        QCOMPARE(form->Operation(), TSampleSystemForm::TOperation::Idle);
        // The operation, whole, on what it started with.
        const QStringList requests = sent();
        QVERIFY(!requests.isEmpty());
        if (operation == "read") {
            QCOMPARE(requests.first(), QStringLiteral("sampleSystem.cgi?getAllItems"));
            QCOMPARE(finished, QStringLiteral("56780000"));
        } else if (operation == "write") {
            // The eight characters come first and in order, so nothing held was slipped in between
            // them.
            QCOMPARE(Writes().mid(0, 8), (TItems{{16, 'A'},
                                                 {17, 'b'},
                                                 {18, '3'},
                                                 {19, 'x'},
                                                 {20, 'Y'},
                                                 {21, '9'},
                                                 {22, 'z'},
                                                 {23, '0'}}));
        } else {
            QCOMPARE(requests.first(),
                     QStringLiteral("sampleSystem.cgi?setCommand=2&size=0&data=00"));
        }
        // Then the signal.
        const int own = operation == "read" ? 1 : operation == "write" ? 8 : 1;
        // own is the number of requests the operation makes itself: 1 for a read or a command, 8
        // for a write. A disconnect adds none, and its default serial appears now, after the
        // operation has ended.
        if (signal == "disconnect") {
            QCOMPARE(Text("lSerialNo"), QStringLiteral("00000000"));
            QCOMPARE(requests.size(), own);
        } else if (signal == "login") {
            // The read a login asks for is still due, also after a read that was under way when
            // the login came.
            QCOMPARE(Tick(), 1);
        } else if (signal == "tick") {
            QCOMPARE(requests.size(), own);
            // The tick is not made up for: a write leaves a read due, and still no getAllItems has
            // been sent.
            QCOMPARE(Count(QStringLiteral("getAllItems")), operation == "read" ? 1 : 0);
        } else if (signal == "command") {
            QCOMPARE(requests.size(), own + 1);
            QCOMPARE(requests.last(),
                     QStringLiteral("sampleSystem.cgi?setCommand=3&size=0&data=00"));
        } else if (signal == "write") {
            QCOMPARE(requests.size(), own + 1);
            // 402 is the 40.2 entered at the start. In the read rows the read has since refilled
            // the editor, so the value must have been taken at the click.
            QCOMPARE(Writes().last(), (QPair<int, int>(6, 402)));
        } else {
            QCOMPARE(requests.size(), own + 2);
            QCOMPARE(Writes().mid(Writes().size() - 2), (TItems{{0, 0x8765}, {1, 0x4321}}));
        }
    }

    // A disconnect that reaches the page while its status poll waits for the kiosk: the page
    // ends showing the link closed, whatever status the poll brings back.
    void disconnectDuringAPollIsShownLast()
    {
        QVERIFY(form->PollThread()->PollStatus());
        QCOMPARE(Text("lComms"), QStringLiteral("Connected"));
        form->SetActive(true);
        kiosk->Script(TEmulatorStep().For(SampleSystemCgi).Containing("status").Delayed(300));
        bool during = false;
        // Posted before the poll starts and run by the event loop the poll waits in, for which the
        // 300 ms delay leaves time. during proves that it ran.
        QMetaObject::invokeMethod(
            form.get(),
            [&] {
                during = true;
                form->CommsDisconnected();
            },
            Qt::QueuedConnection);

        form->PollThread()->PollTimerUp();
        // Stops the timer's polls before the checks. The manager is still logged in, as only the
        // page was told of a disconnect, and a further poll would show Connected again.
        form->SetActive(false);

        QVERIFY(during);
        QCOMPARE(Text("lComms"), QStringLiteral("Disconnected"));
        QCOMPARE(Text("lFirmware"), QString());
    }

    void opensOneUpdaterWindowAtATime()
    {
        // The window's module watcher sees no port of this machine.
        TNVXRS232Comms::SetPortListSource([] { return QList<TSerialPortInfo>(); });
        Click("pSSUpdater");
        // A QPointer turns null when its window is deleted, which the wait after close relies on.
        QPointer<SSUpdaterWindow> first = form->Updater()->Window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), QStringLiteral("KV SS Updater"));
        QVERIFY(!first->parent());
        Click("pSSUpdater");
        QCOMPARE(form->Updater()->Window(), first.data());

        first->close();
        // Closing deletes the window, but from the event loop, so the check waits.
        QTRY_VERIFY(!first);
        Click("pSSUpdater");
        QVERIFY(form->Updater()->Window());
        QVERIFY(form->Updater()->Window()->isVisible());
        // Destroys the page with its updater window open while the port list is still the empty
        // one, and the machine's own ports come back after that. The reset in cleanup then finds
        // nothing to do.
        form.reset();
        TNVXRS232Comms::SetPortListSource(nullptr);
    }
};

QTEST_MAIN(TestSampleSystemForm)
#include "tst_samplesystemform.moc"
