/*
 * Drives the system configuration page against an emulated kiosk and SD card, with scripted
 * answers to its dialogs, and checks what the page sends, saves, opens and shows. The fixture
 * builds a connected page before each data row. A test then usually prepares the kiosk, the card
 * or a file, clicks a page button and compares the recorded requests, the kiosk's values, the
 * card's server file and the source label. File dialog answers must be queued before the click
 * that opens the dialog, and the page's access level must match the link's before a write goes
 * through.
 */
#include "comms/TCommsAPI.h"
#include "comms/accesslevel.h"
#include "config/TSystemConfigForm.h"
#include "foundation/chunkcipher.h"
#include "records/configitemlimits.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/settingsfixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QtTest>

using namespace Kestrova;
using Kestrova::Utility::TServerConfig;
using Kestrova::Utility::TSystemConfigForm;

namespace {

// The items written, saved and opened at the factory level, in their order; lower levels send
// a leading part of it.
const QList<int> FactoryList
    = {4,  6,  9,  11, 12, 13, 14, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40,
       41, 42, 43, 46, 50, 52, 53, 55, 57, 58, 59, 65, 66, 76, 77, 78, 79, 80,
       83, 84, 86, 87, 93, 94, 3,  5,  47, 88, 89, 10, 0,  24, 28, 49, 74};
// The one card path used for both directions: tests seed it with AddFile before a read and look at
// it after a write.
const QString ServerFile = QStringLiteral("sd:\\SRVCFG.TXT");
const QString Serial = QStringLiteral("12345678");

// Sections and keys as Python's configparser reads the INI file, one "section/key=value" a line.
QStringList ReadWithConfigParser(const QString &path)
{
    // Setting optionxform to str keeps the case of keys such as sharedKey, which configparser
    // would otherwise turn to lower case. The raw parser leaves percent signs in values alone
    // instead of treating them as interpolation.
    static const char *const script = "import configparser, sys\n"
                                      "c = configparser.RawConfigParser()\n"
                                      "c.optionxform = str\n"
                                      "c.read(sys.argv[1], encoding='utf-8')\n"
                                      "for s in c.sections():\n"
                                      "    for k, v in c.items(s):\n"
                                      "        print(s + '/' + k + '=' + v)\n";
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // A failed run comes back as a one-line list rather than an empty one, so a comparison in the
    // calling test prints the parser's error. A file that configparser cannot find is no error to
    // it and gives an empty list.
    if (!python.waitForFinished(KestrovaTest::Patient(5000)) || python.exitCode() != 0)
        return {QStringLiteral("configparser failed: ")
                + QString::fromUtf8(python.readAllStandardError())};
    // Each print ends in a newline, so skipping empty parts drops the empty piece after the last
    // one.
    return QString::fromUtf8(python.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The kiosk's requests in short: "setItem=4", "getItem=39", "write", "FR.cgi", "FW.cgi" (one
// for all pieces of a file write).
QStringList Trace(const QList<TEmulatorRequest> &requests)
{
    QStringList trace;
    for (const TEmulatorRequest &request : requests) {
        QString entry = request.cgi;
        // For config.cgi the first argument tells the requests apart. An argument without a value
        // is shown by its name alone: setItem with value 4 becomes "setItem=4", while the argument
        // that saves the items becomes just "write".
        if (request.cgi == QLatin1String("config.cgi") && !request.arguments.isEmpty()) {
            const auto &first = request.arguments.first();
            entry = first.second.isEmpty() ? first.first
                                           : first.first + QLatin1Char('=') + first.second;
        }
        // Only a repeat directly after another FW.cgi is dropped, so three pieces in a row give
        // one entry. Two file writes with nothing between them would also show as one.
        if (entry != QLatin1String("FW.cgi") || trace.isEmpty() || trace.last() != entry)
            trace << entry;
    }
    return trace;
}

// Builds the server file as the kiosk would hold it, with the shared key in its encoded form
// because the page decodes it on reading. Enabled and encrypted are fixed to true and validateSSL
// to false, so tests that compare those keys rely on these values.
QByteArray ServerFileText(const QString &hostname, const QString &key, int port)
{
    return "[General]\nenabled=true\nhostname=" + hostname.toUtf8()
           + "\nsharedKey=" + TServerConfig::EncodeSharedKey(key).toUtf8()
           + "\nport=" + QByteArray::number(port) + "\nencrypted=true\nvalidateSSL=false\n";
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each row.
class TestSystemConfigTransfers : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, not once for each test function, so no row sees the kiosk
    // values, card files or saved files of another.
    void init();
    void cleanup();

    void writeSendsTheTransferListThenTheServerFile_data();
    void writeSendsTheTransferListThenTheServerFile();
    void readShowsTheKioskAndItsServerFile_data();
    void readShowsTheKioskAndItsServerFile();
    void failedReadChangesNothing_data();
    void failedReadChangesNothing();
    void failedWriteStopsAndKeepsTheSource_data();
    void failedWriteStopsAndKeepsTheSource();
    void refusedBeforeAnythingIsSentOrSaved_data();
    void refusedBeforeAnythingIsSentOrSaved();
    void levelChangedUnseenStopsTheWrite();
    void uploadFileIsOwnerOnlyAndEmptiedWithTheForm();
    void savedFileHoldsTheTransferListAndServerGroup();
    void saveProposesAFileAfterTheSource_data();
    void saveProposesAFileAfterTheSource();
    void openTakesTheListedKeysInRange_data();
    void openTakesTheListedKeysInRange();
    void unusableFilesChangeNothing_data();
    void unusableFilesChangeNothing();
    void openBelowFactoryTakesOnlyWhatTheLevelWrites_data();
    void openBelowFactoryTakesOnlyWhatTheLevelWrites();
    void openWithoutServerGroupKeepsTheServerSettings_data();
    void openWithoutServerGroupKeepsTheServerSettings();
    void serverFileUnreadIsUploadedOnlyWhenEntered_data();
    void serverFileUnreadIsUploadedOnlyWhenEntered();
    void savedFileKeepsServerSettingsOnlyWhenKnown_data();
    void savedFileKeepsServerSettingsOnlyWhenKnown();

private:
    // Finds a child widget by object name and type, at any depth below the page. A wrong name or
    // type ends the whole test program through qFatal, so callers can use the result without a
    // null check.
    template <typename T>
    T *Field(const char *name)
    {
        T *widget = form->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no field %s", name);
        return widget;
    }
    // A page as the program makes it, reaching the kiosk.
    void MakeForm();
    QString Label() { return Field<QLabel>("lSource")->text(); }
    // The page is not shown on screen in these tests, so isVisible() would be false for the note
    // whatever its state. isHidden() tells whether the page itself has hidden it.
    bool ServerNotReadShown() { return !Field<QLabel>("lServerNotRead")->isHidden(); }
    void FailServerFileRead()
    {
        // Must be called before the read it is meant to spoil. The step answers for one read only:
        // a later read reaches the card again, which readShowsTheKioskAndItsServerFile depends on.
        kiosk->Script(
            TEmulatorStep()
                .For(QStringLiteral("FR.cgi"))
                .Answering(TEmulatorAnswer::Failure(QStringLiteral("FR.cgi"), "Timeout")));
    }
    // The tests check results directly after the click, so a transfer has to be complete when
    // click() returns. Clicking a disabled button does nothing at all.
    void Click(const char *button) { Field<QPushButton>(button)->click(); }
    // Reads from the kiosk and forgets the requests of the read.
    void Read()
    {
        // A server file that fails to load raises no box, so this helper also serves after
        // FailServerFileRead(). A failed QVERIFY leaves only this helper, and the calling test
        // goes on.
        Click("pbReadConfig");
        QVERIFY(answerer->Boxes().isEmpty());
        // Later checks of the trace or the request count then cover only what follows the read.
        kiosk->ClearRequests();
    }
    // The level given here is that of the login. Tests lower it afterwards with
    // SetGrantedAccessLevel.
    bool Connect(int level)
    {
        TCommsManagerSettings settings(level, QString(), TCommsManagerSettings::LinkEthernet);
        // The emulator's port is known only once it is listening, so it is asked for here rather
        // than fixed.
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }
    QString ConfigsPath() const { return fixture->settings->ConfigsPath(); }
    // Opens a configuration file of that text through the page's dialog.
    void Open(const QByteArray &text)
    {
        // The same name is used at each call, hence the Truncate flag: a shorter text must not
        // keep the tail of a longer one.
        const QString path = ConfigsPath() + QStringLiteral("/opened.qzf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the text to disk before the page reads the file through its own handle.
        file.close();
        // The dialog opens inside the click, so its answer has to be waiting by then.
        answerer->AnswerNextFile(path);
        Click("pbLoadConfig");
        QVERIFY(answerer->Boxes().isEmpty());
    }

    // The device and the card are built on the kiosk, and the page uses the API and the serial and
    // firmware below. cleanup() therefore takes them down from the page back to the settings.
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> device;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<TCommsAPI> api;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<TSystemConfigForm> form;
    // The page gets the serial and firmware through callbacks that read these two members when
    // called. A test can change them after the page is made, and the next transfer uses the new
    // values.
    QString serial;
    QString firmware;
};

void TestSystemConfigTransfers::init()
{
    // Comes first because ConfigsPath() and the setup folder are taken from it.
    fixture = std::make_unique<SettingsFixture>();
    kiosk = std::make_unique<TKioskEmulator>();
    // A failure here ends init() with the API still null, which is why cleanup() checks it.
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    device = std::make_unique<TEmulatedKiosk>(*kiosk);
    card = std::make_unique<TEmulatedSDCard>(*kiosk);
    api = std::make_shared<TCommsAPI>();
    QVERIFY(Connect(int(kAccessFactory)));
    // The tests write their own files into this folder, and opening a file for writing does not
    // create missing folders.
    QVERIFY(QDir().mkpath(ConfigsPath()));
    answerer = std::make_unique<TScriptedDialogAnswerer>();
    serial = Serial;
    // The tables treat this as a version whose server file is read and written, while 1.0804 is
    // one whose server file is left alone.
    firmware = QStringLiteral("1.0805");
    MakeForm();
}

void TestSystemConfigTransfers::MakeForm()
{
    // When a page already exists, the new one is built before the old one is destroyed, since the
    // assignment comes after the construction. Nothing passes from one to the other, so the new
    // page starts as one that has read nothing.
    form = std::make_unique<TSystemConfigForm>();
    form->SetComms({api, [this] { return TStatus(serial); },
                    [this] {
                        TDiagnostics diagnostics;
                        diagnostics.FromJson(QJsonObject{{QStringLiteral("firmware"), firmware}});
                        return diagnostics;
                    }});
}

void TestSystemConfigTransfers::cleanup()
{
    // The page goes first because its callbacks point into this object and it holds the API. The
    // connection is closed while the emulator still runs, and the device and card go before the
    // kiosk they refer to.
    form.reset();
    answerer.reset();
    if (api)
        api->CloseConnectionBlocking();
    api.reset();
    card.reset();
    device.reset();
    kiosk.reset();
    fixture.reset();
}

void TestSystemConfigTransfers::writeSendsTheTransferListThenTheServerFile_data()
{
    // The granted level limits the login made at factory level, and kNoGrantedAccessLevel leaves
    // the factory level in force. The items column is how much of FactoryList is sent: 53 is all
    // of it, 48 ends with item 10 and 42 ends with item 94.
    QTest::addColumn<int>("granted");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("serverFile");

    QTest::newRow("factory") << int(kNoGrantedAccessLevel) << "1.0805" << 53 << true;
    QTest::newRow("factory, older firmware")
        << int(kNoGrantedAccessLevel) << "1.0804" << 53 << false;
    // A version that cannot be parsed counts as one without server file support: the items are
    // still written, but the file is not.
    QTest::newRow("firmware that does not parse")
        << int(kNoGrantedAccessLevel) << "x1.09" << 53 << false;
    QTest::newRow("distributor granted") << int(kAccessDistributor) << "1.1000" << 48 << true;
    QTest::newRow("basic granted") << int(kAccessBasic) << "1.0805" << 42 << true;
}

void TestSystemConfigTransfers::writeSendsTheTransferListThenTheServerFile()
{
    QFETCH(int, granted);
    QFETCH(QString, firmware);
    QFETCH(int, items);
    QFETCH(bool, serverFile);

    // The file has to be there before Read(). Without settings that were read or entered, the
    // write would leave out the upload even on firmware that supports it.
    card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                             QStringLiteral("secret1"), 27000));
    api->SetGrantedAccessLevel(granted);
    // As at the link's login.
    form->ApplyAccessLevel();
    // QFETCH declares a local of the same name, so the member needs this-> to be reached. The same
    // holds in readShowsTheKioskAndItsServerFile.
    this->firmware = firmware;
    Read();
    // The kiosk's values are noted before the write, since the write changes the device they come
    // from.
    QHash<int, quint32> read;
    for (int index : FactoryList)
        read.insert(index, device->ConfigValue(index));
    // Created after Read(), so the counts at the end are those of the write alone.
    QSignalSpy started(form.get(), &TSystemConfigForm::CommsStarted);
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);

    Click("pbWriteConfig");

    QVERIFY2(answerer->Boxes().isEmpty(), qPrintable(answerer->Boxes().value(0).text));
    QStringList expected;
    for (int index : FactoryList.mid(0, items)) {
        // Item 39 is fetched from the kiosk again right before it is set. It holds option bits
        // that not every level may change, as openBelowFactoryTakesOnlyWhatTheLevelWrites shows.
        // The expected order is therefore setItem=37, getItem=39, setItem=39, setItem=40.
        if (index == 39)
            expected << QStringLiteral("getItem=39");
        expected << QStringLiteral("setItem=%1").arg(index);
    }
    // The save follows the last item and comes before the server file, so the items are already
    // stored if the upload fails.
    expected << QStringLiteral("write");
    if (serverFile)
        expected << QStringLiteral("FW.cgi");
    const QList<TEmulatorRequest> requests = kiosk->Requests();
    QCOMPARE(Trace(requests), expected);

    // Unedited, the kiosk gets back what was read, item 39 included.
    for (const TEmulatorRequest &request : requests) {
        if (request.HasArgument(QStringLiteral("setItem"))) {
            const int index = request.Argument(QStringLiteral("setItem")).toInt();
            QCOMPARE(request.Argument(QStringLiteral("value")), QString::number(read.value(index)));
        }
    }
    // All items are saved by one commit, not one for each item.
    QCOMPARE(device->WriteCount(), 1);
    if (serverFile) {
        // The trace comparison above has already shown that an FW.cgi request exists, so the
        // search result can be dereferenced.
        const TEmulatorRequest start
            = *std::find_if(requests.begin(), requests.end(), [](const TEmulatorRequest &r) {
                  return r.cgi == QLatin1String("FW.cgi");
              });
        QCOMPARE(start.Argument(QStringLiteral("P")), ServerFile);
        QVERIFY(!start.HasArgument(QStringLiteral("E")));
        QTemporaryDir dir;
        QFile written(dir.filePath(QStringLiteral("SRVCFG.TXT")));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(card->File(ServerFile));
        written.close();
        QStringList keys = ReadWithConfigParser(written.fileName());
        QStringList expectedKeys
            = {"General/enabled=true", "General/hostname=srv.example.net",
               // The INI writer quotes a value holding "=".
               "General/sharedKey=\"" + TServerConfig::EncodeSharedKey(QStringLiteral("secret1"))
                   + '"',
               "General/port=27000", "General/encrypted=true", "General/validateSSL=false"};
        // The order of keys inside the group is not checked, only that the same keys and values
        // are there.
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
    }
    QCOMPARE(Label(), QStringLiteral("Config Uploaded to Kestrova ") + Serial);
    QCOMPARE(form->SourceSerial(), Serial);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestSystemConfigTransfers::readShowsTheKioskAndItsServerFile_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("hasFile");
    // The last three columns separate the outcomes: readFails spoils the read of an existing file,
    // fromFile says that the page shows the file's settings, and reported says that it notes them
    // as not read.
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("reported");

    QTest::newRow("server file") << "1.0805" << true << false << true << false;
    // On this firmware the file is not asked for, so the page shows defaults without reporting a
    // failure. A missing file on newer firmware is asked for and is reported.
    QTest::newRow("older firmware") << "1.0804" << true << false << false << false;
    QTest::newRow("no server file") << "1.1000" << false << false << false << true;
    QTest::newRow("server file read fails") << "1.0805" << true << true << false << true;
}

void TestSystemConfigTransfers::readShowsTheKioskAndItsServerFile()
{
    QFETCH(QString, firmware);
    QFETCH(bool, hasFile);
    QFETCH(bool, readFails);
    QFETCH(bool, fromFile);
    QFETCH(bool, reported);

    this->firmware = firmware;
    if (hasFile)
        card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                                 QStringLiteral("secret1"), 27000));
    if (readFails)
        FailServerFileRead();
    // Differs from the item's default of 4, so a 6 on the page can only have come from the kiosk.
    device->SetConfigValue(37, 6);
    // Whatever the form showed before is replaced.
    TServerConfig shown;
    // These settings must be gone even when the server file is missing or its read fails. The page
    // then falls back to an empty host name and key, port 26001 and a cleared check box.
    shown.SetHostname(QStringLiteral("old.example.net"));
    shown.SetEnabled(true);
    form->SetServerConfig(shown);
    form->SetSourceFile(QStringLiteral("/somewhere/old.qzf"));
    QSignalSpy started(form.get(), &TSystemConfigForm::CommsStarted);
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);

    Click("pbReadConfig");

    QVERIFY(answerer->Boxes().isEmpty());
    QCOMPARE(form->ConfigItems().Value(37), 6u);
    QCOMPARE(Field<QSpinBox>("sbPINLength")->value(), 6);
    QCOMPARE(Trace(kiosk->Requests()).contains(QStringLiteral("FR.cgi")),
             firmware != QLatin1String("1.0804"));
    QCOMPARE(Field<QCheckBox>("cbServerEnabled")->isChecked(), fromFile);
    QCOMPARE(Field<QLineEdit>("leServerHostname")->text(),
             fromFile ? QStringLiteral("srv.example.net") : QString());
    QCOMPARE(Field<QSpinBox>("sbServerPortNo")->value(), fromFile ? 27000 : 26001);
    QCOMPARE(Field<QLineEdit>("leServerSharedKey")->text(),
             fromFile ? QStringLiteral("secret1") : QString());
    // A server file that could not be read is said so, in the label and beside its fields.
    QCOMPARE(Label(), QStringLiteral("Config Downloaded from Kestrova ") + Serial
                          + (reported ? QStringLiteral(" (server settings not read)") : QString()));
    QCOMPARE(ServerNotReadShown(), reported);
    QCOMPARE(form->SourceFile(), QString());
    QCOMPARE(started.count(), 1);
    // A read that succeeds emits CommsFinished twice for one CommsStarted, while a write or a
    // failed read emits it once. A slot connected to the signal has to cope with the second one.
    QCOMPARE(finished.count(), 2);

    // The next read that reads the file takes the note away.
    this->firmware = QStringLiteral("1.0805");
    // Together with the newer firmware this gives each row a readable file, including the rows
    // that started without one or on the older version.
    card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                             QStringLiteral("secret1"), 27000));
    Read();
    QCOMPARE(Label(), QStringLiteral("Config Downloaded from Kestrova ") + Serial);
    QVERIFY(!ServerNotReadShown());
}

void TestSystemConfigTransfers::failedReadChangesNothing_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");

    QTest::newRow("kiosk refuses") << "refused"
                                   << "Access Denied";
    QTest::newRow("reply without items") << "empty"
                                         << "Failed to parse config items";
    QTest::newRow("no link") << "unlinked"
                             << "Device not connected";
}

void TestSystemConfigTransfers::failedReadChangesNothing()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);

    const QString opened = QStringLiteral("/somewhere/old.qzf");
    // An opened file stands as the source, so the test can see that a failed read neither clears
    // it nor puts the kiosk in its place.
    form->SetSourceFile(opened);
    form->UpdateConfigFields();
    const TConfigItems before = form->ConfigItems();
    card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                             QStringLiteral("secret1"), 27000));
    // The kiosk now differs from the page in item 37, and the card has server settings the page
    // lacks. Anything taken over from the failed read would show in the checks below.
    device->SetConfigValue(37, 6);
    // The three causes fail at different points: the kiosk answers with a refusal, it answers with
    // success but sends no items, or the page has no connection at all because its comms are
    // replaced by an empty set.
    if (cause == QLatin1String("refused"))
        kiosk->Script(
            TEmulatorStep()
                .For(QStringLiteral("config.cgi"))
                .Answering(TEmulatorAnswer::Failure(QStringLiteral("config.cgi"), message)));
    else if (cause == QLatin1String("empty"))
        kiosk->Script(TEmulatorStep()
                          .For(QStringLiteral("config.cgi"))
                          .Answering(TEmulatorAnswer::Success(QStringLiteral("config.cgi"))));
    else
        form->SetComms({});
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);

    Click("pbReadConfig");

    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Comms Error"));
    QCOMPARE(answerer->Boxes().first().text, message);
    QCOMPARE(form->ConfigItems().Value(37), before.Value(37));
    // The server file on the card is readable, yet its settings are not taken when the items could
    // not be read.
    QCOMPARE(form->ServerConfig(), TServerConfig());
    QCOMPARE(form->SourceFile(), opened);
    QCOMPARE(Label(), opened);
    QCOMPARE(finished.count(), 1);
}

void TestSystemConfigTransfers::failedWriteStopsAndKeepsTheSource_data()
{
    // A refusedItem of -1 means that every item is accepted. The commits column tells whether the
    // failure came before the save (0) or after it (1).
    QTest::addColumn<int>("refusedItem");
    QTest::addColumn<QString>("cardError");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("commits");

    // The message splits FactoryList at the refused item: the 15 items before 37 were accepted but
    // not saved, and 39 up to 74 and the save were not sent.
    QTest::newRow("item refused")
        << 37 << QString()
        << "The kiosk refused config item 37: Value locked\n\n"
           "Written: items 4, 6, 9, 11, 12, 13, 14, 29, 30, 31, 32, 33, 34, 35, 36 (not saved)\n"
           "Not sent: items 39, 40, 41, 42, 43, 46, 50, 52, 53, 55, 57, 58, 59, 65, 66, 76, 77, "
           "78, 79, 80, 83, 84, 86, 87, 93, 94, 3, 5, 47, 88, 89, 10, 0, 24, 28, 49, 74, the "
           "save\n\n"
           "The kiosk now runs with a mix of new and old values, none of them saved. Write "
           "Config to Unit again."
        << 0;
    // Nothing was accepted before item 4, so there is no mix of old and new values to warn about
    // and the kiosk's reason is shown alone.
    QTest::newRow("first item refused") << 4 << QString() << "Value locked" << 0;
    // The items are already saved when the upload is refused, so the commit count is 1 although
    // the write as a whole fails.
    QTest::newRow("server file refused") << -1 << "SDCard Missing"
                                         << "Unable to write server config. Missing SD Card?" << 1;
    // The upload copy in the setup folder cannot be written (a folder stands in its place).
    QTest::newRow("server file not prepared")
        << -1 << QString() << "Unable to write server config file %1" << 1;
}

void TestSystemConfigTransfers::failedWriteStopsAndKeepsTheSource()
{
    QFETCH(int, refusedItem);
    QFETCH(QString, cardError);
    QFETCH(QString, message);
    QFETCH(int, commits);

    // The server settings read, so that the write uploads them.
    card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                             QStringLiteral("secret1"), 27000));
    Read();
    // The source label must still name the earlier read after the failure, as only a complete
    // write changes it to an upload.
    const QString label = Label();
    if (refusedItem >= 0)
        device->RefuseConfigItem(refusedItem, QStringLiteral("Value locked"));
    // Set after Read(), which still needs the card to deliver the server file.
    card->SetCardError(cardError);
    const QString upload = fixture->settings->SetupPath() + QStringLiteral("/tempServerConfig.txt");
    // The placeholder marks the row whose upload copy cannot be written. The path cannot stand in
    // the table, because the data function runs before init() has made the settings folder. The
    // old file has to go first, since mkdir fails while a file has that name.
    if (message.contains(QLatin1String("%1"))) {
        QFile::remove(upload);
        QVERIFY(QDir().mkdir(upload));
    }
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);

    Click("pbWriteConfig");

    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Comms Error"));
    const bool unprepared = message.contains(QLatin1String("%1"));
    QCOMPARE(answerer->Boxes().first().text, unprepared ? message.arg(upload) : message);
    QCOMPARE(answerer->Boxes().first().icon, QMessageBox::Information);
    const QStringList trace = Trace(kiosk->Requests());
    // Nothing may follow the refused item, neither further items nor the save.
    if (refusedItem >= 0)
        QCOMPARE(trace.last(), QStringLiteral("setItem=%1").arg(refusedItem));
    // The items went through and were saved, but no FW.cgi request was made, because the local
    // copy to be uploaded could not be written.
    if (unprepared)
        QCOMPARE(trace.last(), QStringLiteral("write"));
    QCOMPARE(device->WriteCount(), commits);
    QCOMPARE(Label(), label);
    QCOMPARE(finished.count(), 1);
}

void TestSystemConfigTransfers::refusedBeforeAnythingIsSentOrSaved_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");

    const QString notLoaded = QStringLiteral("No valid Config has been loaded.");
    const QString range
        = QStringLiteral("Config item 24 holds 5000, outside its range 200 to 2000.");
    const QString key = QStringLiteral("The server shared key must have at least 5 characters.");
    QTest::newRow("write, nothing loaded") << "pbWriteConfig"
                                           << "none" << notLoaded;
    QTest::newRow("write, out of range") << "pbWriteConfig"
                                         << "range" << range;
    QTest::newRow("save, out of range") << "pbSaveConfig"
                                        << "range" << range;
    QTest::newRow("write, short key") << "pbWriteConfig"
                                      << "key" << key;
    QTest::newRow("save, short key") << "pbSaveConfig"
                                     << "key" << key;
}

void TestSystemConfigTransfers::refusedBeforeAnythingIsSentOrSaved()
{
    QFETCH(QString, button);
    QFETCH(QString, cause);
    QFETCH(QString, message);

    // Without a read or an opened file the page counts as not loaded, which is the condition the
    // first row checks.
    if (cause != QLatin1String("none"))
        Read();
    if (cause == QLatin1String("range")) {
        TConfigItems items = form->ConfigItems();
        // SetRawValue takes 5000 without a range check, so the value gets as far as the write or
        // save, which must catch it.
        items.ItemRef(24).SetRawValue(5000);
        form->SetConfigItems(items);
    } else if (cause == QLatin1String("key")) {
        // The key is typed through the widget, as a user would. With 4 characters it is one short
        // of the least allowed.
        QTest::keyClicks(Field<QLineEdit>("leServerSharedKey"), QStringLiteral("abcd"));
    }
    const QString label = Label();
    QSignalSpy started(form.get(), &TSystemConfigForm::CommsStarted);

    Field<QPushButton>(qPrintable(button))->click();

    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Config Error"));
    QCOMPARE(answerer->Boxes().first().text, message);
    // The checks run before the save dialog opens, so the user is not asked for a file name that
    // would then not be used.
    QVERIFY(answerer->FileDialogs().isEmpty());
    QCOMPARE(kiosk->RequestCount(), 0);
    QCOMPARE(started.count(), 0);
    QCOMPARE(Label(), label);
    QVERIFY(QDir(ConfigsPath()).entryList(QDir::Files).isEmpty());
}

// A level the page has not locked its fields for yet (its login not yet seen) sends nothing: the
// page locks them and asks for the write again, which then sends that level's items.
void TestSystemConfigTransfers::levelChangedUnseenStopsTheWrite()
{
    Read();
    // Left without the ApplyAccessLevel() call that other tests make, so the page still has its
    // fields set for the factory level when the write starts.
    api->SetGrantedAccessLevel(int(kAccessService));
    Click("pbWriteConfig");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Config Error"));
    QCOMPARE(answerer->Boxes().first().text,
             QStringLiteral("The access level has changed. Check the fields and write again."));
    QVERIFY(kiosk->Requests().isEmpty());
    QCOMPARE(form->AccessLevel(), int(kAccessService));
    // The first click has already applied the service level to the page, although it sent nothing.
    QVERIFY(!Field<QGroupBox>("gbFactory")->isEnabled());
    QVERIFY(!Field<QLineEdit>("lePassword3")->isEnabled());

    Click("pbWriteConfig");
    // Still the one box of the first click, so the second write went through without a new one.
    QCOMPARE(answerer->Boxes().size(), 1);
    QStringList sent;
    for (const TEmulatorRequest &request : kiosk->Requests()) {
        if (request.HasArgument(QStringLiteral("setItem")))
            sent << request.Argument(QStringLiteral("setItem"));
    }
    // The first 47 entries end with item 89. Items 10, 0, 24, 28, 49 and 74 are beyond the service
    // level.
    QStringList expected;
    for (int index : FactoryList.mid(0, 47))
        expected << QString::number(index);
    QCOMPARE(sent, expected);
}

void TestSystemConfigTransfers::uploadFileIsOwnerOnlyAndEmptiedWithTheForm()
{
    Read();
    // No server file is on the card here, so the typed key is what makes the write upload one.
    QTest::keyClicks(Field<QLineEdit>("leServerSharedKey"), QStringLiteral("secret1"));
    Click("pbWriteConfig");
    QVERIFY(answerer->Boxes().isEmpty());

    const QString path = fixture->settings->SetupPath() + QStringLiteral("/tempServerConfig.txt");
    const QFileInfo upload(path);
    QVERIFY(upload.size() > 0);
    // Qt reports the rights of the owner and of the current user as separate flags, and both may
    // be set for the same person. With these four masked out nothing may remain, so group and
    // others have no access and nobody may execute the file.
    QCOMPARE(upload.permissions()
                 & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    // The copy on disk is the source of the upload, so the card must hold the same bytes.
    QCOMPARE(card->File(ServerFile), [&path] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());

    // Destroying the page empties the copy, which holds the shared key, but leaves the file in
    // place. The later reset in cleanup() then finds no page and does nothing.
    form.reset();
    QVERIFY(QFileInfo::exists(path));
    // A new QFileInfo is needed, because the one above may still return the size it has cached.
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestSystemConfigTransfers::savedFileHoldsTheTransferListAndServerGroup()
{
    const QString path = ConfigsPath() + QStringLiteral("/kiosk.qzf");
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // A group the page knows nothing of. It must survive, so saving updates an existing file
        // instead of replacing it.
        existing.write("[Notes]\nkept=yes\n");
    }
    TConfigItems items = form->ConfigItems();
    // The largest 32-bit value must be written as 4294967295, and not as -1 through a signed
    // conversion.
    items.ItemRef(0).SetRawValue(0xFFFFFFFFu);
    form->SetConfigItems(items);
    QTest::keyClicks(Field<QLineEdit>("leServerHostname"), QStringLiteral("srv.example.net"));
    answerer->AnswerNextFile(path);

    Click("pbSaveConfig");

    QVERIFY(answerer->Boxes().isEmpty());
    QCOMPARE(answerer->FileDialogs().first().request.caption, QStringLiteral("Save Config File"));
    QCOMPARE(answerer->FileDialogs().first().request.filter,
             QStringLiteral("Config Files (*.qzf)"));
    const QStringList lines = ReadWithConfigParser(path);
    QStringList itemKeys;
    for (const QString &line : lines) {
        // A line such as "General/item9=46813" is cut after the slash to "item9=46813" and then
        // before the equals sign to "item9".
        if (line.startsWith(QLatin1String("General/")))
            itemKeys << line.section(QLatin1Char('/'), 1).section(QLatin1Char('='), 0, 0);
    }
    QStringList expectedKeys;
    for (int index : FactoryList)
        expectedKeys << QStringLiteral("item%1").arg(index);
    // Both lists are sorted as text, which puts "item10" before "item3". That does no harm as long
    // as both are sorted the same way.
    std::sort(itemKeys.begin(), itemKeys.end());
    std::sort(expectedKeys.begin(), expectedKeys.end());
    QCOMPARE(itemKeys, expectedKeys);
    QVERIFY(lines.contains(QStringLiteral("General/item0=4294967295")));
    // Item 9 was neither read nor edited, so this is its default. Items nobody touched are saved
    // too.
    QVERIFY(lines.contains(QStringLiteral("General/item9=46813")));
    // The settings writer encodes the space in the group name, so the raw file has
    // Server%20Config. Files written by hand in these tests use the same form.
    QVERIFY(lines.contains(QStringLiteral("Server%20Config/hostname=srv.example.net")));
    QVERIFY(lines.contains(QStringLiteral("Notes/kept=yes")));
    // The label names the saved file, but the source file stays empty because only opening a file
    // sets it.
    QCOMPARE(Label(), path);
    QCOMPARE(form->SourceFile(), QString());

    // Saving does not make a configuration loaded.
    Click("pbWriteConfig");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().text, QStringLiteral("No valid Config has been loaded."));
}

void TestSystemConfigTransfers::saveProposesAFileAfterTheSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("kioskSerial");
    QTest::addColumn<QString>("proposal");

    QTest::newRow("nothing") << ""
                             << ""
                             << "/";
    // The proposal is built from the serial of the kiosk that was read, within the configurations
    // folder.
    QTest::newRow("kiosk") << "kiosk" << Serial << "/12345678_Config.qzf";
    // Only a plain number may become part of the file name. This serial would lead out of the
    // folder, so the page proposes the folder alone.
    QTest::newRow("kiosk with a serial that is no number") << "kiosk"
                                                           << "../../x1"
                                                           << "/";
    // A signed conversion would accept this text as a number, so the check has to be for digits
    // and not merely for a successful conversion.
    QTest::newRow("kiosk with a signed serial") << "kiosk"
                                                << "-1234567"
                                                << "/";
    QTest::newRow("file") << "file"
                          << ""
                          << "/opened.qzf";
}

void TestSystemConfigTransfers::saveProposesAFileAfterTheSource()
{
    QFETCH(QString, source);
    QFETCH(QString, kioskSerial);
    QFETCH(QString, proposal);

    // Set before the read, as the page asks for the serial through its callback.
    serial = kioskSerial;
    if (source == QLatin1String("kiosk")) {
        Read();
    } else if (source == QLatin1String("file")) {
        answerer->AnswerNextFile(ConfigsPath() + QStringLiteral("/opened.qzf"));
        Click("pbLoadConfig");
    }
    // An empty path is what a cancelled file dialog returns. The save ends there, and only the
    // proposal it made is looked at.
    answerer->AnswerNextFile(QString());

    Click("pbSaveConfig");

    // The last dialog is the save. In the row that opens a file, the load dialog comes before it
    // in the list.
    QCOMPARE(answerer->FileDialogs().last().request.directory, ConfigsPath() + proposal);
    QVERIFY(answerer->Boxes().isEmpty());
}

void TestSystemConfigTransfers::openTakesTheListedKeysInRange_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("item");
    // Each expected value differs from what the page held before, so a row tells a taken value, a
    // default and an untouched item apart.
    QTest::addColumn<quint32>("value");

    QTest::newRow("a key") << QByteArray("[General]\nitem9=1234\n") << 9 << 1234u;
    QTest::newRow("a missing key is the default")
        << QByteArray("[General]\nitem37=5\n") << 9 << 46813u;
    QTest::newRow("out of range is the default")
        << QByteArray("[General]\nitem37=99\n") << 37 << 4u;
    // Text that is not a number is read as 0, which item 4 accepts, so neither the default nor the
    // held 2 is kept.
    QTest::newRow("no number is 0") << QByteArray("[General]\nitem4=abc\n") << 4 << 0u;
    QTest::newRow("all bits") << QByteArray("[General]\nitem0=4294967295\n") << 0 << 0xFFFFFFFFu;
    // Item 2 is not in FactoryList, so the 9 in the file is ignored and the page keeps the 8 it
    // held.
    QTest::newRow("items outside the list stay") << QByteArray("[General]\nitem2=9\n") << 2 << 8u;
    QTest::newRow("empty file") << QByteArray() << 37 << 4u;
}

void TestSystemConfigTransfers::openTakesTheListedKeysInRange()
{
    QFETCH(QByteArray, text);
    QFETCH(int, item);
    QFETCH(quint32, value);

    // What the form held before.
    TConfigItems held = form->ConfigItems();
    // Item 9 holds 555 here, so the row without an item9 key must end with 46813: a listed item
    // missing from the file is reset, not kept.
    held.ItemRef(9).SetRawValue(555);
    held.ItemRef(4).SetRawValue(2);
    held.ItemRef(2).SetRawValue(8);
    held.ItemRef(37).SetRawValue(8);
    form->SetConfigItems(held);
    // Opening a file must clear this, so that the page no longer names a kiosk as its source.
    form->SetSourceSerial(Serial);
    const QString path = ConfigsPath() + QStringLiteral("/opened.qzf");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every text in the table is empty or ends with a newline, so the group header begins its
        // own line. Even the "empty file" row therefore has a server group, but no items.
        file.write(text + "[Server%20Config]\nenabled=true\nhostname=srv.example.net\n");
    }
    answerer->AnswerNextFile(path);
    QSignalSpy started(form.get(), &TSystemConfigForm::CommsStarted);
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);

    Click("pbLoadConfig");

    QVERIFY(answerer->Boxes().isEmpty());
    QCOMPARE(answerer->FileDialogs().first().request.caption, QStringLiteral("Open Config File"));
    QCOMPARE(form->ConfigItems().Value(quint32(item)), value);
    QVERIFY(form->ServerConfig().Enabled());
    QCOMPARE(form->ServerConfig().Hostname(), QStringLiteral("srv.example.net"));
    QCOMPARE(form->SourceSerial(), QString());
    QCOMPARE(form->SourceFile(), path);
    QCOMPARE(Label(), path);
    // Opening a file makes no transfer and so emits no CommsStarted, but it does emit
    // CommsFinished once.
    QCOMPARE(started.count(), 0);
    QCOMPARE(finished.count(), 1);

    // An opened configuration goes to the kiosk.
    Click("pbWriteConfig");
    QVERIFY(answerer->Boxes().isEmpty());
    QCOMPARE(Label(), QStringLiteral("Config Uploaded to Kestrova ") + Serial);
}

void TestSystemConfigTransfers::unusableFilesChangeNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");

    QTest::newRow("open a folder") << "pbLoadConfig"
                                   << "Unable to read config file ";
    QTest::newRow("save under a file") << "pbSaveConfig"
                                       << "Unable to write config file ";
}

void TestSystemConfigTransfers::unusableFilesChangeNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, message);

    Read();
    const TConfigItems before = form->ConfigItems();
    const QString label = Label();
    // A plain file used as a folder in the save row: nothing can be created below it. The open row
    // fails instead by being given the folder itself.
    const QString blocker = ConfigsPath() + QStringLiteral("/plain.txt");
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = button == QLatin1String("pbLoadConfig")
                             ? ConfigsPath()
                             : blocker + QStringLiteral("/x.qzf");
    answerer->AnswerNextFile(path);

    Field<QPushButton>(qPrintable(button))->click();

    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QStringLiteral("Error"));
    QCOMPARE(answerer->Boxes().first().text, message + path);
    QCOMPARE(Label(), label);
    QCOMPARE(form->SourceSerial(), Serial);
    QCOMPARE(form->SourceFile(), QString());
    // Every item is compared and not just the transferred ones, so a load that fails half way
    // would show as well.
    for (quint32 index = 0; index < kConfigItemCount; ++index)
        QCOMPARE(form->ConfigItems().Value(index), before.Value(index));
}

void TestSystemConfigTransfers::openBelowFactoryTakesOnlyWhatTheLevelWrites_data()
{
    QTest::addColumn<int>("granted");
    // The bits of item 39 that the level takes from the file. 0x22003A8 covers all seven
    // differences and 0x2200280 leaves out 0x8, 0x20 and 0x100. At the basic level only 0x80 is
    // taken.
    QTest::addColumn<quint32>("optionsTaken");
    QTest::addColumn<QList<int>>("itemsTaken");

    // The file's item 39 differs from the kiosk's in Fast Recovery (0x80), Printer (0x8),
    // Service Stop (0x20), Coin Mech (0x100), Keypad (0x200), Annual Service Msg (0x200000) and
    // Relay Board (0x2000000).
    QTest::newRow("factory") << int(kNoGrantedAccessLevel) << 0x22003A8u
                             << QList<int>{4, 9, 89, 10, 74};
    QTest::newRow("distributor") << int(kAccessDistributor) << 0x2200280u
                                 << QList<int>{4, 9, 89, 10};
    QTest::newRow("service") << int(kAccessService) << 0x2200280u << QList<int>{4, 9, 89};
    QTest::newRow("basic") << int(kAccessBasic) << 0x80u << QList<int>{4, 9};
}

// Below the factory level an opened file gives only what a write at that level sends; whatever
// the level cannot write keeps the kiosk's value, so after the write the kiosk holds what the
// page shows.
void TestSystemConfigTransfers::openBelowFactoryTakesOnlyWhatTheLevelWrites()
{
    QFETCH(int, granted);
    QFETCH(quint32, optionsTaken);
    QFETCH(QList<int>, itemsTaken);

    api->SetGrantedAccessLevel(granted);
    form->ApplyAccessLevel();
    // Of the bits under test only 0x80 is set here. The file has the opposite in each, so both
    // setting and clearing a bit are covered.
    const quint32 kiosk39 = 0x2C118881u;
    device->SetConfigValue(39, kiosk39);
    // This gives 0x2E318B29: the six bits of 0x2200328 are added and 0x80 is cleared.
    const quint32 file39 = (kiosk39 | 0x2200328u) & ~0x80u;
    // Apart from the options in 39, each further level adds an item to the sample: 4 and 9 are
    // written from basic up, 89 from service, 10 from distributor and 74 at factory.
    const QHash<int, quint32> fileValues
        = {{4, 2}, {9, 1111}, {89, 120}, {10, 2222}, {74, 2300}, {39, file39}};
    Read();
    QByteArray text = "[General]\n";
    // The file lists every transferred item. Those not in fileValues carry the kiosk's own value,
    // so only the chosen ones can make a difference.
    for (int index : FactoryList)
        text += "item" + QByteArray::number(index) + '='
                + QByteArray::number(fileValues.value(index, device->ConfigValue(index))) + '\n';

    Open(text);

    // Bits in the mask come from the file and the rest from the kiosk. At the basic level the
    // result is 0x2C118801, the kiosk's value without 0x80; at service and distributor it is
    // 0x2E318A01.
    QCOMPARE(form->ConfigItems().Value(39), (kiosk39 & ~optionsTaken) | (file39 & optionsTaken));
    for (auto it = fileValues.cbegin(); it != fileValues.cend(); ++it) {
        if (it.key() != 39)
            QCOMPARE(form->ConfigItems().Value(quint32(it.key())),
                     itemsTaken.contains(it.key()) ? it.value() : device->ConfigValue(it.key()));
    }
    // The greyed hardware shows what the kiosk has, and the rules follow it.
    const bool coins = (optionsTaken & 0x100) != 0;
    // The printer bit 0x8 is taken at the same level as the coin bit 0x100, factory alone, so one
    // flag serves for both check boxes.
    QCOMPARE(Field<QCheckBox>("cbCoinAttached")->isChecked(), coins);
    QCOMPARE(Field<QGroupBox>("gbCoins")->isEnabled(), coins);
    QCOMPARE(Field<QCheckBox>("cbPrinterAttached")->isChecked(), coins);

    Click("pbWriteConfig");
    QVERIFY(answerer->Boxes().isEmpty());
    // The whole list is compared, including items the level did not send. They match only because
    // opening left them at the kiosk's values.
    for (int index : FactoryList)
        QCOMPARE(device->ConfigValue(index), form->ConfigItems().Value(quint32(index)));
}

void TestSystemConfigTransfers::openWithoutServerGroupKeepsTheServerSettings_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("sharedKey");

    QTest::newRow("no server group")
        << QByteArray() << "srv.example.net" << 27000 << true << "secret1";
    // The file names only a host, so the port, the enabled flag and the key come from the defaults
    // and not from the 27000, true and "secret1" read before.
    QTest::newRow("group with some keys")
        << QByteArray("[Server%20Config]\nhostname=other.example.net\n") << "other.example.net"
        << 26001 << false << "";
    // Values the record cannot take leave it empty, not with the kiosk's read before.
    QByteArray longKey;
    // The key is encrypted with the default phrase, so it is its length of 21 characters, and not
    // a failed decoding, that makes the record refuse it.
    QVERIFY(EncryptChunks("twenty-one characters", longKey, DefaultSharedKeyPhrase()));
    QTest::newRow("group with an empty host and a key too long")
        << QByteArray("[Server%20Config]\nhostname=\nsharedKey=" + longKey.toBase64() + "\n") << ""
        << 26001 << false << "";
}

// A file saved before the server settings existed, or by hand, leaves the kiosk's server
// settings as they were read; a server group in it takes the defaults for its missing keys.
void TestSystemConfigTransfers::openWithoutServerGroupKeepsTheServerSettings()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, hostname);
    QFETCH(int, port);
    QFETCH(bool, enabled);
    QFETCH(QString, sharedKey);

    card->AddFile(ServerFile, ServerFileText(QStringLiteral("srv.example.net"),
                                             QStringLiteral("secret1"), 27000));
    Read();

    // The item in the file shows that it was opened, even in the row where the server settings do
    // not change.
    Open("[General]\nitem37=6\n" + group);

    QCOMPARE(form->ConfigItems().Value(37), 6u);
    QCOMPARE(Field<QLineEdit>("leServerHostname")->text(), hostname);
    QCOMPARE(Field<QLineEdit>("leServerSharedKey")->text(), sharedKey);
    QCOMPARE(Field<QSpinBox>("sbServerPortNo")->value(), port);
    QCOMPARE(Field<QCheckBox>("cbServerEnabled")->isChecked(), enabled);
    Click("pbWriteConfig");
    QVERIFY(answerer->Boxes().isEmpty());
    // The uploaded file is loaded back through the record class, which needs a real file, so the
    // card's bytes are first put into a temporary one.
    TServerConfig onKiosk;
    QTemporaryFile written;
    QVERIFY(written.open());
    written.write(card->File(ServerFile));
    written.close();
    onKiosk.Load(written, QString());
    QCOMPARE(onKiosk.Hostname(), hostname);
    // The cast gives both sides the same type for the comparison.
    QCOMPARE(onKiosk.Port(), quint16(port));
}

void TestSystemConfigTransfers::serverFileUnreadIsUploadedOnlyWhenEntered_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("uploaded");
    // Whether the page still says that the kiosk's server settings were not read.
    QTest::addColumn<bool>("noteShown");

    // Having written the items does not settle the server settings: nobody supplied any, so the
    // note is still there afterwards.
    QTest::newRow("nothing changed") << "nothing" << false << true;
    QTest::newRow("a file without server settings opened") << "plain file" << false << true;
    // What is typed is not what the kiosk had: the note stays while the fields are edited.
    QTest::newRow("host name typed") << "typed" << true << true;
    QTest::newRow("a file with server settings opened") << "server file" << true << false;
}

// A server file that could not be read leaves the page with settings nobody read or entered:
// a write leaves the kiosk's file alone unless the technician gave the page settings since.
void TestSystemConfigTransfers::serverFileUnreadIsUploadedOnlyWhenEntered()
{
    QFETCH(QString, after);
    QFETCH(bool, uploaded);
    QFETCH(bool, noteShown);

    // Kept to compare the card byte for byte later, which would also show a file rewritten with
    // the same settings in another layout.
    const QByteArray kept
        = ServerFileText(QStringLiteral("srv.example.net"), QStringLiteral("secret1"), 27000);
    card->AddFile(ServerFile, kept);
    FailServerFileRead();
    Read();
    // The host on the card must not appear, as otherwise the later write would prove nothing about
    // unread settings.
    QCOMPARE(Field<QLineEdit>("leServerHostname")->text(), QString());
    QVERIFY(ServerNotReadShown());
    if (after == QLatin1String("plain file")) {
        Open("[General]\nitem37=6\n");
    } else if (after == QLatin1String("server file")) {
        Open("[General]\nitem37=6\n[Server%20Config]\nhostname=other.example.net\n");
    } else if (after == QLatin1String("typed")) {
        QTest::keyClicks(Field<QLineEdit>("leServerHostname"), QStringLiteral("other.example.net"));
    }
    QCOMPARE(ServerNotReadShown(), noteShown);
    kiosk->ClearRequests();

    Click("pbWriteConfig");

    QVERIFY(answerer->Boxes().isEmpty());
    QCOMPARE(Trace(kiosk->Requests()).contains(QStringLiteral("FW.cgi")), uploaded);
    // The host given on the page reaches the card in the same cases in which an upload is made.
    QCOMPARE(card->File(ServerFile).contains("hostname=other.example.net"), uploaded);
    if (!uploaded)
        QCOMPARE(card->File(ServerFile), kept);
    QCOMPARE(Label(), QStringLiteral("Config Uploaded to Kestrova ") + Serial);
    // Once written, the kiosk's server file holds what the page shows.
    QCOMPARE(ServerNotReadShown(), !uploaded);
}

void TestSystemConfigTransfers::savedFileKeepsServerSettingsOnlyWhenKnown_data()
{
    QTest::addColumn<QString>("before");
    // Tells whether the saved file has a server group. It also decides the second half of the
    // test: only a file with the group leads to an upload.
    QTest::addColumn<bool>("grouped");

    QTest::newRow("server file read") << "read" << true;
    QTest::newRow("server file read fails") << "read fails" << false;
    QTest::newRow("no server file on the kiosk") << "no file" << false;
    QTest::newRow("older firmware") << "older firmware" << false;
    QTest::newRow("never read") << "nothing" << false;
    QTest::newRow("never read, saved over a file with server settings") << "over a file" << false;
    QTest::newRow("host name typed after a failed read") << "typed" << true;
}

// A configuration file keeps server settings only when someone read or entered them; one saved
// without them, opened on another page and written, leaves the kiosk's server file alone.
void TestSystemConfigTransfers::savedFileKeepsServerSettingsOnlyWhenKnown()
{
    QFETCH(QString, before);
    QFETCH(bool, grouped);

    const QByteArray kept
        = ServerFileText(QStringLiteral("srv.example.net"), QStringLiteral("secret1"), 27000);
    // In the "no file" row the card stays empty during the read and gets its file only before the
    // save.
    if (before != QLatin1String("no file"))
        card->AddFile(ServerFile, kept);
    const QString path = ConfigsPath() + QStringLiteral("/saved.qzf");
    if (before == QLatin1String("read") || before == QLatin1String("no file")) {
        Read();
    } else if (before == QLatin1String("read fails") || before == QLatin1String("typed")) {
        FailServerFileRead();
        Read();
        if (before == QLatin1String("typed"))
            QTest::keyClicks(Field<QLineEdit>("leServerHostname"),
                             QStringLiteral("other.example.net"));
    } else if (before == QLatin1String("older firmware")) {
        // The older version applies to the read alone. It is set back so that the later write
        // could upload, and the file is left alone because of what was saved and not because of
        // the firmware.
        firmware = QStringLiteral("1.0804");
        Read();
        firmware = QStringLiteral("1.0805");
    } else if (before == QLatin1String("over a file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Unlike the unknown group that a save keeps, this old server group has to be removed, or
        // the saved file would seem to hold settings somebody had entered.
        file.write("[General]\nitem37=6\n[Server%20Config]\nenabled=false\nhostname=\n");
    }
    // From here each row has the same file on the card, so the last check can show that it was not
    // touched.
    card->AddFile(ServerFile, kept);
    answerer->AnswerNextFile(path);
    Click("pbSaveConfig");
    QVERIFY(answerer->Boxes().isEmpty());
    const QStringList lines = ReadWithConfigParser(path);
    // Proves that the file was saved and parsed. Without it, a parser error would pass the next
    // check in the rows that expect no server group.
    QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^General/item"))).isEmpty(),
             qPrintable(lines.join(QLatin1Char(' '))));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Server%20Config/"))).isEmpty(),
             !grouped);

    // Opened later on a page that never read the kiosk, and written.
    MakeForm();
    // The new page knows the kiosk's server settings only through this file, so the group in it,
    // or its absence, decides about the upload.
    answerer->AnswerNextFile(path);
    Click("pbLoadConfig");
    kiosk->ClearRequests();
    Click("pbWriteConfig");

    QVERIFY2(answerer->Boxes().isEmpty(), qPrintable(answerer->Boxes().value(0).text));
    QCOMPARE(Label(), QStringLiteral("Config Uploaded to Kestrova ") + Serial);
    QCOMPARE(Trace(kiosk->Requests()).contains(QStringLiteral("FW.cgi")), grouped);
    // The host expected on the card is the one the file was saved with: the typed name, or the one
    // read from the kiosk.
    if (grouped)
        QVERIFY(card->File(ServerFile)
                    .contains(before == QLatin1String("typed") ? "hostname=other.example.net"
                                                               : "hostname=srv.example.net"));
    else
        QCOMPARE(card->File(ServerFile), kept);
}

// Creates the application object that widgets need and runs the tests. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSystemConfigTransfers)
#include "tst_systemconfigtransfers.moc"
