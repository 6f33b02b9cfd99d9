/*
 * Drives a user list page through its buttons and compares its table, source label, message boxes
 * and signals with what reaches an emulated kiosk's card or a local file. A real TCommsAPI link
 * runs between the page and the emulator on the same machine. init builds the whole set anew for
 * each test run and cleanup takes it down. Dialogs and boxes open inside a click, so their answers
 * are queued on the answerer before that click, in the order in which they will appear.
 */
#include "comms/TCommsAPI.h"
#include "config/TUserListForm.h"
#include "foundation/chunkcipher.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/settingsfixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using Kestrova::Utility::TUserListForm;

namespace {

// Goes into the settings file and into the emulator, and also enciphers the list in
// damagedListFailsTheDownload. All of them must use the same phrase for an enciphered list to be
// readable.
const char *const KeyPhrase = "User list test key phrase 0123456789";
// The serial that the form gets from its SetComms callback. It shows up in the source label and,
// having eight digits, in the proposed file name.
const char *const KioskSerial = "12345678";
const QString KioskList = QStringLiteral("sd:\\userlist.txt");

// What a user types into the details dialog; an empty button leaves it open.
struct TEntry
{
    QString id;
    QString firstName;
    QString lastName;
    // Off means that ScriptDetails clicks rbSubject.
    bool isOperator = false;
};

// The enciphered write reaches the card padded with zero bytes to whole words.
QByteArray AsStored(const QByteArray &text, bool enciphered)
{
    QByteArray stored = text;
    // The outer % 4 keeps a length that already fits unchanged: 76 bytes give (4 - 0) % 4 = 0,
    // while 74 give (4 - 2) % 4 = 2 zero bytes. Empty text stays empty as well.
    if (enciphered)
        stored.append(QByteArray((4 - stored.size() % 4) % 4, '\0'));
    return stored;
}

} // namespace

class TestUserListForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshTabIsEmptyAndAnAddLeavesNoMark();
    void downloadEditUpload_data();
    void downloadEditUpload();
    void downloadReadsTheKioskFile_data();
    void downloadReadsTheKioskFile();
    void downloadFailureKeepsTheTable_data();
    void downloadFailureKeepsTheTable();
    void damagedListFailsTheDownload_data();
    void damagedListFailsTheDownload();
    void uploadFailureShowsTheLinkText();
    void withoutAKioskNothingIsSent();
    void emptyUploadAsksFirst_data();
    void emptyUploadAsksFirst();
    void refusedUserComesBackAsTyped_data();
    void refusedUserComesBackAsTyped();
    void editKeepsItsOwnId();
    void editAndRemoveNeedASelection();
    void removeAsksFirst();
    void localFilesKeepNamesBeyondAscii_data();
    void localFilesKeepNamesBeyondAscii();
    void saveProposesTheSource_data();
    void saveProposesTheSource();
    void clearRebuildsTheSourceMarked();

private:
    // Searches the whole tree below the form, so nested widgets are found too. An unknown name
    // ends the program at qFatal instead of handing a null pointer to the helpers below, which
    // dereference the result at once.
    template <typename T>
    T *Field(const char *name) const
    {
        T *widget = form->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no field %s", name);
        return widget;
    }
    QTableWidget *Table() const { return Field<QTableWidget>("mainContents"); }
    QString Label() const { return Field<QLabel>("lSource")->text(); }
    // The click is delivered synchronously: this returns after the connected slots have run,
    // including a dialog's modal loop. The tests can therefore check the outcome on the next line.
    void Click(const char *button)
    {
        QTest::mouseClick(Field<QPushButton>(button), Qt::LeftButton);
    }
    // The table's rows as CSV lines, top to bottom.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < Table()->rowCount(); ++row) {
            QStringList cells;
            // A cell without an item reads as empty text, so each row still gives one field per
            // column.
            for (int column = 0; column < Table()->columnCount(); ++column)
                cells << (Table()->item(row, column) ? Table()->item(row, column)->text()
                                                     : QString());
            rows << cells.join(',');
        }
        return rows;
    }
    // Fills the table directly, which sets no source: the label stays empty afterwards. A QVERIFY
    // that fails in here leaves only this helper, not the calling test, though the test is still
    // marked as failed.
    void Show(const QStringList &lines)
    {
        TUserList list;
        for (const QString &line : lines) {
            TUser user;
            QVERIFY(user.FromCsvLine(line));
            list.Append(user);
        }
        form->UpdateTable(list);
    }
    // The details dialog is filled as typed and closed with OK, or with Cancel when ok is off.
    // When seen is given, it gets the fields as the dialog showed them first.
    void ScriptDetails(const TEntry &entry, bool ok = true, TEntry *seen = nullptr)
    {
        // The script runs later, inside the click that opens the dialog, so it holds a copy of
        // entry, which is often a temporary. The pointer seen is copied as well, but what it
        // points to must live until that click has returned.
        answerer->RunNextDialog([=](QDialog &dialog) {
            auto *id = dialog.findChild<QLineEdit *>("lPIN");
            auto *first = dialog.findChild<QLineEdit *>("lFirstName");
            auto *last = dialog.findChild<QLineEdit *>("lLastName");
            // Read before the fields are overwritten, so that seen holds what the form put into
            // the dialog.
            if (seen)
                *seen = {id->text(), first->text(), last->text(),
                         dialog.findChild<QRadioButton *>("rbOperator")->isChecked()};
            if (ok) {
                // setText replaces the whole content, so an entry names the complete new value and
                // not an addition. It can also put in a line break, which one of the refused users
                // needs.
                id->setText(entry.id);
                first->setText(entry.firstName);
                last->setText(entry.lastName);
                // On the indicator: a radio button takes clicks on its circle and text only.
                auto *type = dialog.findChild<QRadioButton *>(entry.isOperator ? "rbOperator"
                                                                               : "rbSubject");
                QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(5, type->height() / 2));
            }
            QTest::mouseClick(dialog.findChild<QPushButton *>(ok ? "pbOK" : "pbCancel"),
                              Qt::LeftButton);
        });
    }
    void SelectRow(int row)
    {
        // Qt keeps the current cell and the selection apart. Both are set to the same row,
        // whichever of them the form goes by.
        Table()->setCurrentCell(row, 0);
        Table()->selectRow(row);
    }

    // Declared in the order in which init makes them. Should they be destroyed without cleanup,
    // the reverse order still takes the form before the link and the link before the emulator. The
    // link is shared because the form gets a reference of its own through SetComms.
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<TCommsAPI> api;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<TUserListForm> form;
};

// Qt Test calls this before every test function and every data row, so no table content, card file
// or queued answer carries over. The emulator has to be ready before its port can go into the link
// settings, and the link has to be open before the form gets it.
void TestUserListForm::init()
{
    fixture = std::make_unique<SettingsFixture>(QByteArray("[comms]\nlinkKeyPhrase=") + KeyPhrase
                                                + "\n");
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    kiosk->SetKeyPhrase(QString::fromLatin1(KeyPhrase));
    card = std::make_unique<TEmulatedSDCard>(*kiosk);
    api = std::make_shared<TCommsAPI>();
    TCommsManagerSettings link(128, QString(), TCommsManagerSettings::LinkEthernet);
    // The port is asked of the running emulator, not fixed here.
    link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
    QVERIFY(api->SetConfig(link) && api->OpenConnectionBlocking());
    answerer = std::make_unique<TScriptedDialogAnswerer>();
    form = std::make_unique<TUserListForm>();
    // The second member is a callable that yields the serial as a TStatus. saveProposesTheSource
    // calls SetComms again to put another serial in its place.
    form->SetComms({api, [] { return TStatus(QString::fromLatin1(KioskSerial)); }});
    form->resize(800, 400);
    form->show();
}

void TestUserListForm::cleanup()
{
    // Any dialog or box that no script was queued for fails the test here, even if its own checks
    // passed. The pointer is null when init returned early at one of its QVERIFY lines, which come
    // before the answerer is made.
    if (answerer)
        QVERIFY2(answerer->Unexpected().isEmpty(), qPrintable(answerer->Unexpected().join("; ")));
    // The reverse of init: the form lets go of the link first, and the link is dropped before the
    // emulator at its other end.
    form.reset();
    answerer.reset();
    api.reset();
    card.reset();
    kiosk.reset();
    fixture.reset();
}

void TestUserListForm::freshTabIsEmptyAndAnAddLeavesNoMark()
{
    QCOMPARE(Table()->rowCount(), 0);
    QStringList headers;
    for (int column = 0; column < Table()->columnCount(); ++column)
        headers << Table()->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{"ID", "First Name", "Last Name", "Type"}));
    QCOMPARE(Label(), QString());

    // The mark is the "*" behind the source text. With no source there is nothing to mark, so the
    // label stays empty after the add.
    ScriptDetails({"7", "Ann", "", true});
    Click("pbAddUser");
    QCOMPARE(Rows(), QStringList{"7,Ann,,operator"});
    QCOMPARE(Label(), QString());
}

void TestUserListForm::downloadEditUpload_data()
{
    QTest::addColumn<bool>("encipherReads");
    QTest::addColumn<bool>("encipherUpload");
    QTest::newRow("plain") << false << false;
    QTest::newRow("enciphered both ways") << true << true;
    // The two directions are set independently: reads by the card, uploads by the user list
    // setting.
    QTest::newRow("enciphered read, plain upload") << true << false;
}

// Users travel sorted by UTF-16 code values, whatever the table shows.
void TestUserListForm::downloadEditUpload()
{
    QFETCH(bool, encipherReads);
    QFETCH(bool, encipherUpload);
    card->SetEncipherReads(encipherReads);
    // The file is in neither ID order nor name order, and two of its letters take two bytes each
    // in UTF-8.
    card->AddFile(KioskList,
                  QString("B1,Zoë,Łukasz,operator\n9,Nine,N,subject\n10,Ten,T,subject\n").toUtf8());
    fixture->settings->SetUserListEncryption(encipherUpload);
    QSignalSpy started(form.get(), &TUserListForm::CommsStarted);
    QSignalSpy finished(form.get(), &TUserListForm::CommsFinished);

    Click("pbDownload");
    // Both counts are checked straight after the click, so the transfer must have run to its end
    // within it.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(Table()->rowCount(), 3);
    QCOMPARE(Label(), QString("User List Downloaded from Kestrova 12345678"));

    ScriptDetails({"a1", "Al", "", false});
    Click("pbAddUser");
    // Now that there is a source, the same kind of add does leave the mark.
    QCOMPARE(Label(), QString("User List Downloaded from Kestrova 12345678*"));
    // Puts the table in the order Zoë, Ten, Nine, Al, which differs from the order expected on the
    // card.
    Table()->sortItems(1, Qt::DescendingOrder);

    Click("pbUpload");
    QCOMPARE(started.count(), 2);
    QCOMPARE(finished.count(), 2);
    // IDs are compared as text, not as numbers: "1" (0x31) < "9" (0x39) < "B" (0x42) < "a" (0x61),
    // so 10 comes before 9 and capitals before small letters.
    const QByteArray expected
        = QString("10,Ten,T,subject\n9,Nine,N,subject\nB1,Zoë,Łukasz,operator\na1,Al,,subject\n")
              .toUtf8();
    // The four lines take 17 + 17 + 25 + 15 = 74 bytes, so the enciphered upload is stored with
    // two zero bytes behind them, 76 in all.
    QCOMPARE(card->File(KioskList), AsStored(expected, encipherUpload));
    QCOMPARE(card->LastWriteEnciphered(), encipherUpload);
    QCOMPARE(Label(), QString("User List Uploaded to Kestrova 12345678"));
    // A progress dialog may outlive the click. QTRY_VERIFY runs the event loop and tries again
    // until it is gone or the time is up.
    QTRY_VERIFY(form->findChildren<QProgressDialog *>().isEmpty());

    // What went up comes back down.
    form->UpdateTable(TUserList());
    Click("pbDownload");
    // Four users even where the stored file ends in padding: the zero bytes must not become a
    // fifth line or an error.
    QCOMPARE(form->TableToList().Size(), 4);
    QVERIFY(Rows().contains("B1,Zoë,Łukasz,operator"));
}

void TestUserListForm::downloadReadsTheKioskFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("rows");
    // The type is compared with case: just the lower-case "operator" makes an operator.
    QTest::newRow("capital Operator is a subject")
        << QByteArray("5,Ann,Lee,Operator\n6,Bob,Ray,operator\n")
        << QStringList{"5,Ann,Lee,subject", "6,Bob,Ray,operator"};
    // The length has to be given, as the text would otherwise end at the first zero byte: 18 bytes
    // of line and 3 of padding make 21.
    QTest::newRow("zero padding after the end ignored")
        << QByteArray("5,Ann,Lee,subject\n\0\0\0", 21) << QStringList{"5,Ann,Lee,subject"};
    // The duplicate check applies to what is typed into the details dialog, not to what a download
    // brings.
    QTest::newRow("duplicate IDs shown as they are")
        << QByteArray("5,Ann,Lee,subject\n5,Bob,Ray,subject\n")
        << QStringList{"5,Ann,Lee,subject", "5,Bob,Ray,subject"};
    // User 6 comes first in the file but second in the table, so the rows are shown sorted by ID.
    // The fifth field, "extra", is dropped without an error.
    QTest::newRow("blank lines skipped, spaces trimmed, CR LF")
        << QByteArray("\r\n 6 , Bob ,Ray,operator\r\n  \r\n5,Ann,Lee,subject,extra\r\n")
        << QStringList{"5,Ann,Lee,subject", "6,Bob,Ray,operator"};
    // A lone 0xe9 is not valid UTF-8. It decodes to the replacement character U+FFFD, whose UTF-8
    // bytes are ef bf bd, and the user is kept.
    QTest::newRow("no UTF-8") << QByteArray("5,Zo\xe9,Lee,subject\n")
                              << QStringList{QString::fromUtf8("5,Zo\xef\xbf\xbd,Lee,subject")};
}

void TestUserListForm::downloadReadsTheKioskFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, rows);
    card->AddFile(KioskList, file);
    Click("pbDownload");
    QCOMPARE(Rows(), rows);
    QVERIFY(answerer->Boxes().isEmpty());
}

void TestUserListForm::downloadFailureKeepsTheTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("readError");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty file") << QByteArray() << QString() << "Failed to parse user list";
    // With no usable line at all, the general text appears. Once at least one line holds a user,
    // as in the rows further down, the text names the first line that does not.
    QTest::newRow("no line with four fields")
        << QByteArray("5,Ann,Lee\n6\n") << QString() << "Failed to parse user list";
    QTest::newRow("kiosk error") << QByteArray("x") << "File Not Found"
                                 << "File Not Found";
    const QString unread
        = QStringLiteral("The user list on the Kestrova could not be read whole: ");
    // Zero bytes may stand only at the end. An octal escape takes three digits at most, so \000 is
    // followed by the character 6. The length is 18 + 1 + 19 = 38.
    QTest::newRow("bytes after a zero byte")
        << QByteArray("5,Ann,Lee,subject\n\0006,Bob,Ray,operator\n", 38) << QString()
        << unread + "data follows its end.";
    QTest::newRow("a short line among users") << QByteArray("6,Bob,Ray,operator\n5,Ann\r\n")
                                              << QString() << unread + "line 2 holds no user.";
    QTest::newRow("a line without an ID") << QByteArray(",No,Id,subject\n6,Bob,Ray,operator\n")
                                          << QString() << unread + "line 1 holds no user.";
    QTest::newRow("a control character in a name")
        << QByteArray("6,Bob,Ray,operator\n\n7,Al\x01x,Lee,subject\n") << QString()
        << unread + "line 3 holds no user.";
}

void TestUserListForm::downloadFailureKeepsTheTable()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, readError);
    QFETCH(QString, text);
    card->AddFile(KioskList, file);
    if (!readError.isEmpty())
        card->SetReadError(KioskList, readError);
    Show({"1,Ann,Lee,subject"});
    QSignalSpy finished(form.get(), &TUserListForm::CommsFinished);
    // One answer for the one error box; without it the box would count as unexpected in cleanup.
    answerer->AnswerNextBox(QMessageBox::Ok);

    Click("pbDownload");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QString("Download Error"));
    QCOMPARE(answerer->Boxes().first().text, text);
    // Plain text keeps Qt from reading markup into a message, part of which can come from the
    // kiosk.
    QCOMPARE(answerer->Boxes().first().format, Qt::PlainText);
    QCOMPARE(Rows(), QStringList{"1,Ann,Lee,subject"});
    QCOMPARE(Label(), QString());
    // The end of the transfer is signalled after a failure too, so a listener waiting for
    // CommsFinished is released.
    QCOMPARE(finished.count(), 1);
}

// The link has no checksum: one changed byte garbles a whole enciphered block of the list. The
// download takes the list only when it reads whole; a good one, enciphered or plain, reads as
// it is, and a changed letter of a plain list is only that letter.
void TestUserListForm::damagedListFailsTheDownload_data()
{
    QTest::addColumn<bool>("enciphered");
    QTest::addColumn<int>("changed"); // offset of the changed byte as sent; -1 for none
    QTest::addColumn<bool>("whole");
    QTest::newRow("plain") << false << -1 << true;
    // The list starts with "1001,First01", so offset 5 is the F. With its bit 0x20 flipped it
    // becomes "first01", still a valid name, and nothing can tell that it was changed.
    QTest::newRow("plain, a letter changed") << false << 5 << true;
    QTest::newRow("enciphered") << true << -1 << true;
    QTest::newRow("enciphered, byte 0 changed") << true << 0 << false;
    QTest::newRow("enciphered, byte 5 changed") << true << 5 << false;
    QTest::newRow("enciphered, byte 200 changed") << true << 200 << false;
    QTest::newRow("enciphered, byte 383 changed") << true << 383 << false;
    // -2 stands for the last byte, whose offset is known only after the encipherment; the test
    // works it out from the size.
    QTest::newRow("enciphered, last byte changed") << true << -2 << false;
}

void TestUserListForm::damagedListFailsTheDownload()
{
    QFETCH(bool, enciphered);
    QFETCH(int, changed);
    QFETCH(bool, whole);
    QByteArray list;
    // User 3, for instance, gives "1003,First03,Last03,operator". Each third user is an operator,
    // and one arg call fills both places of %2 with the number padded to two digits.
    for (int user = 1; user <= 20; ++user)
        list += QStringLiteral("%1,First%2,Last%2,%3\n")
                    .arg(1000 + user)
                    .arg(user, 2, 10, QLatin1Char('0'))
                    .arg(user % 3 ? "subject" : "operator")
                    .toUtf8();
    QByteArray sent = list;
    if (enciphered)
        QVERIFY(EncryptChunks(list, sent, QString::fromLatin1(KeyPhrase)));
    // The plain text has 14 lines of 28 bytes and 6 operator lines of 29, 566 in all. This also
    // keeps the offsets 200 and 383 inside the data.
    QVERIFY(sent.size() > 512);
    if (changed != -1) {
        const int at = changed < 0 ? sent.size() - 1 : changed;
        // Flips a single bit. The cast is there because the XOR is done in int.
        sent[at] = char(sent.at(at) ^ 0x20);
    }
    // As the kiosk sends it, the change made after the encipherment.
    QByteArray wire
        = TEmulatorAnswer::Chunked(sent, QStringLiteral("userlist.txt")).Wire(QString());
    // Raw sends the bytes as given, so the header that announces the encipherment has to be
    // written into them by hand, in front of the existing Transfer-Encoding line.
    if (enciphered)
        wire.replace("Transfer-Encoding", "Content-Encoding: encrypted\r\nTransfer-Encoding");
    // The handler is called later, while the click runs, and stays with the emulator until
    // cleanup, so it keeps its own copy of the bytes.
    kiosk->SetHandler(QStringLiteral("FR.cgi"),
                      [wire](const TEmulatorRequest &) { return TEmulatorAnswer::Raw(wire); });
    Show({"1,Ann,Lee,subject"});
    if (!whole)
        answerer->AnswerNextBox(QMessageBox::Ok);

    Click("pbDownload");
    if (whole) {
        QVERIFY(answerer->Boxes().isEmpty());
        // The number of users is compared, not their text, because the row with a changed letter
        // comes through here as well.
        QCOMPARE(form->TableToList().Size(), 20);
        QCOMPARE(Label(), QString("User List Downloaded from Kestrova 12345678"));
        return;
    }
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QString("Download Error"));
    // What follows the colon depends on what the garbled bytes turn into, so only the fixed start
    // is compared.
    QVERIFY2(answerer->Boxes().first().text.startsWith(
                 "The user list on the Kestrova could not be read whole: "),
             qPrintable(answerer->Boxes().first().text));
    QCOMPARE(Rows(), QStringList{"1,Ann,Lee,subject"});
    QCOMPARE(Label(), QString());
}

void TestUserListForm::uploadFailureShowsTheLinkText()
{
    Show({"1,Ann,Lee,subject"});
    card->SetCardError("SDCard Missing");
    answerer->AnswerNextBox(QMessageBox::Ok);
    QSignalSpy finished(form.get(), &TUserListForm::CommsFinished);
    Click("pbUpload");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QString("User List Error"));
    // The card's error text has to be somewhere in the message; the words around it are left open.
    QVERIFY2(answerer->Boxes().first().text.contains("SDCard Missing"),
             qPrintable(answerer->Boxes().first().text));
    // No source text appears, since the label says "Uploaded" only after an upload that worked.
    QCOMPARE(Label(), QString());
    QCOMPARE(finished.count(), 1);
}

// Without a link of its own the page uses the registry's connection manager; there is none here.
void TestUserListForm::withoutAKioskNothingIsSent()
{
    TUserListForm alone;
    // Three answers: the download error, the question about uploading an empty list, as this
    // form's table is empty, and then the upload error.
    answerer->AnswerNextBox(QMessageBox::Ok);
    answerer->AnswerNextBox(QMessageBox::Ok);
    answerer->AnswerNextBox(QMessageBox::Ok);
    QTest::mouseClick(alone.findChild<QPushButton *>("pbDownload"), Qt::LeftButton);
    QTest::mouseClick(alone.findChild<QPushButton *>("pbUpload"), Qt::LeftButton);
    QCOMPARE(answerer->Boxes().size(), 3);
    QCOMPARE(answerer->Boxes().at(0).title, QString("Download Error"));
    QCOMPARE(answerer->Boxes().at(0).text, QString("Device not connected"));
    QCOMPARE(answerer->Boxes().at(1).title, QString("User List"));
    QCOMPARE(answerer->Boxes().at(2).title, QString("User List Error"));
    QCOMPARE(answerer->Boxes().at(2).text, QString("Device not connected"));
    // The emulator from init is running and connected, but this form was not given that link, so
    // no request may arrive there.
    QCOMPARE(kiosk->RequestCount(), 0);
}

void TestUserListForm::emptyUploadAsksFirst_data()
{
    QTest::addColumn<bool>("encipher");
    QTest::addColumn<int>("answer");
    QTest::newRow("cancelled") << true << int(QMessageBox::Cancel);
    // Enciphering adds nothing to an empty list: the padding works out to zero bytes, and the file
    // is empty in both confirmed rows.
    QTest::newRow("confirmed, enciphered") << true << int(QMessageBox::Ok);
    QTest::newRow("confirmed, plain") << false << int(QMessageBox::Ok);
}

void TestUserListForm::emptyUploadAsksFirst()
{
    QFETCH(bool, encipher);
    QFETCH(int, answer);
    fixture->settings->SetUserListEncryption(encipher);
    card->AddFile(KioskList, "1,Ann,Lee,subject\n");
    QSignalSpy started(form.get(), &TUserListForm::CommsStarted);
    answerer->AnswerNextBox(QMessageBox::StandardButton(answer));

    Click("pbUpload");
    QCOMPARE(answerer->Boxes().size(), 1);
    const TScriptedDialogAnswerer::TBox box = answerer->Boxes().first();
    QCOMPARE(box.title, QString("User List"));
    QCOMPARE(
        box.text,
        QString("This will clear the user list in the unit.\nAre you sure you want to continue?"));
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // The question comes before the transfer starts, so a Cancel leaves no request, no
    // CommsStarted and the old file on the card.
    if (answer == QMessageBox::Cancel) {
        QCOMPARE(kiosk->RequestCount(), 0);
        QCOMPARE(started.count(), 0);
        QCOMPARE(card->File(KioskList), QByteArray("1,Ann,Lee,subject\n"));
    } else {
        QCOMPARE(started.count(), 1);
        // The list is overwritten with an empty file, not removed, hence a check for the file
        // itself besides its content.
        QVERIFY(card->HasFile(KioskList));
        QCOMPARE(card->File(KioskList), QByteArray());
        QCOMPARE(Label(), QString("User List Uploaded to Kestrova 12345678"));
    }
}

void TestUserListForm::refusedUserComesBackAsTyped_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("reason");
    // Both the ID and the names are wrong here; the ID is checked first and gives the reason.
    QTest::newRow("empty ID, no names") << ""
                                        << ""
                                        << ""
                                        << "ID is empty";
    QTest::newRow("spaces only as ID") << "   "
                                       << "Ann"
                                       << ""
                                       << "ID is empty";
    QTest::newRow("no name") << "9"
                             << ""
                             << ""
                             << "Either First or Last name must be completed";
    QTest::newRow("spaces only as names") << "9"
                                          << "  "
                                          << " "
                                          << "Either First or Last name must be completed";
    // IDs are compared without regard to case, so "ab" collides with the "AB" in the table.
    QTest::newRow("duplicate in another case") << "ab"
                                               << "Ann"
                                               << ""
                                               << "ID already exists";
    // The ID is trimmed before it is compared.
    QTest::newRow("duplicate with a leading space") << " AB"
                                                    << "Ann"
                                                    << ""
                                                    << "ID already exists";
    // Users travel and are saved as comma-separated lines without quoting, so a comma would shift
    // the fields behind it and a line break would split the user in two.
    QTest::newRow("comma in the ID") << "1,2"
                                     << "Ann"
                                     << ""
                                     << "The ID must not hold \",\" or a line break.";
    QTest::newRow("comma in a name") << "9"
                                     << "Ann"
                                     << "Lee, Jr"
                                     << "The last name must not hold \",\" or a line break.";
    QTest::newRow("line break in a name") << "9"
                                          << "Ann\nX"
                                          << ""
                                          << "The first name must not hold \",\" or a line break.";
}

// The dialog runs again with the fields as typed until it is cancelled; nothing is added.
void TestUserListForm::refusedUserComesBackAsTyped()
{
    QFETCH(QString, id);
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, reason);
    Show({"AB,Bob,Ray,subject"});
    // The sequence is dialog with OK, box with the reason, dialog again. The second script just
    // records the fields and cancels, which ends the loop.
    ScriptDetails({id, firstName, lastName, true});
    answerer->AnswerNextBox(QMessageBox::Ok);
    TEntry seen;
    ScriptDetails({}, false, &seen);

    Click("pbAddUser");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().title, QString("Invalid User Data"));
    QCOMPARE(answerer->Boxes().first().text, reason);
    QCOMPARE(answerer->DialogCount(), 2);
    // The text comes back untrimmed: an ID of three spaces is shown as three spaces, although the
    // check treated it as empty.
    QCOMPARE(seen.id, id);
    QCOMPARE(seen.firstName, firstName);
    QCOMPARE(seen.lastName, lastName);
    QVERIFY(seen.isOperator);
    QCOMPARE(Rows(), QStringList{"AB,Bob,Ray,subject"});
}

void TestUserListForm::editKeepsItsOwnId()
{
    Show({"AB,Bob,Ray,subject", "CD,Cy,Day,operator"});
    SelectRow(0);
    TEntry seen;
    // "ab" equals this row's own "AB" when case is ignored. The edited row is left out of the
    // duplicate check, so the edit passes and the new spelling is stored.
    ScriptDetails({"ab", "Robert", "Ray", true}, true, &seen);
    Click("pbEditUser");
    QCOMPARE(seen.id, QString("AB"));
    QCOMPARE(seen.firstName, QString("Bob"));
    QVERIFY(!seen.isOperator);
    QVERIFY(answerer->Boxes().isEmpty());
    QStringList rows = Rows();
    // The edited row may stand elsewhere in the table now, so the rows are compared sorted.
    // Capitals come first, which puts CD before ab.
    rows.sort();
    QCOMPARE(rows, (QStringList{"CD,Cy,Day,operator", "ab,Robert,Ray,operator"}));

    // Taking the other row's ID is refused.
    SelectRow(Rows().indexOf("ab,Robert,Ray,operator"));
    // The other row's "CD" does count, in any case: the edit is refused, the dialog comes back and
    // its Cancel leaves both rows as they were.
    ScriptDetails({"cd", "Robert", "Ray", true});
    answerer->AnswerNextBox(QMessageBox::Ok);
    ScriptDetails({}, false);
    Click("pbEditUser");
    QCOMPARE(answerer->Boxes().size(), 1);
    QCOMPARE(answerer->Boxes().first().text, QString("ID already exists"));
    rows = Rows();
    rows.sort();
    QCOMPARE(rows, (QStringList{"CD,Cy,Day,operator", "ab,Robert,Ray,operator"}));
}

void TestUserListForm::editAndRemoveNeedASelection()
{
    Show({"AB,Bob,Ray,subject"});
    // With one row in the table but none selected, editing and removing must do nothing, without
    // even a message.
    Table()->clearSelection();
    Click("pbEditUser");
    Click("pbRemoveUser");
    // Clearing needs no selection, so the table is emptied instead: with nothing to clear, no
    // question is asked.
    form->UpdateTable(TUserList());
    Click("pbClearList");
    QCOMPARE(answerer->DialogCount(), 0);
    QVERIFY(answerer->Boxes().isEmpty());
}

void TestUserListForm::removeAsksFirst()
{
    Show({"AB,Bob,Ray,subject", "CD,Cy,Day,operator"});
    SelectRow(1);
    answerer->AnswerNextBox(QMessageBox::Cancel);
    answerer->AnswerNextBox(QMessageBox::Ok);
    Click("pbRemoveUser");
    QCOMPARE(Table()->rowCount(), 2);
    // The row is not selected again: the selection has to survive the cancelled removal.
    Click("pbRemoveUser");
    QCOMPARE(Rows(), QStringList{"AB,Bob,Ray,subject"});
    QCOMPARE(answerer->Boxes().at(0).title, QString("Delete User"));
    QCOMPARE(answerer->Boxes().at(0).text, QString("Are you sure you want to delete Cy Day?"));
}

void TestUserListForm::localFilesKeepNamesBeyondAscii_data()
{
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QByteArray>("bytes");
    // Names that fit Latin-1 are saved in it, one byte per letter and without a mark at the start.
    QTest::newRow("Latin-1") << "Lefèvre" << QByteArray("5,Zo\xe9,Lef\xe8vre,subject\n");
    // "Ł" does not exist in Latin-1, so the whole file becomes UTF-8 with the byte order mark ef
    // bb bf in front. The é then takes two bytes as well.
    QTest::newRow("beyond Latin-1")
        << "Łukasz" << QByteArray("\xef\xbb\xbf") + QString("5,Zoé,Łukasz,subject\n").toUtf8();
}

void TestUserListForm::localFilesKeepNamesBeyondAscii()
{
    QFETCH(QString, lastName);
    QFETCH(QByteArray, bytes);
    const QString path = fixture->Path("list.csv");
    ScriptDetails({"5", "Zoé", lastName, false});
    Click("pbAddUser");
    answerer->AnswerNextFile(path);
    Click("pbSaveToFile");
    QCOMPARE(Label(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);

    // A second form, sharing nothing with the first but the file, has to tell the encoding from
    // the bytes alone.
    TUserListForm other;
    answerer->AnswerNextFile(path);
    QTest::mouseClick(other.findChild<QPushButton *>("pbOpenFile"), Qt::LeftButton);
    QCOMPARE(other.TableToList().At(0).ToCsv(), "5,Zoé," + lastName + ",subject");
    QCOMPARE(other.findChild<QLabel *>("lSource")->text(), path);
}

void TestUserListForm::saveProposesTheSource_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("proposed"); // after the user-lists folder
    QTest::newRow("downloaded") << KioskSerial << "/12345678_UserList.csv";
    // The serial becomes part of a path, so it is used only when it has eight digits. "../x" would
    // lead out of the folder; the folder alone is proposed instead.
    QTest::newRow("serial not eight digits") << "../x"
                                             << "/";
    QTest::newRow("nothing downloaded") << QString() << "/";
}

void TestUserListForm::saveProposesTheSource()
{
    QFETCH(QString, serial);
    QFETCH(QString, proposed);
    card->AddFile(KioskList, "1,Ann,Lee,subject\n");
    form->SetComms({api, [serial] { return TStatus(serial); }});
    // An empty serial marks the row without a download, where the form has no source to propose.
    if (!serial.isEmpty())
        Click("pbDownload");
    const QString folder = fixture->settings->UserListsPath();
    const QString saved = fixture->Path("saved.csv");
    answerer->AnswerNextFile(saved);
    // An empty path is what a cancelled file dialog returns in Qt. The second save writes nothing
    // and just shows what is proposed.
    answerer->AnswerNextFile(QString());
    Click("pbSaveToFile");
    Click("pbSaveToFile");
    QCOMPARE(answerer->FileDialogs().size(), 2);
    QCOMPARE(answerer->FileDialogs().at(0).request.caption, QString("Save User List"));
    QCOMPARE(answerer->FileDialogs().at(0).request.filter, QString("User Lists (*.csv)"));
    QCOMPARE(answerer->FileDialogs().at(0).request.directory, folder + proposed);
    // Once saved, the file is proposed.
    QCOMPARE(answerer->FileDialogs().at(1).request.directory, saved);
}

void TestUserListForm::clearRebuildsTheSourceMarked()
{
    card->AddFile(KioskList, "1,Ann,Lee,subject\n");
    Click("pbDownload");
    answerer->AnswerNextFile(fixture->Path("saved.csv"));
    Click("pbSaveToFile");
    QCOMPARE(Label(), fixture->Path("saved.csv"));
    answerer->AnswerNextBox(QMessageBox::Ok);
    Click("pbClearList");
    QCOMPARE(answerer->Boxes().first().title, QString("Clear User List"));
    QCOMPARE(Table()->rowCount(), 0);
    // Saving put the path into the label, but the source is still the download: clearing brings
    // its text back, marked as changed.
    QCOMPARE(Label(), QString("User List Downloaded from Kestrova 12345678*"));

    // After an open, the path is the source.
    answerer->AnswerNextFile(fixture->Path("saved.csv"));
    Click("pbOpenFile");
    // The open dialog starts at the file that was last saved.
    QCOMPARE(answerer->FileDialogs().last().request.directory, fixture->Path("saved.csv"));
    answerer->AnswerNextBox(QMessageBox::Ok);
    Click("pbClearList");
    // Opening, unlike saving, does replace the source, so clearing now yields the path with the
    // mark.
    QCOMPARE(Label(), fixture->Path("saved.csv") + "*");
}

QTEST_MAIN(TestUserListForm)
#include "tst_userlistform.moc"
