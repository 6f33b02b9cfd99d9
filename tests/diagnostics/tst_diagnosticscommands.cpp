// The Diagnostics page's hardware tests, service and factory writes, restart, camera test and
// firmware update, driven through its widgets against the emulated kiosk over loopback TCP.

#include "database/TKVDatabase.h"
#include "diagnostics/TDiagnosticsForm.h"
#include "diagnostics/factoryvalues.h"
#include "logs/TLogReportForm.h"
#include "records/TLogImage.h"
#include "tests/diagnostics/firmwareimages.h"
#include "tests/diagnostics/loggedinkiosk.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/patience.h"
#include "tests/support/sqlfixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Drives the page by clicking its widgets, then compares the requests the emulated kiosk received,
// the boxes the scripted answerer caught and the comms signals counted by two spies. One kiosk
// serves the whole run; the page is reused while it is still logged in at the factory level and
// rebuilt otherwise. A test that talks to the kiosk first obtains a logged-in page with a cleared
// request record, then scripts the kiosk's answers, queues the dialog answers and clicks. Scope
// guards put back state that outlives a test, because a failed comparison returns from the slot at
// once.
constexpr int kFactory = 1;
// Asked for in the row where the login itself requests less than the factory level. The kiosk
// grants what is asked unless told otherwise, so this gives a service login without scripting a
// lower grant.
constexpr int kService = 64;
// A single bit of the kiosk's status flags. The diagnostics element carries it as decimal text, so
// 0x2000 goes out as "8192".
constexpr quint32 kSDCard = 0x2000;

// Encodes a plain 32 by 24 picture in memory, so that the tests have bytes which really decode as
// an image. The result is empty if Qt cannot write JPEG, as the outcome of the save is not checked
// here.
QByteArray Jpeg()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Widgets that must be enabled at the factory level and disabled below it: the write buttons
// together with their editors, and the test count reset, which has no editor. A control that
// becomes factory-only needs its name added here to be covered.
const QStringList FactoryControls
    = {"pSerialNoWrite",  "leSerialNo",   "pBuildDateWrite",     "deBuildDate",
       "pCalFactorWrite", "dsbCalFactor", "pShortTermGainWrite", "dsbShortTermGain",
       "pBarometerWrite", "sbBarometer",  "pTestCountReset"};

// Searches the application's top-level windows because the page does not hand out the report it
// opens. Hidden reports are passed over, so a test can dismiss one by hiding it and then tell
// whether a new one was shown; null means that none is visible.
TLogReportForm *ShownReport()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *report = qobject_cast<TLogReportForm *>(widget); report && report->isVisible())
            return report;
    }
    return nullptr;
}

} // namespace

class TestDiagnosticsCommands : public QObject
{
    Q_OBJECT

private:
    // Declared before the page, so that it would be destroyed after it: the page holds a context
    // made from this kiosk's manager.
    std::unique_ptr<LoggedInKiosk> kiosk;
    std::unique_ptr<TDiagnosticsForm> form;
    // Both spies watch the current page and must be replaced whenever the page is. Their counts
    // add up over clicks, so a reused page needs them cleared before a test compares them.
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> finished;
    FirmwareImages images;
    // The firmware file's bytes, made once in initTestCase. Tests write them to local files and
    // later compare the kiosk's card with them, so no test may change them.
    QByteArray image;

    // Finds a widget by its object name and type. A missing name or a wrong type ends the whole
    // program through qFatal, which names the widget, instead of letting a null pointer reach the
    // caller. The page must exist when this is called.
    template <typename T>
    T *Field(const QString &name) const
    {
        T *widget = form->findChild<T *>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QString Text(const QString &label) const { return Field<QLabel>(label)->text(); }

    // A fresh page, logged in at the asked level (the kiosk grants it unless told otherwise).
    bool Open(int asked = kFactory, const QString &granted = QString())
    {
        // The old page goes before the link is closed, so it does not take part in the
        // disconnection. Closing the link comes next because the access level is settled at login:
        // a new level needs a new login.
        form.reset();
        if (kiosk->manager->IsLoggedIn() && !kiosk->Disconnect())
            return false;
        form = std::make_unique<TDiagnosticsForm>();
        form->SetComms(TKioskContext::Of(kiosk->manager));
        // The spies are attached before the connection is made, so signals raised from the login
        // onwards are counted on the new page.
        started = std::make_unique<QSignalSpy>(form.get(), &TDiagnosticsForm::CommsStarted);
        finished = std::make_unique<QSignalSpy>(form.get(), &TDiagnosticsForm::CommsFinished);
        if (!kiosk->Connect(asked, granted))
            return false;
        // The login reaches the page queued.
        const bool seen = QTest::qWaitFor(
            [this] {
                // Comparing the button with the page's own rule, instead of waiting for it to be
                // enabled, lets one wait serve logins that open the factory controls and logins
                // that leave them closed.
                return Field<QWidget>("pSerialNoWrite")->isEnabled()
                       == form->FactoryWritesAllowed();
            },
            KestrovaTest::Patient(5000));
        // Drops what the login itself sent, so a test can compare the request list with its own
        // requests alone.
        kiosk->kiosk->ClearRequests();
        return seen;
    }
    // A fresh page logged in to a kiosk with this bootloader, an SD card and the platform, which
    // the page has read (as it does once its tab is current).
    bool OpenForFirmware(const QString &bootloader, int platform)
    {
        // The platform and the diagnostics elements are set before the login, so the first values
        // the new page receives are already the ones the test asked for.
        kiosk->state->SetPlatform(platform, 0);
        kiosk->state->SetDiagnosticsElements({{"Serial", "12345678"},
                                              {"Firmware", "1.1000"},
                                              {"Bootloader", bootloader},
                                              {"StatusFlags", QString::number(kSDCard)}});
        // The three steps depend on each other: the login must succeed before the platform can be
        // read, and the bootloader text arrives on its own time, so it is awaited last. A firmware
        // click before that would be judged on values the page does not have yet.
        return Open() && ReadPlatform()
               && QTest::qWaitFor([&] { return Text("lBootloader") == bootloader; },
                                  KestrovaTest::Patient(5000));
    }
    bool ReadPlatform()
    {
        // Making the page active and running one timer tick by hand causes the reads at a known
        // moment. The page is made inactive again straight away, so later ticks do not mix such
        // reads into a test's request list.
        form->SetActive(true);
        form->UpdateTimeout();
        form->SetActive(false);
        // Success is judged by the request the kiosk received, so it must be looked up before the
        // record is cleared. The clearing then keeps these reads out of the caller's comparisons.
        const bool read = kiosk->Sent().contains("diagnostics.cgi?platform");
        kiosk->kiosk->ClearRequests();
        return read;
    }
    // The page is logged in from an earlier test at the factory level, or opens so.
    bool Ready()
    {
        // All three conditions are needed. Earlier tests may have restarted the kiosk, closed the
        // link or logged in at the service level, and each of those makes the old page useless for
        // a test that expects factory rights.
        if (form && kiosk->manager->IsLoggedIn()
            && kiosk->manager->GrantedAccessLevel() == kFactory) {
            // A reused page still carries the previous test's requests and signal counts; without
            // this clearing an expected count of 1 would include earlier clicks. Values such as a
            // clock set on the page do stay from test to test.
            kiosk->kiosk->ClearRequests();
            started->clear();
            finished->clear();
            return true;
        }
        // This path builds new spies, so there are no old counts to clear.
        return Open();
    }

private slots:
    void initTestCase()
    {
        kiosk = std::make_unique<LoggedInKiosk>();
        // A failed check in initTestCase makes Qt Test skip the test functions, so no test runs
        // against a kiosk that did not come up or without a firmware image.
        QVERIFY(kiosk->Ready());
        image = images.Make(256);
        QVERIFY2(!image.isEmpty(), qPrintable(images.Error()));
    }
    void cleanupTestCase()
    {
        // The page goes first because it uses the manager that the kiosk fixture provides.
        form.reset();
        kiosk.reset();
    }

    // Qt Test runs these slots in the order of declaration and calls a slot's _data partner first
    // for its rows. The tests share one kiosk, so state left by one is what the next begins with;
    // the helpers repair the login but not, for example, the settings or the log position.
    void writes_data();
    void writes();
    void gasPpmCutsEveryTenthToItsOwnValue();
    void factoryControlsNeedTheFactoryLevel_data();
    void factoryControlsNeedTheFactoryLevel();
    void serialAndBarometer_data();
    void serialAndBarometer();
    void switches_data();
    void switches();
    void switchesSendNothingLoggedOut();
    void clearings_data();
    void clearings();
    void clearingsSayWhatIsLost_data();
    void clearingsSayWhatIsLost();
    void clearingLeftUnansweredMayHaveErased();
    void testsAndCommands_data();
    void testsAndCommands();
    void restart_data();
    void restart();
    void restartLeftUnanswered_data();
    void restartLeftUnanswered();
    void camera_data();
    void camera();
    void firmwareRefusedBeforeAnyDialog_data();
    void firmwareRefusedBeforeAnyDialog();
    void firmwareUpdate_data();
    void firmwareUpdate();
    void firmwareDialogStartsAtTheLastFileOfThePlatform();
    void firmwareUpdateKeepsItsKiosk_data();
    void firmwareUpdateKeepsItsKiosk();
    void uncheckedImageIsRemovedAtTheNextLogin_data();
    void uncheckedImageIsRemovedAtTheNextLogin();
};

// The rows give the number expected on the wire, which depends on how the item is scaled. The
// shown text is compared just for the decimal boxes, which is why the date rows leave it empty.
void TestDiagnosticsCommands::writes_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("item");
    QTest::addColumn<quint32>("written");
    // Sent in tenths: 208.4 becomes 2084.
    QTest::newRow("gas PPM 208.4") << "dsbGasPPM" << QVariant(208.4) << "208.4"
                                   << "pWriteGasPPM" << 1 << 2084u;
    // The box keeps four decimals, so 1.23456 is rounded to 1.2346 as soon as it is set, and the
    // item carries it times 10000: 12346.
    QTest::newRow("cal factor 1.23456") << "dsbCalFactor" << QVariant(1.23456) << "1.2346"
                                        << "pCalFactorWrite" << 17 << 12346u;
    // Three decimals here, so 12.3456 becomes 12.346 and is sent times 1000. The number 12346 is
    // the same as in the row above although the scale differs.
    QTest::newRow("STG 12.3456") << "dsbShortTermGain" << QVariant(12.3456) << "12.346"
                                 << "pShortTermGainWrite" << 8 << 12346u;
    // Dates are packed with two decimal digits in each byte: year, month, day. 2019-03-14 is
    // therefore 0x190314, which appears in the request as the decimal number 1639188.
    QTest::newRow("build date 2019-03-14") << "deBuildDate" << QVariant(QDate(2019, 3, 14)) << ""
                                           << "pBuildDateWrite" << 0 << 0x190314u;
    // The packed year has two digits, so 2100 becomes 00 and the whole value is 0x000105, or 261
    // in the request.
    QTest::newRow("build date 2100-01-05") << "deBuildDate" << QVariant(QDate(2100, 1, 5)) << ""
                                           << "pBuildDateWrite" << 0 << 0x000105u;
    // The PC's date, as the page's clock gives it.
    QTest::newRow("service date") << "" << QVariant() << ""
                                  << "pServiceDateReset" << 48 << 0x240229u;
    // Zeroes go without a question.
    QTest::newRow("test count") << "" << QVariant() << ""
                                << "pTestCountReset" << 21 << 0u;
    QTest::newRow("coin count") << "" << QVariant() << ""
                                << "pClearCoinCount" << 22 << 0u;
}

// Runs one item write from the editor to the kiosk's stored value. The same steps serve rows
// without an editor, where the button alone decides the value.
void TestDiagnosticsCommands::writes()
{
    QFETCH(QString, editor);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QFETCH(QString, button);
    QFETCH(int, item);
    QFETCH(quint32, written);
    QVERIFY(Ready());
    TScriptedDialogAnswerer answerer;
    // A leap day one second before midnight: the service date must come out as 0x240229 whatever
    // the PC's date is, and must not slip to the next day. Rows that do not use the clock are
    // unaffected.
    form->SetClock([] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)); });
    // Gives the item a value that no row writes. Without it the rows that reset a count to 0 could
    // pass on a kiosk that already held 0.
    kiosk->state->SetConfigValue(item, 77);

    if (auto *box = form->findChild<QDoubleSpinBox *>(editor)) {
        box->setValue(value.toDouble());
        // Setting the value already rounds it to the box's decimals. Checking the text here
        // separates that rounding from the scaling done when the button is clicked.
        QCOMPARE(box->text(), shown);
    } else if (auto *date = form->findChild<QDateEdit *>(editor)) {
        date->setDate(value.toDate());
    }
    Field<QPushButton>(button)->click();

    // These writes go out without a question and, when they succeed, without a message.
    QCOMPARE(answerer.Boxes().size(), 0);
    // Comparing the whole list proves that there was one request and nothing besides it. The
    // trailing "write" belongs to it: the next check reads the committed value and not a pending
    // one.
    QCOMPARE(
        kiosk->Sent(),
        QStringList{QStringLiteral("config.cgi?setItem=%1&value=%2&write").arg(item).arg(written)});
    QCOMPARE(kiosk->state->CommittedConfigValue(item), written);
    // One start and one finish for a click: whoever listens to the pair must not be left waiting
    // or be told twice.
    QCOMPARE(started->count(), 1);
    QCOMPARE(finished->count(), 1);
}

// Tries all 431 tenths from 187.0 to 230.0. Many tenths have no exact double, so multiplying by
// ten and simply cutting could end one too low; each value the box can hold must still map to its
// own number.
void TestDiagnosticsCommands::gasPpmCutsEveryTenthToItsOwnValue()
{
    // Needs a page but no login, so it makes one just when no earlier test has left one behind.
    if (!form) {
        form = std::make_unique<TDiagnosticsForm>();
        form->SetComms(TKioskContext::Of(kiosk ? kiosk->manager : nullptr));
    }
    auto *box = Field<QDoubleSpinBox>("dsbGasPPM");
    // The limits are checked first because the loop relies on them: a narrower box would clamp the
    // outer values, and the comparison would then fail for a reason that has nothing to do with
    // the conversion.
    QCOMPARE(box->minimum(), 187.0);
    QCOMPARE(box->maximum(), 230.0);
    for (int tenths = 1870; tenths <= 2300; ++tenths) {
        box->setValue(tenths / 10.0);
        QCOMPARE(GasPpmItemValue(box->value()), quint32(tenths));
    }
    // Cut, never rounded up: a product a hair below the next whole number stays below it.
    QCOMPARE(GasPpmItemValue(208.49999), 2084u);
    // The other items are rounded instead of cut: 1.23455 times 10000 is 12345.5, which goes up to
    // 12346.
    QCOMPARE(RoundedItemValue(1.23455, 10000), 12346u);
}

// The second row is the important one: the page asks for the factory level but the kiosk grants
// less, so what counts is the level granted and not the one requested.
void TestDiagnosticsCommands::factoryControlsNeedTheFactoryLevel_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("granted");
    QTest::addColumn<bool>("open");
    QTest::newRow("asked factory, granted factory") << kFactory << "" << true;
    QTest::newRow("asked factory, granted service") << kFactory << "service" << false;
    QTest::newRow("asked service, granted service") << kService << "" << false;
}

// Checks the rule twice, on the widgets and on the slots behind them. It uses Open and not Ready
// because every row needs its own login, even when the old page has factory rights.
void TestDiagnosticsCommands::factoryControlsNeedTheFactoryLevel()
{
    QFETCH(int, asked);
    QFETCH(QString, granted);
    QFETCH(bool, open);
    QVERIFY(Open(asked, granted));
    for (const QString &name : FactoryControls) {
        auto *control = Field<QWidget>(name);
        // Compared with the expected state in both directions, so a control that stays closed at
        // the factory level fails as well as one that is open below it.
        QVERIFY2(control->isEnabled() == open, qPrintable(name));
        // A closed control must carry a tool tip and an open one none, so the user can learn why
        // it is disabled.
        QVERIFY2(control->toolTip().isEmpty() == open, qPrintable(name));
    }
    // Service writes stay open at every level.
    QVERIFY(Field<QPushButton>("pWriteGasPPM")->isEnabled());
    QVERIFY(Field<QPushButton>("pClearCoinCount")->isEnabled());

    // The slots hold the same line when called without the buttons.
    TScriptedDialogAnswerer answerer;
    // A disabled button stops clicks but not a direct call, so the slots have to check the level
    // themselves. With rights the six calls give six requests; without them none may reach the
    // kiosk.
    form->WriteSerialNo();
    form->WriteBarometricPressure();
    form->WriteBuildDate();
    form->WriteCalFactor();
    form->WriteShortTermGain();
    form->ResetTestCount();
    QCOMPARE(kiosk->Sent().size(), open ? 6 : 0);

    // Losing the link must close the controls again, whatever level was held. The test ends logged
    // out, so the next one that needs a login opens a fresh page.
    QVERIFY(kiosk->Disconnect());
    QTRY_VERIFY(!Field<QWidget>("pSerialNoWrite")->isEnabled());
}

// The rows cover three outcomes: accepted, refused by the page before anything is sent, and
// refused by the kiosk. An expected box text is the failure's prefix followed by its reason.
void TestDiagnosticsCommands::serialAndBarometer_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("barometer");
    QTest::addColumn<QString>("refusal"); // the kiosk's refusal of config.cgi, if any
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("box");
    // The serial number is padded with zeros to eight digits, so "123" is sent, and stored, as
    // 00000123.
    QTest::newRow("serial 123") << "pSerialNoWrite"
                                << "123" << 0 << "" << QStringList{"config.cgi?serial=00000123"}
                                << "";
    // One letter makes the text invalid. The empty request list shows that the page finds this out
    // by itself, without asking the kiosk.
    QTest::newRow("serial not a number")
        << "pSerialNoWrite"
        << "12A4" << 0 << "" << QStringList() << "Serial write failed: Invalid serial number";
    QTest::newRow("serial refused")
        << "pSerialNoWrite"
        << "99999999" << 0 << "Locked" << QStringList{"config.cgi?serial=99999999"}
        << "Serial write failed: Locked";
    QTest::newRow("barometer") << "pBarometerWrite"
                               << "" << 101325 << ""
                               << QStringList{"config.cgi?barometer=101325&write"} << "";
    QTest::newRow("barometer refused")
        << "pBarometerWrite"
        << "" << 35000 << "Locked" << QStringList{"config.cgi?barometer=35000&write"}
        << "Barometer write failed: Locked";
}

// Fills both editors in every row although one of them is meant for the other button. This also
// shows that a button sends its own editor's value and nothing of the other's.
void TestDiagnosticsCommands::serialAndBarometer()
{
    QFETCH(QString, button);
    QFETCH(QString, serial);
    QFETCH(int, barometer);
    QFETCH(QString, refusal);
    QFETCH(QStringList, sent);
    QFETCH(QString, box);
    QVERIFY(Ready());
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    // The refusal is scripted before the click and tied to config.cgi, the CGI that both writes
    // use.
    if (!refusal.isEmpty())
        kiosk->kiosk->Script(TEmulatorStep()
                                 .For("config.cgi")
                                 .Answering(TEmulatorAnswer::Failure("config.cgi", refusal)));
    Field<QLineEdit>("leSerialNo")->setText(serial);
    Field<QSpinBox>("sbBarometer")->setValue(barometer);
    Field<QPushButton>(button)->click();

    QCOMPARE(kiosk->Sent(), sent);
    QCOMPARE(answerer.Boxes().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Comms Error"));
        QCOMPARE(answerer.Boxes().at(0).text, box);
    }
    // The kiosk's own state is checked just after an accepted write; in the refused rows the error
    // box and the request list are the evidence.
    if (box.isEmpty() && button == QLatin1String("pSerialNoWrite"))
        QCOMPARE(kiosk->state->SerialNumber(), QStringLiteral("00000123"));
    if (box.isEmpty() && button == QLatin1String("pBarometerWrite"))
        QCOMPARE(kiosk->state->Barometer(), barometer);
    // Holds for the invalid serial number too: the pair of signals is raised once even though that
    // row sends nothing.
    QCOMPARE(started->count(), 1);
    QCOMPARE(finished->count(), 1);
}

// Pairs each check box with the word its commands are built from. The suffix "On" or "Off" is
// added in the test, so "pump" stands for pumpOn and pumpOff.
void TestDiagnosticsCommands::switches_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("word");
    QTest::newRow("fuel-cell short") << "cbFCShort"
                                     << "fcShort";
    QTest::newRow("beeper") << "cbBeeper"
                            << "beeper";
    QTest::newRow("pump") << "cbPump"
                          << "pump";
    QTest::newRow("auto-cal") << "cbAutoCal"
                              << "autoCal";
    QTest::newRow("spare output") << "cbSpareOut"
                                  << "spareOut";
    QTest::newRow("coins") << "cbCoins"
                           << "coins";
    QTest::newRow("coin inhibit") << "cbCoinInhibit"
                                  << "coinInhibit";
}

// Switches an output on and off through the kiosk and back to the page, then has one command
// refused. The box follows the state the kiosk reports, so the steps have to wait for the next
// diagnostics between clicks.
void TestDiagnosticsCommands::switches()
{
    QFETCH(QString, box);
    QFETCH(QString, word);
    QVERIFY(Ready());
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    // The kiosk's command list grows through the whole run, so the commands of this row are those
    // after the present length.
    const int before = kiosk->state->Commands().size();
    auto *check = Field<QCheckBox>(box);
    // The kiosk's next diagnostics show the output as switched.
    QTRY_VERIFY(!check->isChecked());
    check->click();
    // Waiting matters for the second click as well: if the kiosk's older report arrived in between
    // and cleared the box, that click would send "On" a second time.
    QTRY_VERIFY(check->isChecked());
    check->click();
    QTRY_VERIFY(!check->isChecked());
    QCOMPARE(kiosk->state->Commands().mid(before), (QStringList{word + "On", word + "Off"}));
    // The two clicks are counted here, before the refused one below adds its own signals.
    QCOMPARE(started->count(), 2);
    QCOMPARE(finished->count(), 2);
    QCOMPARE(answerer.Boxes().size(), 0);

    kiosk->kiosk->Script(TEmulatorStep()
                             .For("commands.cgi")
                             .Answering(TEmulatorAnswer::Failure("commands.cgi", "Busy")));
    // The box is off at this point, so the click asks for "On", and the refusal is shown with the
    // kiosk's own word.
    check->click();
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Comms Error"));
    QCOMPARE(answerer.Boxes().at(0).text, QStringLiteral("Busy"));
}

// Without a login the box still toggles under the mouse, as a plain check box does, but the page
// must neither send a command nor raise a signal nor complain.
void TestDiagnosticsCommands::switchesSendNothingLoggedOut()
{
    // The page is logged in first and then cut off, so the case tested is a page that has lost its
    // kiosk and not one that never had any.
    QVERIFY(Ready());
    QVERIFY(kiosk->Disconnect());
    TScriptedDialogAnswerer answerer;
    auto *pump = Field<QCheckBox>("cbPump");
    const bool before = pump->isChecked();
    pump->click();
    QCOMPARE(pump->isChecked(), !before);
    QCOMPARE(kiosk->Sent(), QStringList());
    QCOMPARE(started->count(), 0);
    QCOMPARE(answerer.Boxes().size(), 0);
}

// The rows list the requests in sending order. A clearing made of two steps stops at the first one
// that fails, and its result box then shows the failure alone.
void TestDiagnosticsCommands::clearings_data()
{
    QTest::addColumn<QString>("button"); // empty: the slot without a button
    QTest::addColumn<int>("answerCode");
    QTest::addColumn<QString>("failing"); // the request the kiosk refuses
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("resultTitle");
    QTest::addColumn<QString>("resultText");

    const QString internal = "log.cgi?clearInternal";
    const QString mirrored = "log.cgi?clearMirrored";
    const QString sdLog = "log.cgi?clearSDCard";
    const QString images = "camera.cgi?clearImages";
    // One button clears two logs, the internal one first and then the mirrored one, but reports
    // both with a single line.
    QTest::newRow("service log") << "pClearInternalLog" << int(QMessageBox::Ok) << ""
                                 << "Clear Internal Log" << QStringList{internal, mirrored}
                                 << "Clear Log Status"
                                 << "Successfully initiated erase of Internal logs\n";
    // The first step is refused, so the second is missing from the expected requests.
    QTest::newRow("service log, first refused")
        << "pClearInternalLog" << int(QMessageBox::Ok) << internal << "Clear Internal Log"
        << QStringList{internal} << "Clear Log Status"
        << "Refused";
    QTest::newRow("mirrored log") << "" << int(QMessageBox::Ok) << ""
                                  << "Clear Mirrored Log" << QStringList{mirrored}
                                  << "Clear Mirrored Log Status"
                                  << "Successfully initiated erase of mirrored log files\n";
    QTest::newRow("images") << "pClearImages" << int(QMessageBox::Ok) << ""
                            << "Clear Images" << QStringList{images} << "Clear Images"
                            << "Successfully initiated erase of image files\n";
    // Clearing the SD log also erases the images. Here the result has one line for each step.
    QTest::newRow("SD log") << "pClearSDLog" << int(QMessageBox::Ok) << ""
                            << "Clear SD Log" << QStringList{sdLog, images} << "Clear Log Status"
                            << "Successfully cleared SD Card logs\nSuccessfully cleared images\n";
    // The first step succeeds and the second fails: both were sent, yet the result shows the
    // refusal without mentioning the log already cleared.
    QTest::newRow("SD log, images refused")
        << "pClearSDLog" << int(QMessageBox::Ok) << images << "Clear SD Log"
        << QStringList{sdLog, images} << "Clear Log Status"
        << "Refused";
    QTest::newRow("SD log, cancelled") << "pClearSDLog" << int(QMessageBox::Cancel) << ""
                                       << "Clear SD Log" << QStringList() << ""
                                       << "";
    // Leaving the question with Escape must count as Cancel.
    QTest::newRow("images, escaped") << "pClearImages" << int(QMessageBox::Escape) << ""
                                     << "Clear Images" << QStringList() << ""
                                     << "";
}

// Answers the question, follows the requests and reads the result box. Whether anything should
// happen depends on one thing, an OK to the question.
void TestDiagnosticsCommands::clearings()
{
    QFETCH(QString, button);
    QFETCH(int, answerCode);
    const auto answer = QMessageBox::StandardButton(answerCode);
    QFETCH(QString, failing);
    QFETCH(QString, question);
    QFETCH(QStringList, sent);
    QFETCH(QString, resultTitle);
    QFETCH(QString, resultText);
    QVERIFY(Ready());
    TScriptedDialogAnswerer answerer;
    // The first answer is for the question and the second for the result box. In the cancelled
    // rows the second is not used, and it disappears with the answerer at the end of the row.
    answerer.AnswerNextBox(answer);
    answerer.AnswerNextBox(QMessageBox::Ok);
    // A photo on the card, so there is something whose disappearance can be checked at the end.
    kiosk->card->AddFile("sd:/IMAGES/IF000000/IM000001.JPG", Jpeg());
    if (!failing.isEmpty()) {
        // The part before the question mark, such as "camera.cgi" from "camera.cgi?clearImages",
        // since the steps are matched by CGI name.
        const QString cgi = failing.section('?', 0, 0);
        // Earlier requests of the same CGI pass.
        for (const QString &text : sent) {
            // In the present rows the refused request is the first of its CGI, so no passing step
            // is added. Were "log.cgi?clearMirrored" refused, the internal clearing before it
            // would take one passing step, and the refusal would meet the second request.
            if (text == failing)
                break;
            if (text.startsWith(cgi))
                kiosk->kiosk->Script(TEmulatorStep().For(cgi));
        }
        kiosk->kiosk->Script(
            TEmulatorStep().For(cgi).Answering(TEmulatorAnswer::Failure(cgi, "Refused")));
    }
    if (button.isEmpty())
        form->ClearMirroredLogClicked();
    else
        Field<QPushButton>(button)->click();

    // Checked first, so that a missing question fails here and not as an invalid index in the
    // lines below.
    QVERIFY(answerer.Boxes().size() >= 1);
    QCOMPARE(answerer.Boxes().at(0).title, question);
    QCOMPARE(answerer.Boxes().at(0).icon, QMessageBox::Question);
    QCOMPARE(answerer.Boxes().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(kiosk->Sent(), sent);
    // Both Cancel and Escape make this false: then the question is the one box shown, nothing is
    // sent and neither signal is raised.
    const bool ran = answer == QMessageBox::Ok;
    QCOMPARE(answerer.Boxes().size(), ran ? 2 : 1);
    QCOMPARE(started->count(), ran ? 1 : 0);
    QCOMPARE(finished->count(), ran ? 1 : 0);
    if (ran) {
        QCOMPARE(answerer.Boxes().at(1).title, resultTitle);
        QCOMPARE(answerer.Boxes().at(1).text, resultText);
    }
    // The expectation follows the request and not the reply: in the row where the image clearing
    // is answered with a refusal, the photo is expected to be gone as well.
    QCOMPARE(kiosk->card->HasFile("sd:/IMAGES/IF000000/IM000001.JPG"),
             !sent.contains("camera.cgi?clearImages"));
}

// Each question says what goes: "Clear SD Test Logs" the images too, and every clearing, while
// the kiosk holds records that the database (the connection manager's own) has not, that those
// are lost. Cancel stays the default; nothing is sent unless the user says OK.
void TestDiagnosticsCommands::clearingsSayWhatIsLost_data()
{
    QTest::addColumn<QString>("button"); // empty: the slot without a button
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("question");

    // The pieces are joined in a fixed order: what is erased, the pending note, how final the loss
    // is, the advice to synchronise, and the closing question. Rows without pending records have
    // just the first and the last.
    const QString pending = "\n\nThe device holds log records that are not in the database yet.\n";
    const QString keep = " Synchronise the log first to keep them.";
    const QString internal = "This will initiate the erasing of the Internal log which will "
                             "take about 30 seconds.";
    const QString mirrored = "This will initiate the erasing of the mirrored log which will take "
                             "about 30 seconds.";
    const QString images
        = "This will initiate the erasing of the images which could take several minutes.";
    const QString sdLog = "This will clear the SD Card log.\nIt will also erase all images.";
    const QString go = "\n\nContinue?";
    // Grouped, so that the flag changes twice.
    QTest::newRow("service log") << "pClearInternalLog" << false << internal + go;
    QTest::newRow("mirrored log") << "" << false << mirrored + go;
    QTest::newRow("images") << "pClearImages" << false << images + go;
    QTest::newRow("SD log") << "pClearSDLog" << false << sdLog + go;
    QTest::newRow("service log, records pending")
        << "pClearInternalLog" << true
        << internal + pending + "This erases them for good." + keep + go;
    // The wording is weaker here than for the internal log: "may erase" against "erases". The
    // images row speaks of the photos of those records instead of the records themselves.
    QTest::newRow("mirrored log, records pending")
        << "" << true << mirrored + pending + "This may erase them for good." + keep + go;
    QTest::newRow("images, records pending")
        << "pClearImages" << true
        << images + pending + "This erases their photos for good." + keep + go;
    QTest::newRow("SD log, records pending")
        << "pClearSDLog" << true
        << sdLog + pending + "This may erase them and their photos for good." + keep + go;
    // Back to none, as the rest of the tests expect.
    QTest::newRow("SD log, none pending any more") << "pClearSDLog" << false << sdLog + go;
}

// Brings the kiosk and the manager to the asked state, waits until the manager has noticed, and
// then reads the question and cancels it.
void TestDiagnosticsCommands::clearingsSayWhatIsLost()
{
    QFETCH(QString, button);
    QFETCH(bool, pending);
    QFETCH(QString, question);
    QVERIFY(Ready());
    // The manager keeps the kiosk's row in a database of its own; the kiosk's newest record is
    // past the bookmark stored there (there is none), or it reports no log at all.
    const QString file = kiosk->dir.filePath(QStringLiteral("pending.db"));
    // Done by the first row that gets here; the file's existence tells later rows that the manager
    // already has its database. The tables must be created before the manager is given the
    // connection.
    if (!QFile::exists(file)) {
        Kestrova::Database::TKVDatabase database(kiosk->settings, SqliteSettings(file));
        QVERIFY(database.Initialise(true).IsOk());
        kiosk->manager->SetDatabaseConnection(SqliteSettings(file, QStringLiteral("Comms")));
    }
    // Position 120 with nothing stored makes records pending; zeros stand for a kiosk without a
    // log.
    kiosk->state->SetLogPosition(pending ? 120 : 0, pending ? 5 : 0);
    // As the polls find it; the next ones find the same.
    QTRY_COMPARE_WITH_TIMEOUT(kiosk->manager->LogsPending(), pending, 10000);
    // The wait above lets the manager talk to the kiosk for up to ten seconds, so its requests are
    // dropped before the empty list is compared.
    kiosk->kiosk->ClearRequests();

    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Cancel);
    if (button.isEmpty())
        form->ClearMirroredLogClicked();
    else
        Field<QPushButton>(button)->click();
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().at(0).text, question);
    QCOMPARE(answerer.Boxes().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // A user who just presses Enter must not lose records, so this holds with and without pending
    // ones.
    QCOMPARE(answerer.Boxes().at(0).defaultButton, QMessageBox::Cancel);
    QCOMPARE(kiosk->Sent(), QStringList());
}

// A clearing the kiosk took in but never answered may be erasing all the same: the result says
// so, and the next step of the clearing is not sent.
void TestDiagnosticsCommands::clearingLeftUnansweredMayHaveErased()
{
    QVERIFY(Ready());
    // The silent kiosk would otherwise hold the test for the normal timeout; 300 ms is enough on
    // loopback. The guard on the next line sets the value back to 0 even if a comparison fails.
    kiosk->manager->SetReplyTimeout(300);
    const auto quick = qScopeGuard([this] { kiosk->manager->SetReplyTimeout(0); });
    // Tied to the clearing's own text, so that another log.cgi request cannot use up the silence.
    kiosk->kiosk->Script(TEmulatorStep().For("log.cgi").Containing("clearInternal").Silent());
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    Field<QPushButton>("pClearInternalLog")->click();
    QCOMPARE(answerer.Boxes().size(), 2);
    QCOMPARE(answerer.Boxes().at(1).title, QStringLiteral("Clear Log Status"));
    QCOMPARE(answerer.Boxes().at(1).text,
             QStringLiteral("Failed to send command\n\nThe device did not answer, so it may have "
                            "started erasing all the same."));
    // The mirrored log's clearing would have followed, so its absence shows that an unknown
    // outcome stops the sequence just as a refusal does.
    QCOMPARE(kiosk->Sent(), QStringList{"log.cgi?clearInternal"});
}

// Commands with a result label report success and failure there and open no box. Those without a
// label stay quiet on success and show a box on failure.
void TestDiagnosticsCommands::testsAndCommands_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("box");
    QTest::newRow("SD card") << "1.1000"
                             << "pSDCardTest" << false << "commands.cgi?testSD"
                             << "lSDCardTestResult"
                             << "Success"
                             << "";
    QTest::newRow("SD card fails") << "1.1000"
                                   << "pSDCardTest" << true << "commands.cgi?testSD"
                                   << "lSDCardTestResult"
                                   << "No Card"
                                   << "";
    QTest::newRow("calibrate") << "1.1000"
                               << "pCalibrate" << false << "commands.cgi?calibrate"
                               << ""
                               << ""
                               << "";
    QTest::newRow("calibrate fails") << "1.1000"
                                     << "pCalibrate" << true << "commands.cgi?calibrate"
                                     << ""
                                     << ""
                                     << "No Card";
    QTest::newRow("clear errors") << "1.1000"
                                  << "pClearErrors" << false << "diagnostics.cgi?clearErrors"
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("clear errors fails") << "1.1000"
                                        << "pClearErrors" << true << "diagnostics.cgi?clearErrors"
                                        << ""
                                        << ""
                                        << "No Card";
    // This row and the 1.0804 one mark the border in the printer test's wording: from 1.0805 the
    // label says "Initiated", just below it "Success", for the same request.
    QTest::newRow("printer on 1.0805") << "1.0805"
                                       << "pPrinterTest" << false << "commands.cgi?testPrinter"
                                       << "lPrintTestResult"
                                       << "Initiated"
                                       << "";
    QTest::newRow("printer fails") << "1.0805"
                                   << "pPrinterTest" << true << "commands.cgi?testPrinter"
                                   << "lPrintTestResult"
                                   << "No Card"
                                   << "";
    QTest::newRow("printer on 1.0804") << "1.0804"
                                       << "pPrinterTest" << false << "commands.cgi?testPrinter"
                                       << "lPrintTestResult"
                                       << "Success"
                                       << "";
}

// Puts the kiosk on the row's firmware, arranges the refusal if there is one, clicks and checks
// where the outcome is shown.
void TestDiagnosticsCommands::testsAndCommands()
{
    QFETCH(QString, firmware);
    QFETCH(QString, button);
    QFETCH(bool, refused);
    QFETCH(QString, request);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QFETCH(QString, box);
    // The login reads the firmware at once; a poll could take a second.
    kiosk->state->SetFirmware(firmware);
    // A new login is made just when the version changes; rows with the same firmware share the
    // page. Ready then clears the records in either case.
    if (kiosk->manager->Diagnostics().Firmware() != firmware)
        QVERIFY(Open());
    QVERIFY(Ready());
    QCOMPARE(kiosk->manager->Diagnostics().Firmware(), firmware);
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    const QString cgi = request.section('?', 0, 0);
    // The kiosk's polls use diagnostics.cgi too: only the command itself is refused.
    if (refused && cgi == QLatin1String("diagnostics.cgi"))
        kiosk->state->RefuseDiagnosticsCommand(request.section('?', 1), "No Card");
    else if (refused)
        kiosk->kiosk->Script(
            TEmulatorStep().For(cgi).Answering(TEmulatorAnswer::Failure(cgi, "No Card")));
    // A refusal set on the kiosk's state stays until it is lifted with an empty reason, unlike a
    // scripted step. Left in place, it would also refuse "clearErrors" in later tests.
    const auto accept
        = qScopeGuard([this] { kiosk->state->RefuseDiagnosticsCommand("clearErrors", QString()); });
    Field<QPushButton>(button)->click();

    // Looked for within the list and not compared with all of it, since other traffic may lie
    // beside it.
    QVERIFY(kiosk->Sent().contains(request));
    if (!label.isEmpty())
        QCOMPARE(Text(label), shown);
    QCOMPARE(answerer.Boxes().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Comms Error"));
        QCOMPARE(answerer.Boxes().at(0).text, box);
    }
    QCOMPARE(started->count(), 1);
    QCOMPARE(finished->count(), 1);
}

// The two rows that restart differ in the user's auto-connect setting, which has to come back
// afterwards whichever value it had.
void TestDiagnosticsCommands::restart_data()
{
    QTest::addColumn<bool>("autoConnect");
    QTest::addColumn<int>("answerCode");
    QTest::addColumn<bool>("refused");
    QTest::newRow("restarts, auto-connect on") << true << int(QMessageBox::Ok) << false;
    QTest::newRow("restarts, auto-connect off") << false << int(QMessageBox::Ok) << false;
    QTest::newRow("refused") << true << int(QMessageBox::Ok) << true;
    QTest::newRow("cancelled") << true << int(QMessageBox::Cancel) << false;
}

// Follows a restart through the question, the switching off of auto-connect, the request, the wait
// and the loss of the link, and checks that the refused and cancelled ways leave the link alone.
void TestDiagnosticsCommands::restart()
{
    QFETCH(bool, autoConnect);
    QFETCH(int, answerCode);
    const auto answer = QMessageBox::StandardButton(answerCode);
    QFETCH(bool, refused);
    QVERIFY(Ready());
    const std::shared_ptr<TKVUSettings> user = kiosk->SettingsWithAutoConnect(autoConnect);
    // Replaces the settings for the whole program and not just for this page, so the guard below
    // must put the kiosk's own back before another test runs.
    SetSettings(user);
    const auto restore = qScopeGuard([this] { SetSettings(kiosk->settings); });
    QSignalSpy autoConnects(form.get(), &TDiagnosticsForm::updateAutoConnect);
    QList<int> waits;
    QString busyLabel;
    // Replaces the real wait of several seconds, so the test goes on at once. It also runs at the
    // one moment when the busy window should be visible, which is why its text is noted here.
    form->SetRestartWait([&](int ms) {
        waits << ms;
        if (auto *busy = form->findChild<QProgressDialog *>(); busy && busy->isVisible())
            busyLabel = busy->labelText();
    });
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(answer);
    answerer.AnswerNextBox(QMessageBox::Ok);
    // Set on the command and not as a scripted step, because the polls use diagnostics.cgi too and
    // could take the step first.
    if (refused)
        kiosk->state->RefuseDiagnosticsCommand("Restart", "Busy");
    const auto accept
        = qScopeGuard([this] { kiosk->state->RefuseDiagnosticsCommand("Restart", QString()); });
    Field<QPushButton>("pRestartUnit")->click();

    QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Restart Unit"));
    QCOMPARE(answerer.Boxes().at(0).text,
             QStringLiteral("This will restart the unit.\nAre you sure you want to continue?"));
    // Auto-connect is switched off and then set back to the user's choice in every row, even when
    // the question is cancelled. Without the second signal a cancelled restart would leave it off.
    QCOMPARE(autoConnects.size(), 2);
    QCOMPARE(autoConnects.at(0).at(0).toBool(), false);
    QCOMPARE(autoConnects.at(1).at(0).toBool(), autoConnect);
    const bool asked = answer == QMessageBox::Ok;
    QCOMPARE(kiosk->Sent(), asked ? QStringList{"diagnostics.cgi?Restart"} : QStringList());
    QCOMPARE(started->count(), asked ? 1 : 0);
    QCOMPARE(finished->count(), asked ? 1 : 0);
    // The busy window must have been deleted and not just hidden, or it would be found among the
    // page's children.
    QVERIFY(!form->findChild<QProgressDialog *>());
    if (asked && !refused) {
        // One wait of 6000 ms, and no further box after the question: the page shows a successful
        // restart through its state, not through a message.
        QCOMPARE(waits, QList<int>{6000});
        QCOMPARE(busyLabel, QStringLiteral("Unit Restarting..."));
        QCOMPARE(answerer.Boxes().size(), 1);
        QTRY_VERIFY(!kiosk->manager->IsLoggedIn());
        QTRY_COMPARE(Text("lComms"), QStringLiteral("Disconnected"));
    } else {
        // With no restart under way there is nothing to wait for, and the login must survive.
        QVERIFY(waits.isEmpty());
        QVERIFY(kiosk->manager->IsLoggedIn());
        QCOMPARE(answerer.Boxes().size(), refused ? 2 : 1);
        if (refused) {
            QCOMPARE(answerer.Boxes().at(1).title, QStringLiteral("Comms Error"));
            QCOMPARE(answerer.Boxes().at(1).text, QStringLiteral("Busy"));
        }
    }
}

// A kiosk that takes the restart request and goes before it answers, or says nothing, is no
// kiosk that refused: it may be restarting, or updating from the image just uploaded. The page
// lets it go and says that the outcome is not known.
void TestDiagnosticsCommands::restartLeftUnanswered_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("restart"); // "dropped", "silent"
    QTest::addColumn<QString>("text");
    const QString unit = "The unit did not answer the restart request, so it may be restarting "
                         "now.\nWait for it to start again, then reconnect.";
    const QString update
        = "The device did not answer the restart request, so it may be updating itself now.\n\n"
          "Do not power it off. Wait about 2 minutes, then reconnect and check its firmware "
          "version before restarting it manually.";
    QTest::newRow("restart, link dropped") << "pRestartUnit"
                                           << "dropped" << unit;
    QTest::newRow("restart, no answer") << "pRestartUnit"
                                        << "silent" << unit;
    QTest::newRow("update, link dropped") << "pUpdateFirmware"
                                          << "dropped" << update;
    QTest::newRow("update, no answer") << "pUpdateFirmware"
                                       << "silent" << update;
}

// Uses one body for the plain restart and for the firmware update, because both end with the same
// request. They differ in the text shown, in the wait and in what remains on the card.
void TestDiagnosticsCommands::restartLeftUnanswered()
{
    QFETCH(QString, button);
    QFETCH(QString, restart);
    QFETCH(QString, text);
    const bool update = button == QLatin1String("pUpdateFirmware");
    const QString path = images.Path("KVFK60_restart.S19");
    if (update) {
        QFile local(path);
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(image);
        local.close();
        // The image is written before the page opens, and 1.0900 is a bootloader that does not
        // check images itself, so this upload includes the read-back.
        QVERIFY(OpenForFirmware("1.0900", 1));
    } else {
        QVERIFY(Ready());
    }
    QList<int> waits;
    form->SetRestartWait([&](int ms) { waits << ms; });
    kiosk->manager->SetReplyTimeout(300);
    const auto quick = qScopeGuard([this] { kiosk->manager->SetReplyTimeout(0); });
    // Matching on "Restart" keeps the polls, which use the same CGI, from taking the step. It is
    // copied below because the base is const and each variant adds its own ending.
    const TEmulatorStep step = TEmulatorStep().For("diagnostics.cgi").Containing("Restart");
    kiosk->kiosk->Script(restart == QLatin1String("dropped") ? TEmulatorStep(step).DroppedAfter(0)
                                                             : TEmulatorStep(step).Silent());
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    if (update)
        answerer.AnswerNextFile(path);
    Field<QPushButton>(button)->click();

    QStringList titles;
    for (const auto &box : answerer.Boxes())
        titles << box.title;
    // Two boxes and no others: the outcome is reported as unconfirmed, not as an error.
    QCOMPARE(titles, (QStringList{update ? "Caution" : "Restart Unit", "Restart Not Confirmed"}));
    QCOMPARE(answerer.Boxes().last().text, text);
    QVERIFY(kiosk->Sent().contains("diagnostics.cgi?Restart"));
    // This is the request, in its encoded form, that would remove sd:\KESTROVA.S19. The kiosk may
    // be installing from that file, so the page must not take it away after an unanswered restart.
    QVERIFY(!kiosk->Sent().contains("FO.cgi?RM&P=sd%3A%5CKESTROVA.S19"));
    // The plain restart still waits its 6000 ms; the update does not, as its message tells the
    // user how long to wait.
    QCOMPARE(waits, update ? QList<int>() : QList<int>{6000});
    if (update)
        QCOMPARE(kiosk->card->File("sd:\\KESTROVA.S19"), image);
    QTRY_VERIFY(!kiosk->manager->IsLoggedIn());
    QVERIFY(!form->findChild<QProgressDialog *>());
}

// The label gives success or a reason, and the report window is expected in the successful row
// alone.
void TestDiagnosticsCommands::camera_data()
{
    QTest::addColumn<QString>("photo"); // "jpeg", "garbage", "none", "error"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("reported");
    QTest::newRow("photo") << "jpeg"
                           << "Success" << true;
    // The download refuses what is no image before the page sees it.
    QTest::newRow("corrupt photo") << "garbage"
                                   << "Error: Invalid Image" << false;
    QTest::newRow("camera took none") << "none"
                                      << "Error: Invalid Image Data" << false;
    QTest::newRow("camera error") << "error"
                                  << "Error: Camera Busy" << false;
}

// Prepares the emulated camera, runs the test and compares the label with the presence of a report
// window. The steps after the click also try the page's own check of the picture data.
void TestDiagnosticsCommands::camera()
{
    QFETCH(QString, photo);
    QFETCH(QString, shown);
    QFETCH(bool, reported);
    QVERIFY(Ready());
    TScriptedDialogAnswerer answerer;
    if (photo == QLatin1String("error"))
        kiosk->card->SetCameraError("Camera Busy");
    else
        kiosk->card->SetCamera(7, 0, photo != QLatin1String("none"),
                               photo == QLatin1String("jpeg") ? Jpeg()
                                                              : QByteArray("not a picture"));
    // A report from an earlier row or test may still be visible and would be taken for a new one.
    if (TLogReportForm *open = ShownReport())
        open->hide();
    Field<QPushButton>("pCameraTest")->click();

    QCOMPARE(Text("lCameraTestResult"), shown);
    // Taken with value(0), which gives an empty string for an empty list, so a missing request
    // fails the comparison instead of reading past the end.
    QCOMPARE(kiosk->Sent().value(0), QStringLiteral("camera.cgi?cameraTest"));
    TLogReportForm *report = ShownReport();
    QCOMPARE(report != nullptr, reported);
    if (report)
        QCOMPARE(report->windowTitle().isEmpty(), false);
    QCOMPARE(answerer.Boxes().size(), 0);
    QCOMPARE(started->count(), 1);

    // The same photo bytes handed over directly, when they do not decode.
    if (photo == QLatin1String("garbage")) {
        // Skips the download, which would have refused these bytes itself, and so reaches the
        // page's second check. Its message is "Invalid Image Data" where the download's was
        // "Invalid Image".
        form->ShowCameraTestImage(TLogImage("IM000007.JPG", "not a picture"));
        QCOMPARE(Text("lCameraTestResult"), QStringLiteral("Error: Invalid Image Data"));
        QVERIFY(!ShownReport());
    }
    if (report)
        report->hide();
}

// Conditions on the kiosk's side that make an update pointless, whatever file would be picked. The
// last row has a usable bootloader, so the platform alone is what stops it.
void TestDiagnosticsCommands::firmwareRefusedBeforeAnyDialog_data()
{
    QTest::addColumn<QString>("bootloader");
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("error");
    QTest::newRow("bootloader UNKNOWN")
        << "UNKNOWN" << 3 << "No bootloader detected in connected device";
    QTest::newRow("bootloader 1.0002")
        << "1.0002" << 3
        << "The firmware in the connected device must be updated manually via USB stick";
    QTest::newRow("simulator") << "1.1000" << 2 << "Unknown target platform";
}

// The refusal must come before the user is asked for a file, so no file dialog, one error box and
// no request are expected.
void TestDiagnosticsCommands::firmwareRefusedBeforeAnyDialog()
{
    QFETCH(QString, bootloader);
    QFETCH(int, platform);
    QFETCH(QString, error);
    QVERIFY(OpenForFirmware(bootloader, platform));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    Field<QPushButton>("pUpdateFirmware")->click();

    QCOMPARE(answerer.FileDialogs().size(), 0);
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Error"));
    QCOMPARE(answerer.Boxes().at(0).text, error);
    QCOMPARE(kiosk->Sent(), QStringList());
}

// The rows follow the order of the steps: choosing the file, checking it, the caution, the upload.
// A row that stops early has fewer box titles and sends nothing.
void TestDiagnosticsCommands::firmwareUpdate_data()
{
    QTest::addColumn<QString>("file"); // "image", "empty", "missing", "frame", "cancel"
    QTest::addColumn<int>("cautionCode");
    QTest::addColumn<bool>("uploadRefused");
    QTest::addColumn<QStringList>("boxes"); // titles in order
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<bool>("sent");
    const QString done
        = "The firmware was successfully uploaded to the device.\n\nThe device will now disconnect "
          "and "
          "update itself.\nAllow a minimum of 2 minutes before attempting to reconnect.";
    QTest::newRow("uploaded") << "image" << int(QMessageBox::Ok) << false
                              << QStringList{"Caution", "Information"} << done << true;
    // Both the upload and the removal after it are refused, so the message combines the two
    // failures and tells the user how to delete the file by hand.
    QTest::newRow("upload refused")
        << "image" << int(QMessageBox::Ok) << true << QStringList{"Caution", "Error"}
        << "Failed to upload file to device\n\nFailed to remove file from device.\n\nRemove "
           "SD Card and manually delete sd:\\KESTROVA.S19 if it exists"
        << true;
    QTest::newRow("caution cancelled")
        << "image" << int(QMessageBox::Cancel) << false << QStringList{"Caution"} << "" << false;
    QTest::newRow("file dialog cancelled")
        << "cancel" << int(QMessageBox::Ok) << false << QStringList() << "" << false;
    QTest::newRow("empty file") << "empty" << int(QMessageBox::Ok) << false << QStringList{"Error"}
                                << "Invalid firmware file" << false;
    QTest::newRow("file gone") << "missing" << int(QMessageBox::Ok) << false << QStringList{"Error"}
                               << "Invalid firmware file" << false;
    // A file with the right line format that holds just a header and an end record. It has nothing
    // to install, so it is refused like an empty one.
    QTest::newRow("no data records") << "frame" << int(QMessageBox::Ok) << false
                                     << QStringList{"Error"} << "Invalid firmware file" << false;
}

// Runs the update from the file dialog to the restart, with the row deciding where it ends.
// Afterwards the card and the login show how far it really went.
void TestDiagnosticsCommands::firmwareUpdate()
{
    QFETCH(QString, file);
    QFETCH(int, cautionCode);
    const auto caution = QMessageBox::StandardButton(cautionCode);
    QFETCH(bool, uploadRefused);
    QFETCH(QStringList, boxes);
    QFETCH(QString, lastText);
    QFETCH(bool, sent);
    QString path = images.Path("KVFK60_" + file + ".S19");
    QFile local(path);
    // For "missing" the path is handed to the dialog without the file ever being made, as if it
    // had been deleted after it was picked.
    if (file != QLatin1String("missing")) {
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(file == QLatin1String("image")   ? image
                    : file == QLatin1String("frame") ? QByteArray("S00600004844521B\nS9030000FC\n")
                                                     : QByteArray());
        local.close();
    }

    QVERIFY(OpenForFirmware("1.1000", 1));
    // An older image under the same name. If it is still "old" at the end, the stopped update did
    // not touch the card.
    kiosk->card->AddFile("sd:\\KESTROVA.S19", "old");
    if (uploadRefused) {
        // The upload uses FW.cgi and the removal FO.cgi, so the two refusals do not get in each
        // other's way.
        kiosk->kiosk->Script(
            TEmulatorStep().For("FW.cgi").Answering(TEmulatorAnswer::Failure("FW.cgi", "Full")));
        kiosk->kiosk->Script(
            TEmulatorStep().For("FO.cgi").Answering(TEmulatorAnswer::Failure("FO.cgi", "Busy")));
    }

    TScriptedDialogAnswerer answerer;
    // An empty path is the answer of a user who cancels the dialog. The box answers after it are
    // used in order: the caution first, then the final message.
    answerer.AnswerNextFile(file == QLatin1String("cancel") ? QString() : path);
    answerer.AnswerNextBox(caution);
    answerer.AnswerNextBox(QMessageBox::Ok);
    started->clear();
    Field<QPushButton>("pUpdateFirmware")->click();

    QCOMPARE(answerer.FileDialogs().size(), 1);
    const TFileDialogRequest &request = answerer.FileDialogs().at(0).request;
    QCOMPARE(request.caption, QStringLiteral("Open Firmware File"));
    QCOMPARE(request.directory, kiosk->settings->FirmwarePath() + "/");
    // Platform 1 fixes the filter, so the user is offered the image names of that platform.
    QCOMPARE(request.filter, QStringLiteral("Kestrova K60_KSDK (KVFK60*.S19 KVHK60*.S19)"));
    QStringList titles;
    for (const auto &box : answerer.Boxes())
        titles << box.title;
    QCOMPARE(titles, boxes);
    if (!lastText.isEmpty())
        QCOMPARE(answerer.Boxes().last().text, lastText);
    if (boxes.value(0) == QLatin1String("Caution")) {
        QCOMPARE(answerer.Boxes().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(answerer.Boxes().at(0).text.contains("manually.Wait about 2 minutes"));
    }
    QCOMPARE(kiosk->Sent().isEmpty(), !sent);
    // Unlike the other commands, an update does not raise the signal at all, which is why the spy
    // is cleared just before the click.
    QCOMPARE(started->count(), 0);
    QVERIFY(!form->findChild<QProgressDialog *>());
    if (boxes.value(1) == QLatin1String("Information")) {
        QCOMPARE(kiosk->card->File("sd:\\KESTROVA.S19"), image);
        QVERIFY(kiosk->Sent().contains("diagnostics.cgi?Restart"));
        QTRY_VERIFY(!kiosk->manager->IsLoggedIn());
    } else {
        // Checked when nothing was sent. In the refused upload the card's content is left open, as
        // the message itself does.
        if (!sent)
            QCOMPARE(kiosk->card->File("sd:\\KESTROVA.S19"), QByteArray("old"));
        QVERIFY(kiosk->manager->IsLoggedIn());
    }
}

// Clicks the button three times: once for an upload that makes the page remember the file, once on
// the same platform, and once after the kiosk has changed its platform.
void TestDiagnosticsCommands::firmwareDialogStartsAtTheLastFileOfThePlatform()
{
    const QString path = images.Path("KVFIMX_last.S19");
    QFile local(path);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(image);
    local.close();
    QVERIFY(OpenForFirmware("1.1000", 4));

    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    // Uploaded but not restarted: the link stays, and the file is remembered.
    kiosk->state->RefuseDiagnosticsCommand("Restart", "Busy");
    const auto accept
        = qScopeGuard([this] { kiosk->state->RefuseDiagnosticsCommand("Restart", QString()); });
    answerer.AnswerNextFile(path);
    Field<QPushButton>("pUpdateFirmware")->click();
    QCOMPARE(answerer.Boxes().last().text,
             QStringLiteral("Failed to restart device, restart it manually to update firmware"));
    QCOMPARE(kiosk->card->File("sd:\\KESTROVA.S19"), image);

    // The second dialog is cancelled, so the click does nothing but show which directory it was
    // opened at.
    answerer.AnswerNextFile(QString());
    Field<QPushButton>("pUpdateFirmware")->click();
    kiosk->state->SetPlatform(3, 0);
    // The page learns of the new platform by reading it, so without this step the third dialog
    // would still be opened for platform 4.
    QVERIFY(ReadPlatform());
    answerer.AnswerNextFile(QString());
    Field<QPushButton>("pUpdateFirmware")->click();

    QCOMPARE(answerer.FileDialogs().size(), 3);
    QCOMPARE(answerer.FileDialogs().at(0).request.directory, kiosk->settings->FirmwarePath() + "/");
    QCOMPARE(answerer.FileDialogs().at(0).request.filter,
             QStringLiteral("Kestrova IMX (KVFIMX*.S19 KVHIMX*.S19)"));
    // The remembered file itself, and not its folder, is the starting point. For platform 3, in
    // the next line, it is back to the general firmware folder because no file has been remembered
    // for it.
    QCOMPARE(answerer.FileDialogs().at(1).request.directory, path);
    QCOMPARE(answerer.FileDialogs().at(2).request.directory, kiosk->settings->FirmwarePath() + "/");
    QVERIFY(answerer.Unexpected().isEmpty());
}

// Each signal that can reach the page while the firmware goes to the kiosk's card: the update
// ends on the kiosk it started with (a self-checking bootloader, so the image is not read back
// even when the polls bring an empty record), and the signal is applied afterwards.
void TestDiagnosticsCommands::firmwareUpdateKeepsItsKiosk_data()
{
    QTest::addColumn<QString>("signal");
    for (const char *signal : {"diagnostics", "disconnect", "tick", "button"})
        QTest::newRow(signal) << signal;
}

// Slips one outside event into the middle of an upload and notes what the page did at that moment,
// then lets the update finish and checks that it went on undisturbed.
void TestDiagnosticsCommands::firmwareUpdateKeepsItsKiosk()
{
    QFETCH(QString, signal);
    const QString path = images.Path("KVFK60_held.S19");
    QFile local(path);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(image);
    local.close();
    QVERIFY(OpenForFirmware("1.1000", 1));
    // The tick row makes the page active; the guard undoes this so that later tests do not see
    // reads they did not cause.
    const auto inactive = qScopeGuard([this] { form->SetActive(false); });

    bool during = false;
    QString held;
    // Queued before the click, so it runs when the update first lets events through. The page is
    // the context object, so the call would be dropped if the page were destroyed first.
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            // Shows that the event really arrived during the update; without it the test could
            // pass with the event handled too early or too late.
            during = form->Operation() == TDiagnosticsForm::TOperation::FirmwareUpdate;
            // The signal's own requests only: the update's request in flight may reach the
            // kiosk meanwhile.
            const auto tests
                = [this] { return kiosk->Sent().filter("commands.cgi?testSD").size(); };
            // Counted before and after the event, so the difference belongs to this event and not
            // to anything sent earlier.
            const int sent = tests();
            if (signal == "diagnostics") {
                form->UpdateFormDiagnostics(TDiagnostics());
            } else if (signal == "disconnect") {
                form->CommsDisconnected();
            } else if (signal == "tick") {
                form->SetActive(true);
                form->UpdateTimeout();
            } else {
                Field<QPushButton>("pSDCardTest")->click();
            }
            // Joins the bootloader text, the card test's label and the number of new test
            // requests. An undisturbed page with bootloader 1.1000 gives "1.1000 |  | 0".
            held = Text("lBootloader") + " | " + Text("lSDCardTestResult") + " | "
                   + QString::number(tests() - sent);
        },
        Qt::QueuedConnection);
    // Holds back the answer to the upload by 300 ms, which keeps the update waiting long enough
    // for the queued call to run.
    kiosk->kiosk->Script(TEmulatorStep().For("FW.cgi").Delayed(300));
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    answerer.AnswerNextBox(QMessageBox::Ok);
    answerer.AnswerNextBox(QMessageBox::Ok);
    Field<QPushButton>("pUpdateFirmware")->click();

    QVERIFY(during);
    // Polled values are shown as they come; nothing else of the signal ran meanwhile.
    QCOMPARE(held, QString(signal == "diagnostics" ? "" : "1.1000") + " |  | 0");
    // The page must be free again once the click returns, or held events and later commands would
    // stay blocked.
    QCOMPARE(form->Operation(), TDiagnosticsForm::TOperation::Idle);
    QStringList titles;
    for (const auto &box : answerer.Boxes())
        titles << box.title;
    QCOMPARE(titles, (QStringList{"Caution", "Information"}));
    QCOMPARE(kiosk->card->File("sd:\\KESTROVA.S19"), image);
    const QStringList sent = kiosk->Sent();
    QVERIFY(sent.contains("diagnostics.cgi?Restart"));
    // FR.cgi is the read-back. The bootloader checks the image itself, and the empty record
    // brought in by the diagnostics row must not change that decision halfway.
    for (const QString &text : sent)
        QVERIFY2(!text.startsWith("FR.cgi"), qPrintable(text));
    if (signal == "disconnect")
        QCOMPARE(Text("lComms"), QStringLiteral("Disconnected"));
    else if (signal == "tick")
        QVERIFY(!sent.contains("config.cgi?getAllItems"));
    else if (signal == "button")
        // The held test runs once the update is over, unless the kiosk's restart has closed the
        // link by then; its going clears the page's results.
        QVERIFY(sent.contains("commands.cgi?testSD") || !Text("lSDCardTestResult").isEmpty()
                || Text("lComms") == QLatin1String("Disconnected"));
}

// On a bootloader that does not check images, the link goes with the answer to the upload's last
// piece or to its read-back: the image may be whole on the card, unchecked, and its removal
// cannot be sent. The kiosk is remembered (across a restart of the program too) until its next
// login removes the image; until then "Restart Unit" says that a restart would install it.
void TestDiagnosticsCommands::uncheckedImageIsRemovedAtTheNextLogin_data()
{
    QTest::addColumn<QString>("cut");          // the request whose answer the link loses
    QTest::addColumn<bool>("programRestarts"); // before the reconnect
    QTest::addColumn<QString>("atLogin");      // "removed", "card refuses", "gone already"
    QTest::newRow("last piece, next run of the program") << "FW.cgi" << true << "removed";
    QTest::newRow("read-back, same run") << "FR.cgi" << false << "removed";
    QTest::newRow("card refuses the removal") << "FW.cgi" << false << "card refuses";
    // Refused as a file the card does not have; its listing shows no image.
    QTest::newRow("image gone from the card already") << "FW.cgi" << false << "gone already";
    // The settings file cannot be written: the box does not promise a removal.
    QTest::newRow("mark cannot be saved") << "FW.cgi" << false << "not saved";
}

// Cuts the link at a point where the image may be complete, checks the warning and the stored
// mark, then logs in again and follows the removal. The restart question at the end shows whether
// the mark is still there.
void TestDiagnosticsCommands::uncheckedImageIsRemovedAtTheNextLogin()
{
    QFETCH(QString, cut);
    QFETCH(bool, programRestarts);
    QFETCH(QString, atLogin);
    const bool removalRefused = atLogin == QLatin1String("card refuses");
    const QString path = images.Path("KVFK60_cut.S19");
    QFile local(path);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(image);
    local.close();
    QVERIFY(OpenForFirmware("1.0900", 1));
    const QString card = "sd:\\KESTROVA.S19";
    // The serial number that the firmware helper gives the kiosk. The mark is stored under it, so
    // another kiosk's login is not mistaken for this one.
    const QString serial = "12345678";
    // The mark is written to settings that the remaining tests share, so it is cleared whichever
    // way the test ends.
    const auto forget = qScopeGuard([this] { kiosk->settings->SetUncheckedFirmwareImages({}); });

    TEmulatorStep lost = TEmulatorStep().For(cut).DroppedAfter(0);
    // An upload takes several FW.cgi requests; "M=f" picks the last piece, so the earlier ones
    // pass. The read-back needs no such mark, as its first request will do.
    if (cut == QLatin1String("FW.cgi"))
        lost.Containing("M=f");
    kiosk->kiosk->Script(lost);
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    answerer.AnswerNextFile(path);
    const QString ini = kiosk->dir.path() + "/setup/KestrovaUtility.ini";
    if (atLogin == QLatin1String("not saved")) {
        // The settings file is moved aside and a folder takes its name, which makes writing to
        // that path fail on any platform.
        QVERIFY(QFile::rename(ini, ini + ".aside"));
        QVERIFY(QDir().mkdir(ini));
    }
    const auto iniBack = qScopeGuard([&ini] {
        // Acts just when the folder is there, so the other rows, which leave the file in place,
        // are not touched. The file can move back once the folder is gone.
        if (QFileInfo(ini).isDir() && QDir().rmdir(ini))
            QFile::rename(ini + ".aside", ini);
    });
    Field<QPushButton>("pUpdateFirmware")->click();
    QCOMPARE(answerer.Boxes().last().title, QStringLiteral("Error"));
    if (atLogin == QLatin1String("not saved")) {
        QVERIFY2(answerer.Boxes().last().text.endsWith(
                     "do not restart it. The settings could not be saved, so the image will not "
                     "be removed when the device is next connected."),
                 qPrintable(answerer.Boxes().last().text));
        // With nothing saved there is no mark to follow, so the row ends here and the guards
        // restore the file and the settings.
        return;
    }
    QVERIFY2(answerer.Boxes().last().text.endsWith(
                 "if it exists\n\nThe image may be on the card unchecked, and the device would "
                 "install it as it restarts: do not restart it. The image will be removed the "
                 "next time the device is connected."),
             qPrintable(answerer.Boxes().last().text));
    // The card holds the whole image although the upload counts as failed. This is exactly the
    // case in which the mark is needed.
    QCOMPARE(kiosk->card->File(card), image);
    QCOMPARE(kiosk->settings->UncheckedFirmwareImages(), QStringList{serial});
    QTRY_VERIFY(!kiosk->manager->IsLoggedIn());

    // A new run of the program reads the settings file afresh.
    std::shared_ptr<TKVUSettings> run = kiosk->settings;
    const auto restore = qScopeGuard([this] { SetSettings(kiosk->settings); });
    if (programRestarts) {
        // The page goes before the settings are replaced, so that the new page starts with nothing
        // but what the file holds. It is built by hand and not with Open, which would log in
        // before the card's answers are prepared.
        form.reset();
        run = std::make_shared<TKVUSettings>(kiosk->dir.path() + "/setup/KestrovaUtility.ini",
                                             kiosk->dir.path() + "/setup/",
                                             kiosk->dir.path() + "/docs");
        SetSettings(run);
        form = std::make_unique<TDiagnosticsForm>();
        form->SetComms(TKioskContext::Of(kiosk->manager));
        // The old spies watched the destroyed page, so the new one gets its own.
        started = std::make_unique<QSignalSpy>(form.get(), &TDiagnosticsForm::CommsStarted);
        finished = std::make_unique<QSignalSpy>(form.get(), &TDiagnosticsForm::CommsFinished);
    }
    // The card refuses every request, the listing too.
    if (removalRefused)
        kiosk->card->SetCardError("SDCard Missing");
    if (atLogin == QLatin1String("gone already"))
        kiosk->kiosk->Script(TEmulatorStep().For("FO.cgi").Containing("RM").Answering(
            TEmulatorAnswer::Failure("FO.cgi", "File Not Found")));
    const auto cardBack = qScopeGuard([this] { kiosk->card->SetCardError(QString()); });
    // Removes the boxes of the failed update, so that those counted below come from the login.
    answerer.Clear();
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    kiosk->kiosk->ClearRequests();
    // The login is what starts the removal, so the card's error and the scripted refusal had to be
    // in place before it.
    QVERIFY(kiosk->Connect(kFactory));
    if (removalRefused) {
        // The card is listed to see whether the image is there after all.
        QTRY_VERIFY(kiosk->Count("FO.cgi?LS") > 0);
        // The removal runs on its own after the login; the test waits until it is over before it
        // counts requests, or it could count too soon.
        QTRY_COMPARE(form->Operation(), TDiagnosticsForm::TOperation::Idle);
        // One attempt for a login, and no box about its failure. The mark stays, so the next login
        // can try again.
        QCOMPARE(kiosk->Count("FO.cgi?RM"), 1);
        QVERIFY(answerer.Boxes().isEmpty());
        QCOMPARE(kiosk->card->File(card), image);
        QCOMPARE(run->UncheckedFirmwareImages(), QStringList{serial});
    } else {
        QTRY_VERIFY(!kiosk->card->HasFile(card));
        QTRY_COMPARE(answerer.Boxes().size(), 1);
        // The listing is asked for just when the removal was refused. When that refusal says the
        // file is missing, one listing confirms it and the mark can go.
        QCOMPARE(kiosk->Count("FO.cgi?LS"), atLogin == QLatin1String("gone already") ? 1 : 0);
        QCOMPARE(answerer.Boxes().at(0).title, QStringLiteral("Firmware Image Removed"));
        // In the row with a new run these are two settings objects over one file, and both must
        // agree that the mark is gone; in the other rows they are the same object.
        QVERIFY(run->UncheckedFirmwareImages().isEmpty());
        QVERIFY(kiosk->settings->UncheckedFirmwareImages().isEmpty());
    }

    answerer.Clear();
    // Cancelled, because the text of the question is the subject here and a restart would end the
    // login.
    answerer.AnswerNextBox(QMessageBox::Cancel);
    Field<QPushButton>("pRestartUnit")->click();
    QCOMPARE(answerer.Boxes().size(), 1);
    // Cancel is the default with and without the warning, so pressing Enter does not restart a
    // kiosk that might install an unchecked image.
    QCOMPARE(answerer.Boxes().at(0).defaultButton, QMessageBox::Cancel);
    QCOMPARE(answerer.Boxes().at(0).text,
             removalRefused
                 ? QStringLiteral("This will restart the unit.\n\nThe SD card holds a firmware "
                                  "image whose upload was cut short and that was never checked. "
                                  "The unit would install it as it restarts.\n\nAre you sure "
                                  "you want to continue?")
                 : QStringLiteral("This will restart the unit.\nAre you sure you want to "
                                  "continue?"));
    QCOMPARE(kiosk->Count("diagnostics.cgi?Restart"), 0);
}

// Creates the application object that widgets need and runs the slots. The generated moc file has
// to be included after it because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestDiagnosticsCommands)
#include "tst_diagnosticscommands.moc"
