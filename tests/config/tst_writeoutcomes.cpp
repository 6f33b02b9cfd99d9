/*
 * Drives the system configuration, user list and e-mail pages through a write to an emulated kiosk
 * and checks both the message box and what the kiosk holds afterwards. A table of rows names the
 * page, the scripted kiosk steps and the expected outcome. For each row, Prepare fills the page,
 * the steps are scripted and the link is closed if asked, then PressWrite clicks the page's
 * button. The box text is compared first, then KioskTookTheWrite looks at the emulator itself.
 * That order matters: steps scripted before Prepare could be spent on its own requests.
 */
#include "config/TSystemConfigForm.h"
#include "config/TUserListForm.h"
#include "emailformfixture.h"
#include "records/TUserList.h"

#include <QtTest>

using namespace Kestrova;
using Kestrova::Utility::TSystemConfigForm;
using Kestrova::Utility::TUserListForm;

namespace {

const QString KioskList = QStringLiteral("sd:\\userlist.txt");
// The link's attempt time-out for the rows whose answer comes late, and how late it comes.
constexpr int kTimeoutMs = 500;
// Three times the time-out: the page gives up at 500 ms and the answer comes about a second later,
// which leaves room for a slow machine.
constexpr int kLateMs = 1500;

// The failure answer names the same CGI that the step waits for. With an empty containing text,
// the step's place in the script picks the request instead of its content.
TEmulatorStep Refusing(const QString &cgi, const QString &containing, const QString &text)
{
    return TEmulatorStep()
        .For(cgi)
        .Containing(containing)
        .Answering(TEmulatorAnswer::Failure(cgi, text));
}

} // namespace

// What a page says of a write, set against what the kiosk did with it: refused in its own words,
// never sent, taken but answered too late, taken as the link went down. A write that ends
// part-way names what the kiosk took and what it never got.
class TestWriteOutcomes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row, so no kiosk, card or page state passes
    // from one row to the next.
    void init();
    void cleanup();

    void eachOutcomeIsToldAsWhatBecameOfTheWrite_data();
    void eachOutcomeIsToldAsWhatBecameOfTheWrite();

private:
    // Shows the page with something to write, and forgets the requests that took.
    void Prepare(const QString &page);
    // Needs Prepare for the same page first: the system and user list forms do not exist until it
    // makes them.
    void PressWrite(const QString &page);
    // The kiosk holds what the write sent (committed items, the new list, reloaded mails).
    bool KioskTookTheWrite(const QString &page) const;

    // Declared before the forms and so destroyed after them, because they were given its kiosk's
    // api.
    std::unique_ptr<EmailFormFixture> f;
    std::unique_ptr<TSystemConfigForm> system;
    std::unique_ptr<TUserListForm> users;
    // The exact bytes the card's list file must hold after a complete upload. Prepare appends to
    // it, so it has to be empty when a row starts.
    QByteArray newList;
};

void TestWriteOutcomes::init()
{
    f = std::make_unique<EmailFormFixture>();
    QVERIFY(f->kiosk->connected);
    // Without encryption the uploaded file is plain CSV, which KioskTookTheWrite can compare byte
    // for byte with newList.
    f->settings->settings->SetUserListEncryption(false);
}

void TestWriteOutcomes::cleanup()
{
    // The forms go before the fixture that owns the kiosk they talk to.
    users.reset();
    system.reset();
    f.reset();
    newList.clear();
}

void TestWriteOutcomes::Prepare(const QString &page)
{
    TKioskContext context{
        f->kiosk->api, f->kiosk->Status(), [] {
            TDiagnostics diagnostics;
            diagnostics.FromJson(QJsonObject{{QStringLiteral("firmware"), "1.0805"}});
            return diagnostics;
        }};
    if (page == QLatin1String("system")) {
        // The file has to be on the card before Read Config is clicked, as that click fills the
        // page with what will be written back.
        f->kiosk->card->AddFile(QStringLiteral("sd:\\SRVCFG.TXT"),
                                "enabled=true\nhostname=srv.example.net\nsharedKey=\nport=27000\n"
                                "encrypted=false\nvalidateSSL=false\n");
        system = std::make_unique<TSystemConfigForm>();
        system->SetComms(context);
        QTest::mouseClick(system->findChild<QPushButton *>("pbReadConfig"), Qt::LeftButton);
    } else if (page == QLatin1String("user list")) {
        users = std::make_unique<TUserListForm>();
        users->SetComms(context);
        TUserList list;
        // arg() replaces each %1, so id 1 gives "1,Name1,Surname1,subject". The expected bytes
        // come from ToCsv, not from this input, so they follow the list's own way of writing a
        // user.
        for (int id = 1; id <= 4; ++id) {
            TUser user;
            QVERIFY(user.FromCsvLine(QStringLiteral("%1,Name%1,Surname%1,subject").arg(id)));
            list.Append(user);
            newList += user.ToCsv().toUtf8() + '\n';
        }
        // The list goes straight into the table and not through the kiosk, so the card does not
        // hold it before the upload.
        users->UpdateTable(list);
    } else {
        f->email->AddDefaultFiles(true);
        f->Click("pbDownloadEmailConfig");
    }
    // A box raised here would be counted as the write's own later on. value(0) gives an empty box
    // when there is none, where first() would not be allowed; the message may be built even when
    // the check holds.
    QVERIFY2(f->answers->Boxes().isEmpty(), qPrintable(f->answers->Boxes().value(0).text));
    // From here the request count covers the write alone, which lets a link-down row expect
    // exactly 0.
    f->kiosk->kiosk->ClearRequests();
}

void TestWriteOutcomes::PressWrite(const QString &page)
{
    if (page == QLatin1String("system"))
        QTest::mouseClick(system->findChild<QPushButton *>("pbWriteConfig"), Qt::LeftButton);
    else if (page == QLatin1String("user list"))
        QTest::mouseClick(users->findChild<QPushButton *>("pbUpload"), Qt::LeftButton);
    else
        f->Click("pbUploadEmailConfig");
}

bool TestWriteOutcomes::KioskTookTheWrite(const QString &page) const
{
    // Counts saves, not items: a write refused at item 9 has changed items 4 and 6 but gives 0
    // here. The server settings file is not looked at.
    if (page == QLatin1String("system"))
        return f->kiosk->state->WriteCount() == 1;
    // A list of which only some pieces arrived differs from newList and counts as not taken.
    if (page == QLatin1String("user list"))
        return f->kiosk->card->File(KioskList) == newList;
    // The reload is the last step of the upload, so its arrival stands for the whole; the files'
    // contents are not compared.
    return f->email->Commands().contains(QStringLiteral("reload"));
}

void TestWriteOutcomes::eachOutcomeIsToldAsWhatBecameOfTheWrite_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<TEmulatorStep>>("steps");
    QTest::addColumn<bool>("linkDown");
    // The box's first paragraph, and lines it holds after it.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("kioskTookIt");

    const QString config = QStringLiteral("config.cgi");
    const QString fw = QStringLiteral("FW.cgi");
    // Uses up the first FW.cgi request without changing its answer, so that the step after it
    // meets the second piece.
    const TEmulatorStep anyPiece = TEmulatorStep().For(fw);
    const QString readAgain = QStringLiteral("To see what it holds, use Read Config from Unit.");

    // The ampersand closes the number, so that an item such as 90 would not match. Items 4 and 6
    // went before it, and no save follows a refusal, hence false.
    QTest::newRow("system, refused part-way")
        << "system" << QList<TEmulatorStep>{Refusing(config, "setItem=9&", "Value locked")} << false
        << "The kiosk refused config item 9: Value locked"
        << QStringList{"Written: items 4, 6 (not saved)", "Not sent: items 11, 12, 13"} << false;
    QTest::newRow("system, link down") << "system" << QList<TEmulatorStep>{} << true
                                       << "Device not connected" << QStringList{} << false;
    QTest::newRow("system, save answered late")
        << "system"
        << QList<TEmulatorStep>{TEmulatorStep().For(config).Containing("write").Delayed(kLateMs)}
        << false
        << "The kiosk did not answer in time for the save of the items: it may have taken it all "
           "the same."
        << QStringList{"Written: items 4, 6, 9, 11", readAgain} << true;
    // The save reaches the kiosk before the link drops, so true is expected although the page gets
    // no answer. The items line is matched as part of the text, so more items may follow 11.
    QTest::newRow("system, link lost at the save")
        << "system"
        << QList<TEmulatorStep>{TEmulatorStep().For(config).Containing("write").DroppedAfter(0)}
        << false
        << "The link to the kiosk was lost while the save of the items was sent: the kiosk may "
           "have taken it all the same."
        << QStringList{"Written: items 4, 6, 9, 11",
                       "Connect again. The kiosk runs with the new values, which may not be saved. "
                       "Write Config to Unit again. "
                           + readAgain}
        << true;
    // The items are saved by then; the card is not said to be missing for a late answer.
    QTest::newRow("system, server file answered late")
        << "system"
        << QList<TEmulatorStep>{TEmulatorStep().For(fw).Containing("M=f").Delayed(kLateMs)} << false
        << "The kiosk did not answer in time for the server settings file: it may have taken it "
           "all the same, or only part of it."
        << QStringList{"Written: the config items (saved)"} << true;

    QTest::newRow("user list, refused part-way")
        << "user list" << QList<TEmulatorStep>{anyPiece, Refusing(fw, QString(), "Card Full")}
        << false << "The kiosk took part of the user list, then refused the rest: Card Full"
        << QStringList{"Written: the first piece of the list",
                       "The kiosk may hold part of the new list in place of its old one until the "
                       "next upload. Upload the list again."}
        << false;
    QTest::newRow("user list, link down") << "user list" << QList<TEmulatorStep>{} << true
                                          << "Device not connected" << QStringList{} << false;
    // The expected line stops after "the first " so that the row does not depend on how many
    // pieces the list is cut into.
    QTest::newRow("user list, last piece answered late")
        << "user list"
        << QList<TEmulatorStep>{TEmulatorStep().For(fw).Containing("M=f").Delayed(kLateMs)} << false
        << "The kiosk did not answer in time for the user list: it may have taken it all the "
           "same, or only part of it."
        << QStringList{"Written: the first ", "To see what it holds, use Download User List."}
        << true;
    // The second step names no CGI and applies to whichever request comes next. The box can only
    // say that the kiosk may have taken the list, while the card shows that it did not get all of
    // it.
    QTest::newRow("user list, link lost part-way")
        << "user list" << QList<TEmulatorStep>{anyPiece, TEmulatorStep().DroppedAfter(0)} << false
        << "The link to the kiosk was lost while the user list was sent: the kiosk may have taken "
           "it all the same, or only part of it."
        << QStringList{"Written: the first piece of the list"} << false;

    // The files go out in the order EMAILCFG, EMAILLMT, EMAILLOG, EMAILFML, then the reload. A
    // refusal at the third leaves two written and two steps unsent.
    QTest::newRow("email, refused part-way")
        << "email" << QList<TEmulatorStep>{Refusing(fw, "EMAILLOG", "Card Full")} << false
        << "Email Config Upload Error: The kiosk refused EMAILLOG.TXT: Card Full"
        << QStringList{"Written: EMAILCFG.TXT, EMAILLMT.TXT", "Not sent: EMAILFML.TXT, the reload",
                       "The kiosk may hold a mix of new and old e-mail files until the next "
                       "upload, and has not reloaded them. Upload Email Config again."}
        << false;
    QTest::newRow("email, link down")
        << "email" << QList<TEmulatorStep>{} << true
        << "Email Config Upload Error: Device not connected" << QStringList{} << false;
    // The files go to FW.cgi and the reload to email.cgi, so this step leaves the four files alone
    // and delays the reload only.
    QTest::newRow("email, reload answered late")
        << "email" << QList<TEmulatorStep>{TEmulatorStep().For("email.cgi").Delayed(kLateMs)}
        << false
        << "Email Config Upload Error: The kiosk did not answer in time for the reload of the new "
           "files: it may have taken it all the same."
        << QStringList{"Written: EMAILCFG.TXT, EMAILLMT.TXT, EMAILLOG.TXT, EMAILFML.TXT",
                       "To see what it holds, use Download Email Config."}
        << true;
    QTest::newRow("email, link lost at the reload")
        << "email" << QList<TEmulatorStep>{TEmulatorStep().For("email.cgi").DroppedAfter(0)}
        << false
        << "Email Config Upload Error: The link to the kiosk was lost while the reload of the new "
           "files was sent: the kiosk may have taken it all the same."
        << QStringList{"Written: EMAILCFG.TXT, EMAILLMT.TXT, EMAILLOG.TXT, EMAILFML.TXT"} << true;
}

void TestWriteOutcomes::eachOutcomeIsToldAsWhatBecameOfTheWrite()
{
    // The names and types here must match the columns added in the _data function, or the fetch
    // fails at run time.
    QFETCH(QString, page);
    QFETCH(QList<TEmulatorStep>, steps);
    QFETCH(bool, linkDown);
    QFETCH(QString, shown);
    QFETCH(QStringList, lines);
    QFETCH(bool, kioskTookIt);

    Prepare(page);
    for (const TEmulatorStep &step : steps) {
        // Shortened only for rows with a late answer, and after Prepare, so that the other
        // requests keep the usual time-out.
        if (step.delayMs > 0)
            f->kiosk->api->SetReplyTimeout(kTimeoutMs);
        f->kiosk->kiosk->Script(step);
    }
    if (linkDown)
        QVERIFY(f->kiosk->api->CloseConnectionBlocking());
    // Arranged before the click, because a modal box would otherwise hold up the click with nobody
    // to close it.
    f->answers->AnswerNextBox(QMessageBox::Ok);

    PressWrite(page);

    // Exactly one box: none would leave the user untold, and constFirst below needs one to exist.
    QCOMPARE(f->answers->Boxes().size(), 1);
    const TScriptedDialogAnswerer::TBox box = f->answers->Boxes().constFirst();
    const QString text
        = (page == QLatin1String("email") ? box.title + QStringLiteral(": ") : QString())
          + box.text;
    // The first paragraph must match in full; a text without a blank line is compared whole. The
    // later lines need only occur somewhere in the text.
    QCOMPARE(text.section(QStringLiteral("\n\n"), 0, 0), shown);
    for (const QString &line : lines)
        QVERIFY2(text.contains(line), qPrintable(text));
    // The link's own words for silence would say the write never went out.
    QVERIFY2(!text.contains(QLatin1String("Failed to send")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("Missing SD Card?")), qPrintable(text));
    QCOMPARE(KioskTookTheWrite(page), kioskTookIt);
    // The reverse is not required: a list cut off part-way also says "may have taken it" with
    // kioskTookIt false.
    if (kioskTookIt)
        QVERIFY2(text.contains(QLatin1String("may have taken it")), qPrintable(text));
    if (linkDown)
        QCOMPARE(f->kiosk->kiosk->RequestCount(), 0);
}

// The pages are widgets, so the test needs the application object this macro makes. The moc
// include belongs here because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestWriteOutcomes)
#include "tst_writeoutcomes.moc"
