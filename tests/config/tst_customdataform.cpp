/*
 * Drives the custom data page through its buttons and fields against an emulated kiosk, then
 * compares the SD card, the page's temporary file, saved copies, dialogs and signals with what is
 * expected. Values are percent-encoded in the INI file and plain in the line edits, so a round
 * trip decodes on reading and encodes on writing. The temporary file sits between the two:
 * downloads land in it, and uploads and saves are made from it. Validation and the parsing of test
 * replies are also called directly, for input the page's fields cannot produce. Dialog answers
 * have to be queued before the click that needs them, since a click returns with its whole
 * exchange finished.
 */
#include "config/TCustomDataForm.h"
#include "kioskfixture.h"
#include "records/TKioskIniFile.h"
#include "tests/foundation/configparser.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/settingsfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The page must use exactly this path: the tests place files on the card under it and look up
// uploads by it.
const QString KioskFile = QStringLiteral("sd:\\CSTMDATA.TXT");
// Stands alone when only the "valid" text is missing, and follows a newline when a too-long line
// comes first.
const QString ValidRequired = QStringLiteral("A \"Valid\" result string is required.");

// Lets the tests use one INI key both for the widget and for the stored value. Three keys have
// widgets with names of their own; any other key is returned unchanged, so "outcome2" finds the
// line edit called "outcome2".
QString FieldName(const QString &key)
{
    if (key == QLatin1String("valid"))
        return QStringLiteral("leValid");
    if (key == QLatin1String("error"))
        return QStringLiteral("leError");
    if (key == QLatin1String("outcomeDefault"))
        return QStringLiteral("leDefaultOutcome");
    return key;
}

// QString's own repeating constructor takes a single QChar, while "ä" in UTF-8 source is a string
// of two bytes, so the text is put together piece by piece. Zero times gives an empty string.
QString Repeat(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init and cleanup around every row, so no page
// or kiosk state passes from one row to the next.
class TestCustomDataForm : public QObject
{
    Q_OBJECT

private:
    // Declared in the order they are built: the page depends on the settings folder, the kiosk's
    // link and the scripted answers, so it comes last and has to go first.
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<KioskFixture> kiosk;
    std::unique_ptr<TScriptedDialogAnswerer> answers;
    std::unique_ptr<TCustomDataForm> form;

    // Gives null for a key without a widget, which outcomeRowsFollowTheKiosksNames relies on to
    // show that some outcomes have no row.
    QLineEdit *Field(const QString &key) const
    {
        return form->findChild<QLineEdit *>(FieldName(key));
    }
    QString Source() const { return form->findChild<QLabel *>(QStringLiteral("lSource"))->text(); }
    // The event is delivered directly and handled before this returns, so callers can check the
    // results at once without waiting for signals.
    void Click(const char *button)
    {
        QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
    QString ConfigsFolder() const { return settings->settings->ConfigsPath(); }
    // The INI keys of bytes as Python's configparser reads them.
    QJsonObject Keys(const QByteArray &bytes, const QString &name) const
    {
        // The name keeps the parsed copies of one test apart in the settings folder. A failed
        // write gives an empty object, in which every key looks absent.
        QFile file(settings->Path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        // Closing flushes the bytes to disk before the parser opens the file by its name.
        file.close();
        return ReadWithConfigParser(file.fileName()).value(QStringLiteral("General")).toObject();
    }
    // A missing or unreadable file and an empty one both come back as empty bytes, so a test that
    // expects emptiness should first show that there was content.
    QByteArray Temporary() const
    {
        QFile file(form->TemporaryFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        settings = std::make_unique<SettingsFixture>();
        kiosk = std::make_unique<KioskFixture>();
        // Stops here when the loopback link did not open; the later objects then stay null and the
        // test body is skipped.
        QVERIFY2(kiosk->connected, qPrintable(kiosk->kiosk->ErrorString()));
        answers = std::make_unique<TScriptedDialogAnswerer>();
        form = std::make_unique<TCustomDataForm>();
        form->SetComms({kiosk->api, kiosk->Status()});
    }
    void cleanup()
    {
        // The answerer is null when init stopped at the connection check, and cleanup runs even
        // then. Otherwise a dialog the test did not script fails the test here.
        if (answers)
            QCOMPARE(answers->Unexpected(), QStringList());
        // Reverse order of init: the page goes while the link and the settings folder it uses
        // still exist.
        form.reset();
        answers.reset();
        kiosk.reset();
        settings.reset();
    }

    void outcomeRowsFollowTheKiosksNames()
    {
        // The temporary file has a fixed name in the setup folder, so a page built later in the
        // same folder meets the file an earlier one left.
        QCOMPARE(form->TemporaryFilePath(),
                 settings->settings->SetupPath() + QStringLiteral("tempCustomData"));
        const QStringList names = Kestrova::TStatus::OutcomeNames();
        // The numbers are outcome codes and also indexes into the kiosk's list of names, so row 11
        // must be labelled with entry 11 and not with the eighth visible name.
        for (int number : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) {
            QLineEdit *field = Field(QStringLiteral("outcome%1").arg(number));
            QVERIFY(field);
            // The widget limits the plain text to 255 characters; the encoded text can still grow
            // beyond that, which encodedLengthLimit covers.
            QCOMPARE(field->maxLength(), 255);
            const QStringList labels = [&] {
                QStringList texts;
                for (const QLabel *label : form->findChildren<QLabel *>())
                    texts << label->text();
                return texts;
            }();
            QVERIFY2(labels.contains(names.at(number)), qPrintable(names.at(number)));
        }
        // These codes have names but no row on the page. Their stored values are still validated
        // and kept, as validationLines and unknownKeysSurviveReadWriteAndSave show.
        for (int number : {0, 8, 9, 10})
            QVERIFY(!Field(QStringLiteral("outcome%1").arg(number)));
        QCOMPARE(Source(), QString());
    }

    // The limit is on the stored, encoded text; what is refused is neither sent nor saved.
    void encodedLengthLimit_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("problem");
        // A space is stored as "%20", three characters: 85 spaces make 255 and just fit, 86 make
        // 258.
        QTest::newRow("85 spaces pass") << QVariantMap{{"error", QString(85, ' ')}} << "";
        QTest::newRow("86 spaces fail")
            << QVariantMap{{"error", QString(86, ' ')}} << "error string is too long";
        // Letters are stored as they are, so the encoded limit and the field's own limit meet at
        // 255.
        QTest::newRow("255 letters pass") << QVariantMap{{"outcome1", QString(255, 'a')}} << "";
        // "ä" is two bytes in UTF-8 and is stored as "%C3%A4", six characters: 42 of them make 252
        // and fit, 43 make 258.
        QTest::newRow("42 umlauts pass") << QVariantMap{{"outcomeDefault", Repeat("ä", 42)}} << "";
        QTest::newRow("43 umlauts fail") << QVariantMap{{"outcomeDefault", Repeat("ä", 43)}}
                                         << "outcomeDefault string is too long";
        // An outcome with a name is reported by that name, not by its key.
        QTest::newRow("outcome named") << QVariantMap{{"outcome14", QString(86, ' ')}}
                                       << "Cal Factor Unstable string is too long";
        QTest::newRow("empty valid") << QVariantMap{{"valid", QString()}} << ValidRequired;
        // The two checks are independent, so both lines appear, the length problem first.
        QTest::newRow("empty valid and too long")
            << QVariantMap{{"valid", QString()}, {"outcome14", QString(86, ' ')}}
            << "Cal Factor Unstable string is too long\n" + ValidRequired;
        // With several texts too long, one is reported: the first in key order, and "error" sorts
        // before "outcome1".
        QTest::newRow("first key only")
            << QVariantMap{{"outcome1", QString(86, ' ')}, {"error", QString(86, ' ')}}
            << "error string is too long";
    }

    void encodedLengthLimit()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, problem);
        // A filled "valid" keeps the required-text problem out of rows about length. It is set
        // before the row's fields so that the rows with an empty "valid" can override it.
        Field(QStringLiteral("valid"))->setText(QStringLiteral("OK"));
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            Field(it.key())->setText(it.value().toString());
        QSignalSpy started(form.get(), &TCustomDataForm::CommsStarted);
        const QString saved = settings->Path(QStringLiteral("saved.qzd"));
        // An accepted row opens one file dialog, on saving. A refused row opens a message box for
        // the write and another for the save, hence a default answer instead of a single queued
        // one.
        if (problem.isEmpty())
            answers->AnswerNextFile(saved);
        else
            answers->SetDefaultBoxAnswer(QMessageBox::Ok);

        Click("pbWrite");
        Click("pbSave");
        if (problem.isEmpty()) {
            QCOMPARE(answers->Boxes().size(), 0);
            // Saving is local work: of the two clicks, the write alone starts a transfer.
            QCOMPARE(started.count(), 1);
            QCOMPARE(Source(), saved);
            // The upload, the temporary file and the saved copy must hold the same keys, each
            // value in its encoded form.
            const QJsonObject sent = Keys(kiosk->card->File(KioskFile), QStringLiteral("sent"));
            QCOMPARE(Keys(Temporary(), QStringLiteral("copy")), sent);
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                QCOMPARE(sent.value(it.key()).toString(),
                         QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString())));
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kiosk->card->File(KioskFile));
        } else {
            // One box per click, both with the same text. The zero counts below show that
            // validation comes before the transfer and before the file dialog.
            QCOMPARE(answers->Boxes().size(), 2);
            for (const TScriptedDialogAnswerer::TBox &box : answers->Boxes()) {
                QCOMPARE(box.title, QStringLiteral("Custom Data Validation"));
                QCOMPARE(box.text, problem);
            }
            QCOMPARE(started.count(), 0);
            QCOMPARE(kiosk->Requests(QStringLiteral("FW.cgi")).size(), 0);
            QCOMPARE(answers->FileDialogs().size(), 0);
            QCOMPARE(Source(), QString());
        }
    }

    void validationLines_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("problem");
        // "x" needs no encoding, so 256 of them are 256 stored characters, one over the limit.
        const QString tooLong(256, 'x');
        QTest::newRow("255 characters") << QVariantMap{{"valid", QString(255, 'x')}} << "";
        // Outcome 9 has no row on the page, but a kiosk's file can carry it, and it is still
        // checked and reported by its name.
        QTest::newRow("outcome without a field")
            << QVariantMap{{"valid", "OK"}, {"outcome9", tooLong}}
            << "Cal Factor Below Minimum string is too long";
        QTest::newRow("outcome 0") << QVariantMap{{"valid", "OK"}, {"outcome0", tooLong}}
                                   << "No Outcome string is too long";
        // 16 lies beyond the named outcomes, so the message falls back to the key itself.
        QTest::newRow("outcome 16 is a key") << QVariantMap{{"valid", "OK"}, {"outcome16", tooLong}}
                                             << "outcome16 string is too long";
        QTest::newRow("other key") << QVariantMap{{"valid", "OK"}, {"vendorNote", tooLong}}
                                   << "vendorNote string is too long";
        // The values were given in another order; the message follows the sorted keys, where
        // "error" comes before "outcome2" and "valid". The overlong "valid" is not empty, so no
        // second line appears.
        QTest::newRow("first in key order")
            << QVariantMap{{"valid", tooLong}, {"outcome2", tooLong}, {"error", tooLong}}
            << "error string is too long";
        // A missing "valid" key counts the same as an empty one.
        QTest::newRow("no valid key") << QVariantMap{{"error", "x"}} << ValidRequired;
    }

    void validationLines()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, problem);
        // Filled directly instead of through the page, whose fields cut text at 255 characters and
        // do not exist for some of these keys.
        Kestrova::TKioskIniFile file;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            file.SetValue(it.key(), it.value().toString());
        QCOMPARE(ValidateCustomData(&file), problem);
    }

    // Keys the page does not show travel with the kiosk's file through every save and upload.
    void unknownKeysSurviveReadWriteAndSave()
    {
        // Five keys, of which "outcome9" and "vendorNote" have no field. "%C3%A4" is the UTF-8
        // form of "ä".
        kiosk->card->AddFile(KioskFile,
                             "[General]\nvalid=Valid%20OK\nerror=Hello\noutcome2=%C3%A4rger\n"
                             "outcome9=Below%20min\nvendorNote=keep%20me\n");
        QSignalSpy finished(form.get(), &TCustomDataForm::CommsFinished);
        Click("pbRead");
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Field("valid")->text(), QStringLiteral("Valid OK"));
        QCOMPARE(Field("error")->text(), QStringLiteral("Hello"));
        QCOMPARE(Field("outcome2")->text(), QStringLiteral("ärger"));
        QCOMPARE(Field("outcome1")->text(), QString());
        QCOMPARE(Source(), QStringLiteral("Custom Data Downloaded from Kestrova 12345678"));

        // Typed as key events, as a user would, which adds to the text already there. The asterisk
        // then marks the page as changed since the download.
        QTest::keyClicks(Field("error"), QStringLiteral("!?"));
        QCOMPARE(Source(), QStringLiteral("Custom Data Downloaded from Kestrova 12345678*"));
        // The serial changes between read and write, so the label and the proposed file name below
        // show that the kiosk written last is the one that counts.
        kiosk->serial = QStringLiteral("87654321");
        Click("pbWrite");
        QCOMPARE(Source(), QStringLiteral("Custom Data Uploaded to Kestrova 87654321"));
        QVERIFY(!kiosk->card->LastWriteEnciphered());
        const QJsonObject sent = Keys(kiosk->card->File(KioskFile), QStringLiteral("sent"));
        QCOMPARE(sent.value("valid").toString(), QStringLiteral("Valid%20OK"));
        // The typed "!?" is encoded as well: "!" becomes "%21" and "?" becomes "%3F".
        QCOMPARE(sent.value("error").toString(), QStringLiteral("Hello%21%3F"));
        QCOMPARE(sent.value("outcome2").toString(), QStringLiteral("%C3%A4rger"));
        QCOMPARE(sent.value("outcome1").toString(), QString());
        QCOMPARE(sent.value("outcome9").toString(), QStringLiteral("Below%20min"));
        QCOMPARE(sent.value("vendorNote").toString(), QStringLiteral("keep%20me"));
        // The page's 15 fields, three texts and twelve outcomes, plus "outcome9" and "vendorNote".
        // A field left empty is still written as a key, which a lookup alone could not tell from a
        // missing one.
        QCOMPARE(sent.size(), 17);

        const QString saved = settings->Path(QStringLiteral("copy.qzd"));
        answers->AnswerNextFile(saved);
        Click("pbSave");
        QCOMPARE(answers->FileDialogs().at(0).request.caption, QStringLiteral("Save File"));
        // The proposed path joins the configuration folder, the serial of the last kiosk and a
        // fixed ending.
        QCOMPARE(answers->FileDialogs().at(0).request.directory,
                 ConfigsFolder() + QStringLiteral("/87654321_CustomData.qzd"));
        QCOMPARE(answers->FileDialogs().at(0).request.filter,
                 QStringLiteral("Custom Data Files (*.qzd)"));
        QCOMPARE(Source(), saved);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(Keys(file.readAll(), QStringLiteral("saved")), sent);

        // Opening a file takes only its shown keys, and nothing of the kiosk read before goes
        // with them to the next kiosk written.
        const QString opened = settings->Path(QStringLiteral("other.qzd"));
        QSettings other(opened, QSettings::IniFormat);
        other.setValue("valid", "Fine");
        other.setValue("outcome14", "Unstable%2C%20wait");
        other.setValue("vendorNote", "other");
        // Writes the settings to disk now, as the page opens the file by its name in the next
        // step.
        other.sync();
        answers->AnswerNextFile(opened);
        Click("pbOpen");
        QCOMPARE(answers->FileDialogs().at(1).request.caption, QStringLiteral("Open File"));
        QCOMPARE(answers->FileDialogs().at(1).request.directory, ConfigsFolder() + "/");
        QCOMPARE(Field("valid")->text(), QStringLiteral("Fine"));
        QCOMPARE(Field("outcome14")->text(), QStringLiteral("Unstable, wait"));
        // The opened file has no "error" key, so the field is emptied instead of keeping
        // "Hello!?".
        QCOMPARE(Field("error")->text(), QString());
        QCOMPARE(Source(), opened);
        // Opening a file changes the label but not the remembered serial.
        QCOMPARE(form->SourceSerial(), QStringLiteral("87654321"));
        Click("pbWrite");
        const QJsonObject fromFile = Keys(kiosk->card->File(KioskFile), QStringLiteral("file"));
        // Just the 15 fields: the file's own "vendorNote" is dropped on opening, and the kiosk's
        // "outcome9" and "vendorNote" are gone too.
        QCOMPARE(fromFile.size(), 15);
        QCOMPARE(fromFile.value("valid").toString(), QStringLiteral("Fine"));
        QCOMPARE(fromFile.value("outcome14").toString(), QStringLiteral("Unstable%2C%20wait"));
        QCOMPARE(fromFile.value("error").toString(), QString());
    }

    // A page started anew sends nothing of what an earlier run read from a kiosk.
    void aNewPageStartsWithAnEmptyTemporaryFile()
    {
        kiosk->card->AddFile(KioskFile, "[General]\nvalid=A\noutcome9=Kiosk%20A\n");
        Click("pbRead");
        // Shows that the temporary file held the kiosk's key, so that finding it empty afterwards
        // means the new page emptied it.
        QVERIFY(Temporary().contains("outcome9"));
        form = std::make_unique<TCustomDataForm>();
        form->SetComms({kiosk->api, kiosk->Status()});
        QCOMPARE(Temporary(), QByteArray());
        Field("valid")->setText(QStringLiteral("B"));
        Click("pbWrite");
        const QJsonObject sent = Keys(kiosk->card->File(KioskFile), QStringLiteral("sent"));
        QCOMPARE(sent.value("valid").toString(), QStringLiteral("B"));
        QVERIFY(!sent.contains(QStringLiteral("outcome9")));
    }

    // As the settings library reads them: the blanks around "=" belong to neither key nor value.
    void blanksAroundTheEqualsAreNotPartOfKeyOrValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("valid") << QByteArray("valid = Test%20OK") << "valid"
                               << "Test OK";
        // Here the key is "error" without its tabs and the value "Fail%21" without the blank after
        // it, shown as "Fail!".
        QTest::newRow("tabs and a blank after") << QByteArray("\terror\t=\tFail%21 ") << "error"
                                                << "Fail!";
        QTest::newRow("outcome") << QByteArray("outcome2 =  Blow%20again") << "outcome2"
                                 << "Blow again";
        QTest::newRow("nothing but blanks") << QByteArray("outcomeDefault = ") << "outcomeDefault"
                                            << "";
    }

    void blanksAroundTheEqualsAreNotPartOfKeyOrValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        // A write without a "valid" text would be refused, so one is added, except in the row
        // whose own line supplies it.
        const QByteArray valid = key == QLatin1String("valid") ? "" : "valid=OK\n";
        kiosk->card->AddFile(KioskFile, "[General]\n" + valid + line + "\n");
        Click("pbRead");
        QCOMPARE(Field(key)->text(), shown);

        // Written back unedited, the line stays as the technician wrote it.
        Click("pbWrite");
        QCOMPARE(answers->Boxes().size(), 0);
        const QByteArray sent = kiosk->card->File(KioskFile);
        // The newlines on both sides make this a comparison of the whole line, so a lost tab or
        // trailing blank would fail it.
        QVERIFY2(sent.contains("\n" + line + "\n"), sent.constData());
    }

    void emptyKioskFileEmptiesEveryField()
    {
        // Old text in every field, so that a field the download skips would be noticed.
        for (QLineEdit *field : form->findChildren<QLineEdit *>())
            field->setText(QStringLiteral("old"));
        // A file of no bytes is a successful download, although it lacks the "valid" text that a
        // write requires.
        kiosk->card->AddFile(KioskFile, QByteArray());
        Click("pbRead");
        for (const QLineEdit *field : form->findChildren<QLineEdit *>())
            QCOMPARE(field->text(), QString());
        QCOMPARE(Source(), QStringLiteral("Custom Data Downloaded from Kestrova 12345678"));
    }

    void testReplies_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << true << QByteArray("<result value=\"Valid OK\"/>") << "Result"
                               << "Valid OK";
        QTest::newRow("error") << false << QByteArray("<result value=\"See staff\"/>") << "Result"
                               << "See staff";
        // The bare "&" goes in as it is and is expected in the box as "&amp;", without being
        // decoded again.
        QTest::newRow("ampersand as the link gives it")
            << true << QByteArray("<result value=\"A & B\"/>") << "Result"
            << "A &amp; B";
        // A missing result, a result without a value and an empty value all end in the same error
        // box.
        QTest::newRow("no result") << true << QByteArray() << "Error"
                                   << "Error processing Results";
        QTest::newRow("result without value")
            << false << QByteArray("<result text=\"x\"/>") << "Error"
            << "Error processing Results";
        QTest::newRow("empty value") << true << QByteArray("<result value=\"\"/>") << "Error"
                                     << "Error processing Results";
        // Single quotes are not recognised around the value, yet the title stays "Result" and only
        // the text says that the reply is unknown.
        QTest::newRow("no double quote")
            << true << QByteArray("<result value='Valid OK'/>") << "Result"
            << "Unknown Reply";
    }

    // The kiosk's answer is shown as plain text, and the transaction ends after the box.
    void testReplies()
    {
        QFETCH(bool, valid);
        QFETCH(QByteArray, inner);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Sets the XML the emulated kiosk will answer with, so it has to come before the click.
        kiosk->state->SetCustomDataTestReply(inner);
        QSignalSpy started(form.get(), &TCustomDataForm::CommsStarted);
        QSignalSpy finished(form.get(), &TCustomDataForm::CommsFinished);
        answers->AnswerNextBox(QMessageBox::Ok);

        Click(valid ? "pbTestValid" : "pbTestError");
        QCOMPARE(
            kiosk->state->CustomDataCommands(),
            QStringList{valid ? QStringLiteral("cdTestValid") : QStringLiteral("cdTestError")});
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, title);
        QCOMPARE(answers->Boxes().at(0).text, text);
        QCOMPARE(answers->Boxes().at(0).format, Qt::PlainText);
        QCOMPARE(started.count(), 1);
        // One click gives one CommsStarted but two CommsFinished, so a listener must not count
        // them as pairs.
        QCOMPARE(finished.count(), 2);
    }

    // XML that breaks after a result keeps that result's decoded value, markup and all.
    void markupInAResultIsShownAsText()
    {
        // The XML breaks at "<broken", after the result element is complete. Its value is kept,
        // with "&lt;" and "&gt;" decoded to angle brackets.
        const QString text
            = form->ParseTestReply("<config.cgi><success value=\"1\"/><result "
                                   "value=\"&lt;b&gt;Valid&lt;/b&gt;\"/><broken</config.cgi>");
        QCOMPARE(text, QStringLiteral("<b>Valid</b>"));
        QSignalSpy finished(form.get(), &TCustomDataForm::CommsFinished);
        answers->AnswerNextBox(QMessageBox::Ok);
        form->TestShowResult(text);
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Result"));
        QCOMPARE(answers->Boxes().at(0).text, text);
        // Plain format matters here: with a message box's automatic format, "<b>" could be taken
        // as markup and vanish from the text.
        QCOMPARE(answers->Boxes().at(0).format, Qt::PlainText);
        QCOMPARE(finished.count(), 1);
    }

    void defaultInUnitShowsNothing()
    {
        Field("valid")->setText(QStringLiteral("Mine"));
        QSignalSpy finished(form.get(), &TCustomDataForm::CommsFinished);
        // The command restores the defaults inside the kiosk. The page neither downloads them nor
        // clears its fields, so "Mine" stays.
        Click("pbDefault");
        QCOMPARE(kiosk->state->CustomDataCommands(), QStringList{QStringLiteral("cdDefault")});
        QCOMPARE(answers->Boxes().size(), 0);
        QCOMPARE(Field("valid")->text(), QStringLiteral("Mine"));
        QCOMPARE(finished.count(), 1);
    }

    void failedRequestsKeepEverything_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("linkClosed");
        QTest::addColumn<QString>("error");
        // How many boxes have been shown when CommsFinished arrives: 0 means the signal comes
        // before the error box, as for read and write, and 1 means it comes after, as for the
        // commands.
        QTest::addColumn<int>("boxesAtFinish");
        QTest::newRow("read, kiosk error")
            << QByteArray("pbRead") << false << "SDCard Missing" << 0;
        QTest::newRow("read") << QByteArray("pbRead") << true << "Device not connected" << 0;
        QTest::newRow("write") << QByteArray("pbWrite") << true << "Device not connected" << 0;
        QTest::newRow("default") << QByteArray("pbDefault") << true << "Device not connected" << 1;
        QTest::newRow("test valid")
            << QByteArray("pbTestValid") << true << "Device not connected" << 1;
        QTest::newRow("test error")
            << QByteArray("pbTestError") << true << "Device not connected" << 1;
    }

    void failedRequestsKeepEverything()
    {
        QFETCH(QByteArray, button);
        QFETCH(bool, linkClosed);
        QFETCH(QString, error);
        QFETCH(int, boxesAtFinish);
        kiosk->card->AddFile(KioskFile, "[General]\nvalid=Kiosk\n");
        Click("pbRead");
        Field("valid")->setText(QStringLiteral("Edited"));
        const QString label = Source();
        const QByteArray temporary = Temporary();
        // The card's text now differs from both the field and the temporary file, so a download
        // that slipped through would show in either, and an upload would show on the card.
        kiosk->card->AddFile(KioskFile, "[General]\nvalid=Changed\n");
        // Either the link is closed, or it stays open and the card itself reports the error.
        if (linkClosed)
            QVERIFY(kiosk->api->CloseConnectionBlocking());
        else
            kiosk->card->SetReadError(KioskFile, error);
        // Stays -1 if CommsFinished is not emitted, which matches no row.
        int boxes = -1;
        connect(form.get(), &TCustomDataForm::CommsFinished, this,
                [&] { boxes = answers->Boxes().size(); });
        answers->AnswerNextBox(QMessageBox::Ok);

        Click(button.constData());
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Comms Error"));
        QCOMPARE(answers->Boxes().at(0).text, error);
        QCOMPARE(boxes, boxesAtFinish);
        QCOMPARE(Field("valid")->text(), QStringLiteral("Edited"));
        QCOMPARE(Source(), label);
        // Checked for the read alone, since a write puts the page's values into the temporary file
        // before it starts the transfer.
        if (button == "pbRead")
            QCOMPARE(Temporary(), temporary);
        QCOMPARE(kiosk->card->File(KioskFile), QByteArray("[General]\nvalid=Changed\n"));
    }

    void temporaryFileThatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("started");
        // The read announces its start before it finds the temporary file unusable, while write
        // and save find out first, hence 1 against 0.
        QTest::newRow("read") << QByteArray("pbRead") << "Error writing temporary file" << 1;
        QTest::newRow("write") << QByteArray("pbWrite") << "Error writing temporary file" << 0;
        QTest::newRow("save") << QByteArray("pbSave") << "Error writing temporary file" << 0;
    }

    // A folder in the temporary file's place: the transfer fails in words, and nothing is sent
    // or saved.
    void temporaryFileThatCannotBeUsed()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, error);
        QFETCH(int, started);
        // The page goes first so that the next one meets the folder when it is built. Without a
        // page to ask, the path is spelled out here.
        form.reset();
        const QString temporary
            = settings->settings->SetupPath() + QStringLiteral("tempCustomData");
        QFile::remove(temporary);
        // A folder under that name cannot be opened as a file, so writing the temporary file
        // fails.
        QVERIFY(QDir().mkpath(temporary));
        form = std::make_unique<TCustomDataForm>();
        form->SetComms({kiosk->api, kiosk->Status()});
        kiosk->card->AddFile(KioskFile, "[General]\nvalid=Kiosk\n");
        // A "valid" text lets write and save pass validation and reach the temporary file.
        Field("valid")->setText(QStringLiteral("Mine"));
        QSignalSpy startedSpy(form.get(), &TCustomDataForm::CommsStarted);
        answers->AnswerNextBox(QMessageBox::Ok);

        Click(button.constData());
        QCOMPARE(answers->Boxes().size(), 1);
        QCOMPARE(answers->Boxes().at(0).title, QStringLiteral("Comms Error"));
        QCOMPARE(answers->Boxes().at(0).text, error);
        QCOMPARE(startedSpy.count(), started);
        QCOMPARE(answers->FileDialogs().size(), 0);
        // No file request reaches the kiosk, not even for the read that had already announced its
        // start.
        QCOMPARE(kiosk->Requests(QStringLiteral("FW.cgi")).size(), 0);
        QCOMPARE(Field("valid")->text(), QStringLiteral("Mine"));
        QCOMPARE(Source(), QString());
    }

    // Before any download no name is proposed; a copy that fails leaves the label.
    void failedSaveLeavesTheLabel()
    {
        Field("valid")->setText(QStringLiteral("OK"));
        // An ordinary file used below as if it were a folder: nothing can be created under
        // "afile/", so the copy fails.
        QFile blocker(settings->Path(QStringLiteral("afile")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        answers->AnswerNextFile(blocker.fileName() + QStringLiteral("/saved.qzd"));
        Click("pbSave");
        QCOMPARE(answers->FileDialogs().at(0).request.directory, ConfigsFolder() + "/");
        QCOMPARE(answers->Boxes().size(), 0);
        QCOMPARE(Source(), QString());
        // The page's values reach the temporary file before the copy is tried, so they are there
        // even though the save failed.
        QVERIFY(Temporary().contains("valid=OK"));
    }
};

// Supplies main with the application object that widgets need. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(TestCustomDataForm)
#include "tst_customdataform.moc"
