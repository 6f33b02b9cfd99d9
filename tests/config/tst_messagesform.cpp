/*
 * Drives the messages form by clicks and keystrokes against an emulated kiosk, and checks the
 * kiosk's state, the form's fields and its source label. Messages are addressed by one index
 * throughout: in the kiosk, in the field names and in the file keys. Texts travel from the kiosk
 * to the fields and back, or through a saved message file. Dialogs are answered by a script, so
 * each test queues its answers before the click that opens them. Every row starts with new
 * fixtures and a new form.
 */
#include "config/TMessagesForm.h"
#include "kioskfixture.h"
#include "tests/foundation/configparser.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/settingsfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Kestrova::TMessageList;
using Kestrova::Utility::TMessagesForm;

namespace {

// The field of each message index; message 10 is shown after its start-text field.
const char *const FieldNames[TMessageList::kMessageCount]
    = {"leResultMessage0",          "leResultMessage1",     "leResultMessage2",
       "leResultMessage3",          "leResultMessage4",     "leResultMessage5",
       "leInputInstructionMessage", "lePrintHeaderMessage", "leFormalPrintHeaderMessage",
       "leAnnualServiceMessage",    "leScrollingMessage1",  "leScrollingMessage2",
       "leScrollingMessage3",       "leScrollingMessage4",  "leScrollingMessage5"};
// Must stay in the same order as FieldNames, since one index is used for both. The names differ in
// places: index 9 is the annual service field on the form but OutOfServiceMessage in the file.
const char *const FileKeys[TMessageList::kMessageCount]
    = {"ResultMessage0",          "ResultMessage1",     "ResultMessage2",
       "ResultMessage3",          "ResultMessage4",     "ResultMessage5",
       "InputInstructionMessage", "PrintHeaderMessage", "FormalPrintHeaderMessage",
       "OutOfServiceMessage",     "ScrollingMessage1",  "ScrollingMessage2",
       "ScrollingMessage3",       "ScrollingMessage4",  "ScrollingMessage5"};

// Builds "0 1 2 3 ..." cut to exactly the given length, so a lost, doubled or moved character
// shows up. Pattern(5) grows to "0 1 2 " and is cut to "0 1 2". An odd length ends in a digit, so
// trimming at the end cannot be what a row trips over.
QString Pattern(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QString::number(i % 10) + QLatin1Char(' ');
    return text.left(length);
}

} // namespace

class TestMessagesForm : public QObject
{
    Q_OBJECT

private:
    // init() fills these from top to bottom and cleanup() releases them in reverse, so the form is
    // gone before the kiosk and settings it works with.
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<KioskFixture> kiosk;
    std::unique_ptr<TScriptedDialogAnswerer> answers;
    std::unique_ptr<TMessagesForm> form;

    // findChild matches both object name and type and returns null if either is wrong. Callers use
    // the result directly, so the type must be given for anything that is not a QLineEdit.
    template <typename T = QLineEdit>
    T *Field(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
    QString Start() const { return Field("leScrolling1StartText")->text(); }
    QString Source() const
    {
        return form->findChild<QLabel *>(QStringLiteral("lMessagesSource"))->text();
    }
    // What the form shows for a message.
    QString Shown(int index) const
    {
        // The two print headers are multi-line editors, so looking them up as QLineEdit would find
        // nothing.
        if (index == 7 || index == 8)
            return Field<QPlainTextEdit>(FieldNames[index])->toPlainText();
        const QString text = Field(FieldNames[index])->text();
        // Scrolling message 1 is spread over two fields. Joined without a separator, "-- Kestrova
        // -- " and "Hello" give "-- Kestrova -- Hello".
        return index == 10 ? Start() + text : text;
    }
    // A box or file dialog opened by the click is met by the answers object, so its reply has to
    // be queued beforehand.
    void Click(const char *button)
    {
        QTest::mouseClick(Field<QPushButton>(button), Qt::LeftButton);
    }
    QString MessagesFolder() const { return settings->settings->MessagesPath(); }

private slots:
    // Builds the form last, because its constructor already works on the messages folder and
    // SetComms needs the kiosk.
    void init()
    {
        settings = std::make_unique<SettingsFixture>();
        kiosk = std::make_unique<KioskFixture>();
        // A failure here leaves init() at once, before answers and form exist. That is why
        // cleanup() tests answers for null.
        QVERIFY2(kiosk->connected, qPrintable(kiosk->kiosk->ErrorString()));
        answers = std::make_unique<TScriptedDialogAnswerer>();
        form = std::make_unique<TMessagesForm>();
        form->SetComms({kiosk->api, kiosk->Status()});
    }
    void cleanup()
    {
        if (answers)
            QCOMPARE(answers->Unexpected(), QStringList());
        form.reset();
        answers.reset();
        kiosk.reset();
        settings.reset();
    }

    void constructionRenamesOldMessageFiles()
    {
        // init() has already built a form, and the renaming happens during construction. The form
        // is therefore dropped, the old file created, and a second form built to find it.
        form.reset();
        QFile old(MessagesFolder() + QStringLiteral("/site.ini"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Closed before the form is built, since an open file can block renaming on some
        // platforms.
        old.close();
        form = std::make_unique<TMessagesForm>();
        QVERIFY(!QFile::exists(old.fileName()));
        QVERIFY(QFile::exists(MessagesFolder() + QStringLiteral("/site.qzm")));
        QCOMPARE(Source(), QString());
        // Without messages the start field has no trailing space, unlike the "-- Kestrova -- "
        // split off a received text.
        QCOMPARE(Start(), QStringLiteral("-- Kestrova --"));
    }

    // The long rows all total 253 characters: 120 + 1 line break + 132 for the print header, and
    // 15 for the start text + 238 for scrolling message 1. The percent and ampersand rows contain
    // what looks like a URL escape and an HTML entity, which must not be decoded on the way.
    void textsTravelBothWays_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("253 characters") << 3 << Pattern(253);
        QTest::newRow("253 characters in a print header")
            << 7 << Pattern(120) + "\n" + Pattern(132);
        QTest::newRow("scrolling 1 of 253 characters")
            << 10 << QStringLiteral("-- Kestrova -- ") + Pattern(238);
        QTest::newRow("non-ASCII") << 11 << QStringLiteral("Prüfung – ±0,5 ‰ 日本語 ä");
        QTest::newRow("percent") << 12 << QStringLiteral("100% sure, %20 stays %");
        QTest::newRow("ampersand") << 0 << QStringLiteral("Tom & Jerry &amp; Co");
    }

    // What the kiosk holds comes to the fields unchanged, and the fields go back unchanged.
    void textsTravelBothWays()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        kiosk->state->SetMessage(index, text);
        // Remembers all messages before the read, because the kiosk's copies are overwritten
        // further down.
        QStringList read;
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            read << kiosk->state->Message(i);
        QSignalSpy started(form.get(), &TMessagesForm::CommsStarted);
        QSignalSpy finished(form.get(), &TMessagesForm::CommsFinished);

        Click("pbReadMessages");
        QCOMPARE(Shown(index), text);
        // The last index, checked to show that the read went through to the end of the list and
        // did not stop at the tested message.
        QCOMPARE(Shown(14), QStringLiteral("Message 14"));
        QCOMPARE(Source(), QStringLiteral("Messages Downloaded from Kestrova 12345678"));
        // One pair of signals covers the whole read, not one pair per message.
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);

        // A typed edit marks the source once.
        const int editedIndex = index == 6 ? 5 : 6;
        QLineEdit *edited = Field(FieldNames[editedIndex]);
        // Two keystrokes are sent, yet the label gains a single asterisk.
        QTest::keyClicks(edited, QStringLiteral("ab"));
        QCOMPARE(Source(), QStringLiteral("Messages Downloaded from Kestrova 12345678*"));

        // Overwrites the kiosk's copies, so a message that the form fails to send is noticed as
        // "stale".
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            kiosk->state->SetMessage(i, QStringLiteral("stale"));
        // The serial changes between read and write, so the upload label has to name the kiosk
        // written to and not the one read from. The asterisk goes as well.
        kiosk->serial = QStringLiteral("87654321");
        Click("pbWriteMessages");
        QCOMPARE(Source(), QStringLiteral("Messages Uploaded to Kestrova 87654321"));
        QCOMPARE(form->SourceSerial(), QStringLiteral("87654321"));
        // The edited message as shown, the others as they were read.
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            QCOMPARE(kiosk->state->Message(i), i == editedIndex ? Shown(i) : read.at(i));
        QCOMPARE(kiosk->state->Message(index), text);
        QCOMPARE(answers->Boxes().size(), 0);
    }

    // A message nobody edited goes back as the kiosk gave it, every character included, both
    // straight back and through a saved message file; an edited one goes as the field shows it.
    void uneditedMessagesGoBackExactly_data()
    {
        // Many of these texts do not survive a trip through their widget. QPlainTextEdit returns
        // "Line1\r\nLine2" as "Line1\nLine2" and a no-break space as a plain one, so reading the
        // fields back would not be enough: the form has to keep the received text.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("print header, CR LF") << 7 << QStringLiteral("Line1\r\nLine2");
        QTest::newRow("print header, lone CR and final LF") << 7 << QStringLiteral("A\rB\n");
        QTest::newRow("formal header, no-break space")
            << 8 << QStringLiteral("          Formal\u00A0Test");
        QTest::newRow("formal header, line and paragraph separators")
            << 8 << QStringLiteral("A\u2028B\u2029C");
        QTest::newRow("result, no-break space and tab")
            << 0 << QStringLiteral("No\u00A0alcohol\tfound ");
        QTest::newRow("scrolling 2, CR LF") << 11 << QStringLiteral("Wait\r\n15 minutes");
        // The fields show the start text before a body that came without it. Sending them joined
        // would give "-- Kestrova --Breath test" instead of "Breath test".
        QTest::newRow("scrolling 1 without its start text") << 10 << QStringLiteral("Breath test");
        QTest::newRow("scrolling 1, start text in other letters")
            << 10 << QStringLiteral("-- KESTROVA -- x");
        QTest::newRow("scrolling 1, no-break space")
            << 10 << QStringLiteral("-- Kestrova --\u00A0Breath");
    }

    void uneditedMessagesGoBackExactly()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        kiosk->state->SetMessage(index, text);
        Click("pbReadMessages");
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            kiosk->state->SetMessage(i, QStringLiteral("stale"));
        Click("pbWriteMessages");
        QCOMPARE(kiosk->state->Message(index), text);
        QCOMPARE(kiosk->state->Message(14), QStringLiteral("Message 14"));

        const QString path = settings->Path(QStringLiteral("exact.qzm"));
        answers->AnswerNextFile(path);
        Click("pbSaveMessages");
        // A second form that has never read from the kiosk. What it uploads can come only from the
        // saved file, so the exact text must be stored there and not just in the first form's
        // memory.
        TMessagesForm other;
        other.SetComms({kiosk->api, kiosk->Status()});
        answers->AnswerNextFile(path);
        QTest::mouseClick(other.findChild<QPushButton *>(QStringLiteral("pbOpenMessages")),
                          Qt::LeftButton);
        // Only this message is overwritten, as it is the only one checked after the second form's
        // write.
        kiosk->state->SetMessage(index, QStringLiteral("stale"));
        QTest::mouseClick(other.findChild<QPushButton *>(QStringLiteral("pbWriteMessages")),
                          Qt::LeftButton);
        QCOMPARE(kiosk->state->Message(index), text);

        // Typing in a field sends what it shows.
        Field("leScrollingMessage5")->end(false);
        // The cursor was moved to the end without selecting, so the typed character is appended
        // and does not replace the text.
        QTest::keyClicks(Field("leScrollingMessage5"), QStringLiteral("!"));
        Click("pbWriteMessages");
        QCOMPARE(kiosk->state->Message(14), QStringLiteral("Message 14!"));
        // Editing one message must not make the others go out as their fields show them, so edits
        // are tracked for each message separately.
        QCOMPARE(kiosk->state->Message(index), text);
    }

    // Messages before the refused one are on the kiosk, later ones never leave; the fields stay.
    void writeStopsAtTheRefusedMessage()
    {
        Click("pbReadMessages");
        QTest::keyClicks(Field("leResultMessage2"), QStringLiteral(" new"));
        // Taken after the edit, so it includes the asterisk. The failed write must leave it there,
        // as the edit is not completely on the kiosk.
        const QString label = Source();
        TMessageList shown;
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            shown.SetMessage(i, Shown(i));
        // Index 5 lies in the middle of the list, so there are messages both before and after the
        // refusal to check.
        kiosk->state->RefuseMessage(5, QStringLiteral("Message locked"));
        // Marks every message, to tell those the write reached from those it did not.
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            kiosk->state->SetMessage(i, QStringLiteral("before"));
        // Drops the requests of the earlier read, so the check below sees those of the write
        // alone.
        kiosk->kiosk->ClearRequests();
        answers->AnswerNextBox(QMessageBox::Ok);

        Click("pbWriteMessages");
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Comms Error"));
        // Named: what the kiosk took, what it refused and what it never got.
        QCOMPARE(answers->Boxes().at(0).text,
                 QStringLiteral("The kiosk refused the message Result Range 5: Message locked\n\n"
                                "Written: Result Range Zero, Result Range 1, Result Range 2, "
                                "Result Range 3, Result Range 4\n"
                                "Not sent: Input Instruction, Print Header, Formal Print Header, "
                                "Periodic Service, Scrolling 1, Scrolling 2, Scrolling 3, "
                                "Scrolling 4, Scrolling 5\n\n"
                                "The kiosk may hold a mix of new and old messages until the next "
                                "write. Write Messages to Unit again."));
        // Indexes 0 to 4 hold the new texts, including the edited message 2. The refused message
        // itself keeps "before", like those after it.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(kiosk->state->Message(i), shown.Message(i));
        for (int i = 5; i < TMessageList::kMessageCount; ++i)
            QCOMPARE(kiosk->state->Message(i), QStringLiteral("before"));
        // Looks for a write request with an index from 6 to 14. The "&" after the number makes the
        // pattern match the whole index. Index 5 is left out because its request was sent and
        // refused.
        for (const QString &request : kiosk->Requests(QStringLiteral("messages.cgi")))
            QVERIFY2(
                !request.contains(QRegularExpression(QStringLiteral("write\\w+=([6-9]|1[0-4])&"))),
                qPrintable(request));
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            QCOMPARE(Shown(i), shown.Message(i));
        QCOMPARE(Source(), label);
    }

    // A write takes one request per message, so confirming gives as many requests as there are
    // messages and cancelling gives none.
    void emptyListAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("writes");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 0;
        QTest::newRow("ok") << int(QMessageBox::Ok) << TMessageList::kMessageCount;
    }

    // Nothing is read beforehand, so the form is as constructed. Its start field already shows "--
    // Kestrova --", yet the list counts as empty and the question is asked.
    void emptyListAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, writes);
        QSignalSpy started(form.get(), &TMessagesForm::CommsStarted);
        answers->AnswerNextBox(QMessageBox::StandardButton(answer));

        Click("pbWriteMessages");
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Messages"));
        QCOMPARE(answers->Boxes().at(0).text,
                 QStringLiteral(
                     "The message list is empty.\nAre you sure you want to upload into unit?"));
        QCOMPARE(answers->Boxes().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(kiosk->Requests(QStringLiteral("messages.cgi")).size(), writes);
        // The transaction starts only after the question is confirmed, so cancelling emits no
        // signal at all.
        QCOMPARE(started.count(), writes ? 1 : 0);
        if (writes) {
            // The start text goes out alone as message 10, while the other messages are
            // overwritten with empty texts.
            QCOMPARE(kiosk->state->Message(10), QStringLiteral("-- Kestrova --"));
            QCOMPARE(kiosk->state->Message(0), QString());
            QCOMPARE(Source(), QStringLiteral("Messages Uploaded to Kestrova 12345678"));
        } else {
            QCOMPARE(kiosk->state->Message(10), QStringLiteral("Message 10"));
            QCOMPARE(Source(), QString());
        }
    }

    // The split needs an exact match, including case. If it matches, the start field takes "--
    // Kestrova -- " with its trailing space and the body takes the rest. Otherwise the start field
    // shows its text without the space and the body holds everything. An edit then joins both: "--
    // Kestrova --" and "-- KESTROVA -- x!" give "-- Kestrova ---- KESTROVA -- x!".
    void scrollingMessageOneSplitsOnItsStartText_data()
    {
        QTest::addColumn<QString>("kioskText");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("written"); // after typing "!" at the end of the body
        QTest::newRow("with the start text") << "-- Kestrova -- Breath test"
                                             << "-- Kestrova -- "
                                             << "Breath test"
                                             << "-- Kestrova -- Breath test!";
        QTest::newRow("without it") << "Breath test"
                                    << "-- Kestrova --"
                                    << "Breath test"
                                    << "-- Kestrova --Breath test!";
        QTest::newRow("in other letters") << "-- KESTROVA -- x"
                                          << "-- Kestrova --"
                                          << "-- KESTROVA -- x"
                                          << "-- Kestrova ---- KESTROVA -- x!";
        QTest::newRow("start text alone") << "-- Kestrova -- "
                                          << "-- Kestrova -- "
                                          << ""
                                          << "-- Kestrova -- !";
    }

    void scrollingMessageOneSplitsOnItsStartText()
    {
        QFETCH(QString, kioskText);
        QFETCH(QString, start);
        QFETCH(QString, body);
        QFETCH(QString, written);
        kiosk->state->SetMessage(10, kioskText);
        // Begins with the same start text but at another index, to show that only scrolling
        // message 1 is split.
        kiosk->state->SetMessage(12, QStringLiteral("-- Kestrova -- Safety first"));

        Click("pbReadMessages");
        QCOMPARE(Start(), start);
        QCOMPARE(Field("leScrollingMessage1")->text(), body);
        QCOMPARE(Field("leScrollingMessage3")->text(),
                 QStringLiteral("-- Kestrova -- Safety first"));

        // Unedited it goes back as it came; an edited body goes after the start text shown.
        Click("pbWriteMessages");
        // In the rows without the start text, the fields joined would differ from kioskText, so
        // this holds only because the received text is sent.
        QCOMPARE(kiosk->state->Message(10), kioskText);
        QCOMPARE(kiosk->state->Message(12), QStringLiteral("-- Kestrova -- Safety first"));
        Field("leScrollingMessage1")->end(false);
        // After this edit the received text no longer counts, and message 10 is made from the two
        // fields.
        QTest::keyClicks(Field("leScrollingMessage1"), QStringLiteral("!"));
        Click("pbWriteMessages");
        QCOMPARE(kiosk->state->Message(10), written);
    }

    void defaultsSplitOnlyScrollingOne()
    {
        // Reading first gives the form a source serial, which the defaults must then leave in
        // place.
        Click("pbReadMessages");
        Click("pbDefaultMessages");
        const TMessageList defaults = TMessageList::DefaultMessages();
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            QCOMPARE(Shown(i), defaults.Message(i));
        QCOMPARE(Start(), QStringLiteral("-- Kestrova -- "));
        QVERIFY(Field("leScrollingMessage3")->text().startsWith(QStringLiteral("-- Kestrova -- ")));
        // Label and serial part ways here: the label is cleared because the texts are no longer
        // the kiosk's.
        QCOMPARE(Source(), QString());
        // The source stays the kiosk's, so a save still proposes its serial.
        QCOMPARE(form->SourceSerial(), QStringLiteral("12345678"));
    }

    // A failed read changes nothing, and the transaction ends once the box is closed.
    void failedReadKeepsTheFields()
    {
        // Fills the fields and the label, so there is something for the failed read to damage.
        Click("pbReadMessages");
        QVERIFY(kiosk->api->CloseConnectionBlocking());
        // If the second read did get through, field 0 would show this text.
        kiosk->state->SetMessage(0, QStringLiteral("changed"));
        // Stays -1 if the signal never arrives. A value of 0 would mean that the transaction ended
        // before the error box was shown.
        int boxesAtFinish = -1;
        // Connected after the first read, so only the end of the failing one is recorded.
        connect(form.get(), &TMessagesForm::CommsFinished, this,
                [&] { boxesAtFinish = answers->Boxes().size(); });
        answers->AnswerNextBox(QMessageBox::Ok);

        Click("pbReadMessages");
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Comms Error"));
        QCOMPARE(answers->Boxes().at(0).text, QStringLiteral("Device not connected"));
        QCOMPARE(boxesAtFinish, 1);
        QCOMPARE(Shown(0), QStringLiteral("Message 0"));
        QCOMPARE(Source(), QStringLiteral("Messages Downloaded from Kestrova 12345678"));
    }

    // A file name is proposed only for a serial of eight digits. Otherwise the dialog opens on the
    // bare folder, ending in a slash. "1234567X" has the right length but contains a letter.
    void saveProposesTheSerialAndWritesEveryKey_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("proposal");
        QTest::newRow("kiosk serial") << "12345678"
                                      << "/12345678_Messages.qzm";
        QTest::newRow("serial not yet known") << ""
                                              << "/";
        QTest::newRow("not eight digits") << "1234567X"
                                          << "/";
    }

    void saveProposesTheSerialAndWritesEveryKey()
    {
        QFETCH(QString, serial);
        QFETCH(QString, proposal);
        kiosk->serial = serial;
        // Comma, semicolon and equals sign can carry meaning in an ini file, so this text tests
        // how values are written.
        kiosk->state->SetMessage(4, QStringLiteral("Drive safely, please; retest = 15 min"));
        Click("pbReadMessages");
        // The label is less strict than the proposal: it shows "1234567X" as it is, and stays
        // empty only when there is no serial.
        QCOMPARE(Source(),
                 serial.isEmpty() ? QString() : "Messages Downloaded from Kestrova " + serial);
        const QString path = settings->Path(QStringLiteral("saved.qzm"));
        answers->AnswerNextFile(path);

        Click("pbSaveMessages");
        QCOMPARE(answers->FileDialogs().size(), 1);
        const Kestrova::TFileDialogRequest request = answers->FileDialogs().at(0).request;
        QCOMPARE(request.kind, Kestrova::TFileDialogRequest::SaveFile);
        QCOMPARE(request.caption, QStringLiteral("Save Messages File"));
        QCOMPARE(request.directory, MessagesFolder() + proposal);
        QCOMPARE(request.filter, QStringLiteral("Message Files (*.qzm)"));
        QCOMPARE(Source(), path);

        // Read back by a separate parser and not by the form, so an error made alike in saving and
        // opening cannot cancel itself out.
        const QJsonObject keys
            = ReadWithConfigParser(path).value(QStringLiteral("General")).toObject();
        // Together with the loop below, this rules out both missing and surplus keys in the
        // section.
        QCOMPARE(keys.size(), TMessageList::kMessageCount);
        // Nothing was edited, so the file must hold exactly what the kiosk holds.
        for (int i = 0; i < TMessageList::kMessageCount; ++i)
            QCOMPARE(keys.value(QLatin1String(FileKeys[i])).toString(), kiosk->state->Message(i));
    }

    // Missing keys open as empty messages; the file becomes the source the next save proposes.
    void openTakesTheFileAsSource()
    {
        // Gives the form messages and a serial from the kiosk, so that leftovers would show after
        // opening the file.
        Click("pbReadMessages");
        const QString path = settings->Path(QStringLiteral("partial.qzm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[General]\nResultMessage1=Only this one\nScrollingMessage1=-- Kestrova -- Hello\n");
        file.close();
        // Answers are used in order: the first serves the open dialog, the empty one the save
        // dialog further down.
        answers->AnswerNextFile(path);
        answers->AnswerNextFile(QString());

        Click("pbOpenMessages");
        QCOMPARE(answers->FileDialogs().at(0).request.caption,
                 QStringLiteral("Open Messages File"));
        QCOMPARE(answers->FileDialogs().at(0).request.directory, MessagesFolder() + "/");
        QCOMPARE(answers->FileDialogs().at(0).request.filter,
                 QStringLiteral("Message Files (*.qzm)"));
        // Messages read from the kiosk must not shine through where the file has no key, so all
        // but two are expected empty.
        for (int i = 0; i < TMessageList::kMessageCount; ++i) {
            const QString expected = i == 1    ? QStringLiteral("Only this one")
                                     : i == 10 ? QStringLiteral("-- Kestrova -- Hello")
                                               : QString();
            QCOMPARE(Shown(i), expected);
        }
        QCOMPARE(Source(), path);
        // The serial goes too, so the next save proposes the opened file and not a name made from
        // the kiosk's serial.
        QCOMPARE(form->SourceSerial(), QString());

        Click("pbSaveMessages");
        QCOMPARE(answers->FileDialogs().at(1).request.directory, path);
        // The save dialog returned no file name, so the label still names the opened file.
        QCOMPARE(Source(), path);
    }

    void failedSaveSaysSoAndKeepsTheLabel()
    {
        Click("pbReadMessages");
        // A plain file is used as if it were a folder. No file can be created beneath it, so the
        // save fails without relying on permissions.
        QFile blocker(settings->Path(QStringLiteral("afile")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        answers->AnswerNextFile(blocker.fileName() + QStringLiteral("/saved.qzm"));
        answers->AnswerNextBox(QMessageBox::Ok);

        Click("pbSaveMessages");
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Error"));
        QCOMPARE(answers->Boxes().at(0).text, QStringLiteral("Problem saving file"));
        // The label would change to the file's path after a successful save. Here it must keep
        // naming the kiosk, as no file holds the messages.
        QCOMPARE(Source(), QStringLiteral("Messages Downloaded from Kestrova 12345678"));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// .moc file has to be included after it.
QTEST_MAIN(TestMessagesForm)
#include "tst_messagesform.moc"
