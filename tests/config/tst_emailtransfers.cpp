/*
 * Tests the e-mail configuration page against an emulated kiosk: downloading and uploading its
 * five files, sending sample mails, opening and saving folders, and fetching the mail log. A test
 * prepares the kiosk's card or the page's temporary files, queues the answers to coming dialogs,
 * clicks a button, and then compares the widgets, the temporary files, the card, the recorded
 * requests and the boxes shown. Answers must be queued before the click, because the dialog opens
 * while the click is being handled. Many tests aim at one rule: a transfer that stops leaves the
 * page and its files with one whole configuration, not a mix of two.
 */
#include "emailformfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using TBox = TScriptedDialogAnswerer::TBox;

namespace {

// The serial the emulated kiosk reports. The two label texts below spell it out again, so the
// three change together.
const QString Serial = QStringLiteral("12345678");
const QString Downloaded = QStringLiteral("Email Configuration Downloaded from Kestrova 12345678");
const QString Uploaded = QStringLiteral("Email Configuration Uploaded to Kestrova 12345678");
const QString FirmwareTooOld
    = QStringLiteral("This device must have its firmware upgraded to at least 1.1036 to use the "
                     "default SMTP configuration.");
const QString NothingEntered
    = QStringLiteral("No email configuration has been loaded or entered. Download it from the "
                     "Kestrova, open a folder or fill in the page before uploading.");
// After a download that stopped, on a page that showed settings before.
QString StillShown(const QString &source = QString())
{
    // Without a source the sentence ends at "settings"; with one it goes on after a comma. The
    // result is appended directly to the kiosk's own error text, hence the blank line in front.
    return QStringLiteral("\n\nThe page still shows the previous settings")
           + (source.isEmpty() ? QString() : QStringLiteral(", ") + source)
           + QStringLiteral(". An upload writes them to the Kestrova connected.");
}
// The position is the file index used throughout: 0 account, 1 over-limit mail, 2 log mail, 3
// formal-test mail, 4 test mail. The details widgets count mails only, so mail 0 is file 1.
const char *const FileNames[]
    = {"EMAILCFG.TXT", "EMAILLMT.TXT", "EMAILLOG.TXT", "EMAILFML.TXT", "EMAILTST.TXT"};

QByteArray ReadFile(const QString &path)
{
    // An unreadable or absent file also gives empty bytes, so only a comparison with non-empty
    // content proves that a file is there.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot and each data row gets its own fixture from init, with a new page, kiosk and dialog
// script; no state passes between rows.
class TestEmailTransfers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmailFormFixture> f;

    QStringList BoxTexts() const
    {
        QStringList texts;
        // Joins title and text, so one comparison covers both, along with the number and order of
        // the boxes. An empty list says that no box came up.
        for (const TBox &box : f->answers->Boxes())
            texts << box.title + QStringLiteral(": ") + box.text;
        return texts;
    }
    // The kiosk paths of the files written, in order.
    QStringList WrittenFiles() const
    {
        QStringList paths;
        // Only FW.cgi requests whose M is "s" count; those with another M are passed over.
        // Requests seen before the last ClearRequests are gone, so a test clears them to look at
        // one upload.
        for (const TEmulatorRequest &request : f->kiosk->kiosk->Requests()) {
            if (request.cgi == QLatin1String("FW.cgi")
                && request.Argument(QStringLiteral("M")) == QLatin1String("s"))
                paths << request.Argument(QStringLiteral("P"));
        }
        return paths;
    }
    QStringList Cgis() const
    {
        QStringList cgis;
        // Takes every request, whatever it was for; used to see which one came last.
        for (const TEmulatorRequest &request : f->kiosk->kiosk->Requests())
            cgis << request.cgi;
        return cgis;
    }
    void Download()
    {
        f->Click("pbDownloadEmailConfig");
        // A failed comparison returns from this helper only, and the calling test runs on, so one
        // bad download can be followed by more failures.
        QCOMPARE(f->Source(), Downloaded);
    }
    QString MakeFolder(const QString &name, const QList<int> &files)
    {
        // Files whose index is not given are simply absent from the folder, which is how the tests
        // build partial ones.
        const QString folder = f->settings->Path(name);
        QDir().mkpath(folder);
        for (int index : files) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(FileNames[index]));
            if (file.open(QIODevice::WriteOnly))
                file.write(TEmulatedKioskEmail::DefaultFile(QLatin1String(FileNames[index])));
        }
        return folder;
    }

private slots:
    void init()
    {
        f = std::make_unique<EmailFormFixture>();
        // When this fails QtTest does not run the test itself, so a lost connection is reported
        // once, here.
        QVERIFY2(f->kiosk->connected, qPrintable(f->kiosk->kiosk->ErrorString()));
    }
    void cleanup()
    {
        // Has to come before the reset, because the list belongs to the fixture's answerer. It
        // makes a dialog that the script did not foresee fail the test that caused it.
        QCOMPARE(f->answers->Unexpected(), QStringList());
        f.reset();
    }

    void downloadEditAndUpload()
    {
        // True puts all five files on the card; false leaves out the formal-test and test mails,
        // files 3 and 4.
        f->email->AddDefaultFiles(true);
        QSignalSpy started(f->form.get(), &EmailFormFixture::TForm::CommsStarted);
        Download();
        QVERIFY(f->form->IsSynced());
        QCOMPARE(f->form->SourceSerial(), Serial);
        // One read for each of the five files, the optional ones included.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FR.cgi")).size(), 5);
        QCOMPARE(started.count(), 1);
        QCOMPARE(f->answers->Boxes().size(), 0);

        QCOMPARE(f->Child<QLineEdit>("leHostname")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f->Child<QLineEdit>("lePassword")->text(), QStringLiteral("relay-pass"));
        QCOMPARE(f->Addresses(0), (QStringList{"first@example.com", "second@example.com"}));
        // The file holds this message percent-encoded on one line; the page shows it decoded, with
        // a real line break.
        QCOMPARE(f->DetailsChild<QTextEdit>(0, "teMessage")->toPlainText(),
                 QStringLiteral("Result over the limit\nat the kiosk"));
        QVERIFY(!f->Child<QCheckBox>("cbOverLimitHTMLReport")->isChecked());
        QCOMPARE(f->Child<QComboBox>("cbLogDownloadFrequency")->currentText(),
                 QStringLiteral("monthly"));
        QCOMPARE(f->Child<QSpinBox>("sbLogDownloadDay")->value(), 20);
        QCOMPARE(f->Child<QComboBox>("cbLogFormat")->currentIndex(), 1);
        QVERIFY(f->Child<QCheckBox>("cbFormalSignature")->isChecked());
        // The temporary files hold the kiosk's bytes exactly as received, not a version written
        // back from the widgets.
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(f->Temporary(index), f->kiosk->card->File(f->KioskPath(index)));

        // The keys go to the end of the field, so "Over limit" becomes "Over limit now", the
        // subject expected on the card below.
        QTest::keyClicks(f->DetailsChild<QLineEdit>(0, "leSubject"), QStringLiteral(" now"));
        QCOMPARE(f->Source(), Downloaded + QLatin1Char('*'));
        // Drops the download's requests, so the checks that follow see those of the upload alone.
        f->kiosk->kiosk->ClearRequests();
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        // The test mail, file 4, is downloaded but not uploaded; its content on the card is
        // checked at the end.
        QCOMPARE(WrittenFiles(),
                 (QStringList{f->KioskPath(0), f->KioskPath(1), f->KioskPath(2), f->KioskPath(3)}));
        // The reload has to be the last request: sent earlier, it would make the kiosk read files
        // that are not yet in place.
        QCOMPARE(Cgis().constLast(), QStringLiteral("email.cgi"));
        QCOMPARE(f->email->Commands(), QStringList{"reload"});
        QCOMPARE(f->Source(), Uploaded);
        QVERIFY(f->form->IsSynced());

        QCOMPARE(f->KioskKeys(0), (QJsonObject{{"usedefault", "false"},
                                               {"hostname", "127.0.0.1"},
                                               {"ip", "127.0.0.1"},
                                               {"port", "25"},
                                               {"username", "kiosk"},
                                               {"password", "relay-pass"},
                                               {"authenticate", "true"},
                                               {"security", "0"}}));
        // The edited subject arrives as plain text, while the message is percent-encoded again.
        // The two addressees keep their numbers.
        QCOMPARE(f->KioskKeys(1),
                 (QJsonObject{{"enabled", "true"},
                              {"from", "kiosk@example.com"},
                              {"subject", "Over limit now"},
                              {"message", "Result%20over%20the%20limit%0Aat%20the%20kiosk"},
                              {"to1", "first@example.com"},
                              {"to2", "second@example.com"},
                              {"limit", "3520"},
                              {"htmlBody", "false"}}));
        QCOMPARE(f->KioskKeys(2), (QJsonObject{{"enabled", "true"},
                                               {"from", "kiosk@example.com"},
                                               {"subject", "Log"},
                                               {"message", "Attached"},
                                               {"to1", "logs@example.com"},
                                               {"clearLog", "true"},
                                               {"period", "monthly"},
                                               {"format", "Inline"},
                                               {"day", "20"},
                                               {"timeOfDay", "0730"},
                                               {"htmlBody", "true"}}));
        QCOMPARE(f->KioskKeys(3).value(QStringLiteral("signatures")).toString(),
                 QStringLiteral("true"));
        QCOMPARE(f->kiosk->card->File(f->KioskPath(4)),
                 TEmulatedKioskEmail::DefaultFile(QStringLiteral("EMAILTST.TXT")));
    }

    // The optional mails a kiosk lacks read as empty: whatever the files held before is gone.
    void kioskWithoutTheOptionalMailsDownloadsSilently()
    {
        f->email->AddDefaultFiles(false);
        // Old content for both optional mails, shown on the page first, so that the checks below
        // tell a real clearing from a page that was empty anyway.
        f->WriteTemporary(3, "[General]\nenabled=true\nwitness=true\n");
        f->WriteTemporary(4, "[General]\nsubject=kept\n");
        f->form->UpdateFromTempFiles();
        Download();
        QCOMPARE(f->answers->Boxes().size(), 0);
        // The page asks for the two absent files as well; the kiosk's answer that it has none is
        // what makes them empty, and no box is shown for it.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FR.cgi")).size(), 5);
        QVERIFY(!f->Child<QCheckBox>("cbFormalWitness")->isChecked());
        QVERIFY(!f->Child<QCheckBox>("cbFormalEnabled")->isChecked());
        QCOMPARE(f->Temporary(3), QByteArray());
        QCOMPARE(f->Temporary(4), QByteArray());
        QVERIFY(f->form->IsSynced());
    }

    // Kiosk A, then kiosk B without the formal-test and test mails, in one session: B's tab
    // shows the defaults, and an upload with no edit gives B nothing of A's.
    void secondKioskWithoutTheFormalTestMailGetsNothingOfTheFirst()
    {
        // Each setting here differs from the page's defaults, so anything of A left behind would
        // be seen.
        const QByteArray formalA
            = "enabled=true\r\nfrom=kiosk-a@example.com\r\nsubject=Formal A\r\n"
              "message=Signed\r\nto1=customer-a@example.com\r\n"
              "signatures=true\r\nwitness=true\r\n";
        f->email->AddDefaultFiles(true);
        // Takes the place of the default formal-test file that was just added.
        f->kiosk->card->AddFile(f->KioskPath(3), formalA);
        Download();
        QVERIFY(f->Child<QCheckBox>("cbFormalEnabled")->isChecked());
        QCOMPARE(f->Addresses(2), QStringList{"customer-a@example.com"});

        KioskFixture b;
        QVERIFY2(b.connected, qPrintable(b.kiosk->ErrorString()));
        b.serial = QStringLiteral("87654321");
        TEmulatedKioskEmail bMail(*b.kiosk, *b.card);
        bMail.AddDefaultFiles(false);
        // The address equals the numeric host name, so resolving the name on upload gives the same
        // value and the file can come back unchanged.
        const QByteArray accountB = "usedefault=false\r\nhostname=127.0.0.2\r\nip=127.0.0.2\r\n"
                                    "port=2525\r\nusername=kiosk-b\r\npassword=b-pass\r\n"
                                    "authenticate=true\r\nsecurity=0\r\n";
        b.card->AddFile(f->KioskPath(0), accountB);
        // Points the same page at B while it still shows A's settings; the diagnostics are carried
        // over.
        f->form->SetComms({b.api, b.Status(), f->form->Kiosk().diagnostics});
        // From here on A must receive nothing, which the request count further down confirms.
        f->kiosk->kiosk->ClearRequests();

        f->Click("pbDownloadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(f->Source(),
                 QStringLiteral("Email Configuration Downloaded from Kestrova 87654321"));
        // B has no formal-test mail, so its tab has to fall back to the defaults instead of
        // keeping A's ticks and addressee.
        QVERIFY(!f->Child<QCheckBox>("cbFormalEnabled")->isChecked());
        QVERIFY(!f->Child<QCheckBox>("cbFormalSignature")->isChecked());
        QVERIFY(!f->Child<QCheckBox>("cbFormalWitness")->isChecked());
        QCOMPARE(f->Addresses(2), QStringList());
        QCOMPARE(f->DetailsChild<QLineEdit>(2, "leSubject")->text(), QString());
        QCOMPARE(f->DetailsChild<QLineEdit>(2, "leFrom")->text(), QString());
        QCOMPARE(f->Child<QLineEdit>("leUserName")->text(), QStringLiteral("kiosk-b"));

        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(f->Source(), QStringLiteral("Email Configuration Uploaded to Kestrova 87654321"));
        QCOMPARE(f->kiosk->kiosk->RequestCount(), 0);
        const QJsonObject formalB = f->Keys(b.card->File(f->KioskPath(3)));
        QCOMPARE(formalB.value(QStringLiteral("enabled")).toString(), QStringLiteral("false"));
        QCOMPARE(formalB.value(QStringLiteral("signatures")).toString(), QStringLiteral("false"));
        QCOMPARE(formalB.value(QStringLiteral("from")).toString(), QString());
        // Looks for "to" anywhere in the key, which catches to1 as well as an unnumbered or
        // otherwise named addressee.
        for (const QString &key : formalB.keys())
            QVERIFY2(!key.contains(QLatin1String("to")), qPrintable(key));
        // A wider net than the single keys above: neither A's sender nor A's customer may turn up
        // in any file that is sent.
        for (int index = 0; index < EmailFormFixture::TForm::UploadedFiles; ++index)
            QVERIFY2(!b.card->File(f->KioskPath(index)).contains("kiosk-a")
                         && !b.card->File(f->KioskPath(index)).contains("customer-a"),
                     b.card->File(f->KioskPath(index)).constData());
        // Byte for byte the same, so an upload without edits does not reorder or reformat the
        // account file.
        QCOMPARE(b.card->File(f->KioskPath(0)), accountB);
        // The upload leaves the test mail out, so B must not gain one.
        QVERIFY(!b.card->HasFile(f->KioskPath(4)));
        // B is local to this test and ends with it, while the page lives until cleanup; the page
        // has to let go of B first.
        f->form->SetComms({});
    }

    // Kiosk A's settings shown, then kiosk B refuses a file: the box says that the page still
    // shows A's settings, which an upload would write to B.
    void refusedFileNamesTheSettingsStillShown()
    {
        f->email->AddDefaultFiles(true);
        Download();
        // The edit is what adds "as edited" to the text expected in the box.
        QTest::keyClicks(f->DetailsChild<QLineEdit>(0, "leSubject"), QStringLiteral(" now"));
        KioskFixture b;
        QVERIFY2(b.connected, qPrintable(b.kiosk->ErrorString()));
        b.serial = QStringLiteral("87654321");
        TEmulatedKioskEmail bMail(*b.kiosk, *b.card);
        bMail.AddDefaultFiles(true);
        // File 0 can still be read and file 1 cannot, so B's account has already arrived when the
        // download stops and must not be shown.
        b.card->SetReadError(f->KioskPath(1), QStringLiteral("Timed Out"));
        f->form->SetComms({b.api, b.Status(), f->form->Kiosk().diagnostics});

        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList{"Comms Error: Timed Out"
                                         + StillShown("those of Kestrova 12345678 as edited")});
        // The label still names A, with the star of the edit: the failed download changed neither.
        QCOMPARE(f->Source(), Downloaded + QLatin1Char('*'));
        f->form->SetComms({});
    }

    // A kiosk with a fresh card holds no e-mail files: its download fails, and the page the
    // technician fills in by hand uploads. One nobody filled in is still refused.
    void handFilledPageUploadsAfterAFailedDownload()
    {
        // No files were put on the card, so the first required one already fails.
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        QCOMPARE(f->answers->Boxes().size(), 1);
        QCOMPARE(f->answers->Boxes().constFirst().title, QStringLiteral("Comms Error"));
        // Forgets the boxes seen so far, so the next comparison starts from an empty list.
        f->answers->Clear();
        f->answers->AnswerNextBox(QMessageBox::Ok);
        // The page is untouched and no configuration was loaded, so the upload is refused before
        // any file is written.
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList{"Email Config Upload Error: " + NothingEntered});
        QCOMPARE(WrittenFiles(), QStringList());
        f->answers->Clear();

        // Typing the account is enough to make the page count as filled in; the mails are left at
        // their defaults.
        QTest::keyClicks(f->Child<QLineEdit>("leHostname"), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(f->Child<QLineEdit>("lePort"), QStringLiteral("25"));
        QTest::keyClicks(f->Child<QLineEdit>("leUserName"), QStringLiteral("kiosk"));
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        // The kiosk held none of these files, and the upload creates the four it sends.
        QCOMPARE(WrittenFiles(),
                 (QStringList{f->KioskPath(0), f->KioskPath(1), f->KioskPath(2), f->KioskPath(3)}));
        QCOMPARE(f->email->Commands(), QStringList{"reload"});
        QCOMPARE(f->Source(), Uploaded);
        QCOMPARE(f->KioskKeys(0).value(QStringLiteral("hostname")).toString(),
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(f->KioskKeys(0).value(QStringLiteral("username")).toString(),
                 QStringLiteral("kiosk"));
    }

    // A formal-test or test mail the kiosk refuses, on a page that has shown nothing yet: one
    // the kiosk does not hold reads as empty; one its card cannot give now stops the download,
    // and the unedited upload that follows sends none of the page's defaults.
    void optionalMailRefusedByTheKiosk_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QString>("refusal"); // empty: the kiosk has no such file
        // Two files times four refusals give eight rows, with names such as "EMAILFML.TXT, Timed
        // Out". An empty refusal stands for a file that the card does not hold.
        for (int file : {3, 4}) {
            for (const char *refusal : {"", "Timed Out", "SDCard Missing", "Access Denied"})
                QTest::addRow("%s, %s", FileNames[file], *refusal ? refusal : "not held")
                    << file << QString::fromLatin1(refusal);
        }
    }

    void optionalMailRefusedByTheKiosk()
    {
        QFETCH(int, file);
        QFETCH(QString, refusal);
        const bool stops = !refusal.isEmpty();
        f->email->AddDefaultFiles(false);
        // Entry 0 is file 3 and entry 1 is file 4, hence the index minus 3 where it is used.
        const QByteArray optional[]
            = {"enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Formal\r\nmessage=Signed\r\n"
               "to1=customer@example.com\r\nsignatures=true\r\nwitness=true\r\n",
               TEmulatedKioskEmail::DefaultFile(QStringLiteral("EMAILTST.TXT"))};
        for (int index : {3, 4}) {
            // In a refusal row both optional files are on the card and one of them cannot be read.
            // In a "not held" row the file under test is left out and the other is present.
            if (stops || index != file)
                f->kiosk->card->AddFile(f->KioskPath(index), optional[index - 3]);
        }
        if (stops)
            f->kiosk->card->SetReadError(f->KioskPath(file), refusal);
        QByteArray held[EmailFormFixture::TForm::FileCount];
        // The card as it was before any click, for telling later whether the upload changed it. An
        // absent file is noted here too.
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            held[index] = f->kiosk->card->File(f->KioskPath(index));

        if (stops)
            f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        // The files are read in index order and the download ends at the refused one: file 3 makes
        // four requests, file 4 makes five. A file that is not held does not stop it, so there are
        // five.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FR.cgi")).size(), stops ? file + 1 : 5);
        if (stops) {
            QCOMPARE(BoxTexts(), QStringList{"Comms Error: " + refusal});
            QCOMPARE(f->Source(), QString());
            QVERIFY(f->form->SourceSerial().isEmpty());
            // The files before the refused one had arrived, but none was stored: the temporary
            // files are written only when the whole set is in.
            for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
                QCOMPARE(f->Temporary(index), QByteArray());
        } else {
            QCOMPARE(BoxTexts(), QStringList());
            QCOMPARE(f->Source(), Downloaded);
            QCOMPARE(f->Temporary(file), QByteArray());
        }

        f->answers->Clear();
        if (stops)
            f->answers->AnswerNextBox(QMessageBox::Ok);
        // Nothing was edited. After a stopped download the page holds only its defaults, and
        // sending those would overwrite what the kiosk has.
        f->Click("pbUploadEmailConfig");
        if (stops) {
            QCOMPARE(BoxTexts(), QStringList{"Email Config Upload Error: " + NothingEntered});
            QCOMPARE(WrittenFiles(), QStringList());
            QCOMPARE(f->email->Commands(), QStringList());
            // Compares bytes, so even a rewrite with equal values would be noticed.
            for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
                QCOMPARE(f->kiosk->card->File(f->KioskPath(index)), held[index]);
            return;
        }
        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(f->Source(), Uploaded);
        QCOMPARE(WrittenFiles().size(), 4);
        // Every file the kiosk holds goes back with what it held.
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index) {
            // The file that was not held has no earlier content to compare with.
            if (index == file)
                continue;
            const QJsonObject before = f->Keys(held[index]);
            const QJsonObject after = f->KioskKeys(index);
            // Goes through the keys held before, so the upload may add keys but must not lose or
            // change one.
            for (auto key = before.begin(); key != before.end(); ++key)
                QCOMPARE(after.value(key.key()), key.value());
        }
        // The test mail is not uploaded, so it is on the card afterwards exactly when it was there
        // before.
        QCOMPARE(f->kiosk->card->HasFile(f->KioskPath(4)), file != 4);
    }

    // An optional mail the kiosk may hold but does not give (the link drops, its card cannot
    // read it now, an answer that does not parse): the download stops as for a required one,
    // and the page and its files stay as they were.
    void optionalMailTheKioskMayHoldStopsTheDownload_data()
    {
        QTest::addColumn<QString>("answer"); // "drop", "garbled", or the kiosk's error text
        QTest::addColumn<QString>("box");    // the box's text; empty: the link's own
        QTest::newRow("link dropped") << "drop"
                                      << "";
        QTest::newRow("card timed out") << "Timed Out"
                                        << "Timed Out";
        QTest::newRow("card missing") << "SDCard Missing"
                                      << "SDCard Missing";
        QTest::newRow("access denied") << "Access Denied"
                                       << "Access Denied";
        QTest::newRow("answer that does not parse") << "garbled"
                                                    << "Badly Formed XML";
    }

    void optionalMailTheKioskMayHoldStopsTheDownload()
    {
        QFETCH(QString, answer);
        QFETCH(QString, box);
        f->email->AddDefaultFiles(true);
        Download();
        QByteArray before[EmailFormFixture::TForm::FileCount];
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            before[index] = f->Temporary(index);
        // Changed after the first download. If the second one stored what it got before stopping,
        // the page would show "Changed" and file 1 would differ; the checks below expect "Over
        // limit" and the old bytes.
        f->kiosk->card->AddFile(f->KioskPath(1), "enabled=false\r\nsubject=Changed\r\n");
        // Matches only the read of the formal-test mail, so the three files before it are
        // delivered normally.
        const TEmulatorStep step
            = TEmulatorStep().For(QStringLiteral("FR.cgi")).Containing(QStringLiteral("EMAILFML"));
        if (answer == QLatin1String("drop"))
            f->kiosk->kiosk->Script(TEmulatorStep(step).DroppedAfter(0));
        else if (answer == QLatin1String("garbled"))
            f->kiosk->kiosk->Script(TEmulatorStep(step).Answering(
                TEmulatorAnswer::Xml("<FR.cgi><success value=\"0\"><b></success></FR.cgi>")));
        else
            f->kiosk->card->SetReadError(f->KioskPath(3), answer);
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        QCOMPARE(f->answers->Boxes().size(), 1);
        QCOMPARE(f->answers->Boxes().constFirst().title, QStringLiteral("Comms Error"));
        // Only the end is compared, because for a dropped link the first part is the link's own
        // message, which the row leaves open.
        QVERIFY(f->answers->Boxes().constFirst().text.endsWith(
            StillShown("those of Kestrova 12345678")));
        if (!box.isEmpty())
            QCOMPARE(f->answers->Boxes().constFirst().text,
                     box + StillShown("those of Kestrova 12345678"));
        // Without a star: a failed download is not an edit.
        QCOMPARE(f->Source(), Downloaded);
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leSubject")->text(), QStringLiteral("Over limit"));
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(f->Temporary(index), before[index]);
    }

    void downloadStopsAtARequiredFile_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("account") << 0;
        QTest::newRow("over-limit mail") << 1;
        QTest::newRow("log mail") << 2;
    }

    void downloadStopsAtARequiredFile()
    {
        QFETCH(int, failing);
        f->email->AddDefaultFiles(true);
        f->kiosk->card->SetReadError(f->KioskPath(failing), QStringLiteral("SD card busy"));
        // Something to lose: the page shows a subject that did not come from the kiosk.
        f->WriteTemporary(1, "[General]\nsubject=Shown before\n");
        f->form->UpdateFromTempFiles();
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        // No kiosk serial stands behind the settings shown, so the box names no source, even
        // though the label was set to a text by hand.
        QCOMPARE(BoxTexts(), QStringList{"Comms Error: SD card busy" + StillShown()});
        // Stops right at the failing file: index 0 gives one request, index 2 gives three.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FR.cgi")).size(), failing + 1);
        QCOMPARE(f->Source(), QStringLiteral("Folder"));
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leSubject")->text(),
                 QStringLiteral("Shown before"));
        QVERIFY(f->form->SourceSerial().isEmpty());
        QVERIFY(!f->form->IsSynced());
    }

    void downloadStopsWhenATemporaryFileCannotBeWritten()
    {
        f->email->AddDefaultFiles(true);
        f->WriteTemporary(0, "[General]\nhostname=earlier.example.com\n");
        const QString blocked = f->form->TemporaryFilePath(1);
        // A folder in the place of file 1 makes writing that file fail, while file 0, which comes
        // before it, can be written.
        QVERIFY(QFile::remove(blocked));
        QVERIFY(QDir().mkdir(blocked));
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList{"Error writing local file: Error writing temporary file"});
        // All five files were fetched although the second could not be stored, so writing starts
        // only after the last read.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FR.cgi")).size(), 5);
        QCOMPARE(f->Source(), QStringLiteral("Folder"));
        // The file written before the one that failed holds the earlier kiosk's again, so the
        // working files never mix two kiosks.
        QCOMPARE(f->Temporary(0), QByteArray("[General]\nhostname=earlier.example.com\n"));
        QVERIFY(QDir().rmdir(blocked));
    }

    // After the default relay, a download of an own account shows the kiosk's senders, editable.
    void downloadAfterTheDefaultRelayShowsTheKiosksSenders()
    {
        // With the default relay on, the page shows an empty sender although file 1 holds one.
        f->WriteTemporary(0, "[General]\nusedefault=true\n");
        f->WriteTemporary(1, "[General]\nfrom=relay@example.com\n");
        f->form->UpdateFromTempFiles();
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leFrom")->text(), QString());
        f->email->AddDefaultFiles(true);
        Download();
        QVERIFY(!f->Child<QCheckBox>("cbUseDefault")->isChecked());
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leFrom")->text(),
                 QStringLiteral("kiosk@example.com"));
        // The relay had taken the sender field over, so the download has to enable it again as
        // well as fill it.
        QVERIFY(f->DetailsChild<QLineEdit>(0, "leFrom")->isEnabled());
        QCOMPARE(f->Temporary(1), f->kiosk->card->File(f->KioskPath(1)));
    }

    void downloadWithoutAKnownSerialIsNotSynced()
    {
        f->email->AddDefaultFiles(true);
        // A kiosk that is connected but gives no serial: the settings are shown, yet without a
        // serial the page has nothing to name as their source and does not count as synced.
        f->kiosk->serial.clear();
        f->Click("pbDownloadEmailConfig");
        QCOMPARE(f->Source(), QString());
        QVERIFY(!f->form->IsSynced());
        QCOMPARE(f->Child<QLineEdit>("leUserName")->text(), QStringLiteral("kiosk"));
    }

    // The kiosk's host name and address after a download and an upload: an unedited name that
    // does not resolve here keeps the address the kiosk held, a changed one goes without one,
    // and the label beside the field says which. Names ending in ".invalid" never resolve.
    void hostNameAndAddressAfterAnUpload_data()
    {
        QTest::addColumn<QByteArray>("held");
        // A null string is not the same as an empty one: null skips the typing, while an empty
        // string would clear the field and leave it so.
        QTest::addColumn<QString>("typed"); // null: left as downloaded
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("ip"); // "loopback": the address localhost resolves to
        QTest::addColumn<QString>("result");
        const QString kept = QStringLiteral("Unable to resolve here, IP 127.0.0.1 kept");
        const QString without = QStringLiteral("Unable to resolve, stored without an IP");
        QTest::newRow("unchanged, resolving")
            << QByteArray("hostname=localhost\r\nip=10.0.0.7") << QString() << "localhost"
            << "loopback"
            << "";
        QTest::newRow("unchanged, not resolving")
            << QByteArray("hostname=smtp.invalid\r\nip=127.0.0.1") << QString() << "smtp.invalid"
            << "127.0.0.1" << kept;
        QTest::newRow("unchanged, not resolving, no address held")
            << QByteArray("hostname=smtp.invalid\r\nip=") << QString() << "smtp.invalid"
            << "" << without;
        // An empty host name has nothing to resolve; the held address is kept and the label
        // reports it as resolved.
        QTest::newRow("unchanged address of an empty host name")
            << QByteArray("hostname=\r\nip=127.0.0.1") << QString() << ""
            << "127.0.0.1"
            << "Resolved to IP 127.0.0.1";
        QTest::newRow("changed, resolving")
            << QByteArray("hostname=smtp.invalid\r\nip=10.0.0.7") << "localhost"
            << "localhost"
            << "loopback"
            << "";
        QTest::newRow("changed, not resolving")
            << QByteArray("hostname=localhost\r\nip=127.0.0.1") << "mail.invalid"
            << "mail.invalid"
            << "" << without;
        // Neither name resolves, and still the held address is dropped, because it belonged to the
        // old name.
        QTest::newRow("changed to another name that does not resolve")
            << QByteArray("hostname=smtp.invalid\r\nip=127.0.0.1") << "other.invalid"
            << "other.invalid"
            << "" << without;
    }

    void hostNameAndAddressAfterAnUpload()
    {
        QFETCH(QByteArray, held);
        QFETCH(QString, typed);
        QFETCH(QString, hostname);
        QFETCH(QString, ip);
        QFETCH(QString, result);
        f->email->AddDefaultFiles(true);
        // The rows give the two lines without a final line break, which is added here in front of
        // the port.
        f->kiosk->card->AddFile(f->KioskPath(0),
                                "usedefault=false\r\n" + held
                                    + "\r\nport=25\r\nusername=kiosk\r\npassword=relay-pass\r\n"
                                      "authenticate=true\r\nsecurity=0\r\n");
        Download();
        QLineEdit *host = f->Child<QLineEdit>("leHostname");
        if (!typed.isNull()) {
            // Selecting first makes the typed name replace the old one; otherwise the keys would
            // be added to its end.
            host->selectAll();
            QTest::keyClicks(host, typed);
        }
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        const QJsonObject account = f->KioskKeys(0);
        QCOMPARE(account.value(QStringLiteral("hostname")).toString(), hostname);
        const QString sent = account.value(QStringLiteral("ip")).toString();
        if (ip == QLatin1String("loopback")) {
            QVERIFY2(QHostAddress(sent).isLoopback(), qPrintable(sent));
            // The expected label needs the address that was really sent, so the empty text in the
            // loopback rows is filled in here.
            result = QStringLiteral("Resolved to IP ") + sent;
        } else {
            QCOMPARE(sent, ip);
        }
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), result);
        QCOMPARE(account.value(QStringLiteral("password")).toString(),
                 QStringLiteral("relay-pass"));
        // The name in the field at the time of the upload was really looked up, so the result does
        // not rest on an earlier lookup.
        QVERIFY(f->lookups.contains(host->text()));
    }

    // What the checks refuse is shown and nothing is sent.
    void uploadRefusedByTheChecks_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("over-limit without addressee")
            << "1.1036" << 1 << QByteArray("enabled=true\nfrom=k@example.com\n")
            << "Over Limit Email: Missing To address";
        // The first address is well formed and the second has no top level, so the check has to go
        // past to1 to find it.
        QTest::newRow("log mail, second addressee")
            << "1.1036" << 2
            << QByteArray("enabled=true\nfrom=k@example.com\nto1=a@example.com\nto2=a@b\n")
            << "Log Download Email: To address is malformed";
        QTest::newRow("formal test, bad sender")
            << "1.1036" << 3 << QByteArray("enabled=true\nfrom=k\nto1=a@example.com\n")
            << "Formal Test Email: From address is malformed";
        // This row and the next use a firmware below 1.1036 and differ in security: with 1 the
        // encryption is refused, with 0 the check gets as far as the port.
        QTest::newRow("old firmware and encryption")
            << "1.0999" << 0 << QByteArray("hostname=127.0.0.1\nport=465\nusername=u\nsecurity=1\n")
            << "The connected device cannot use encryption";
        QTest::newRow("old firmware, port 0")
            << "1.0999" << 0 << QByteArray("hostname=127.0.0.1\nport=0\nusername=u\nsecurity=0\n")
            << "Invalid port number";
        // 1.1000 is below the 1.1036 that the default relay asks for.
        QTest::newRow("default relay on 1.1000")
            << "1.1000" << 0 << QByteArray("usedefault=true\n") << FirmwareTooOld;
    }

    void uploadRefusedByTheChecks()
    {
        QFETCH(QString, firmware);
        QFETCH(int, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        f->firmware = firmware;
        // A mail row needs a valid account, or the account's own problem would be reported in
        // place of the mail's. The rows for file 0 bring the account themselves.
        if (file != 0)
            f->WriteTemporary(0, "[General]\nhostname=127.0.0.1\nport=25\nusername=u\n");
        f->WriteTemporary(file, "[General]\n" + content);
        f->form->UpdateFromTempFiles();
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList{"Email Config Upload Error: " + problem});
        // The checks run on this side only; not one request went out, not even a read.
        QCOMPARE(f->kiosk->kiosk->RequestCount(), 0);
    }

    void defaultRelayUploadsOnlyItsSwitchAndSender()
    {
        f->email->AddDefaultFiles(true);
        Download();
        // Ticked after an own account was downloaded, so the file has host, user and password that
        // the switch could disturb.
        f->Child<QCheckBox>("cbUseDefault")->setChecked(true);
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(f->Source(), Uploaded);
        QJsonObject expected
            = f->Keys(TEmulatedKioskEmail::DefaultFile(QStringLiteral("EMAILCFG.TXT")));
        // Only this key differs from the downloaded file. The own account stays stored beside the
        // switch.
        expected.insert(QStringLiteral("usedefault"), QStringLiteral("true"));
        QCOMPARE(f->KioskKeys(0), expected);
        const QString sender = f->settings->settings->DefaultEmailSender();
        // The three mails get the sender from the settings in place of the kiosk's own.
        for (int index = 1; index <= 3; ++index)
            QCOMPARE(f->KioskKeys(index).value(QStringLiteral("from")).toString(), sender);
    }

    void failedUploadKeepsTheLabel()
    {
        f->email->AddDefaultFiles(true);
        Download();
        QTest::keyClicks(f->DetailsChild<QLineEdit>(1, "leSubject"), QStringLiteral("!"));
        // Noted before the upload, since the rule tested is that a failure leaves the state as it
        // was, whichever value that is.
        const bool synced = f->form->IsSynced();
        // The files are accepted and only the reload after them is refused, so the upload fails
        // with the card already changed. That is why the box lists what was written.
        f->email->Refuse(QStringLiteral("reload"), QStringLiteral("Bad config"));
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(),
                 QStringList{"Email Config Upload Error: The kiosk refused the reload of the new "
                             "files: Bad config\n\n"
                             "Written: EMAILCFG.TXT, EMAILLMT.TXT, EMAILLOG.TXT, EMAILFML.TXT\n\n"
                             "The kiosk holds the new files but may still use its old settings "
                             "until it reloads them. Upload Email Config again."});
        // The box contains text sent by the kiosk, which as plain text is shown as it is and not
        // read as markup.
        QCOMPARE(f->answers->Boxes().constFirst().format, Qt::PlainText);
        QCOMPARE(WrittenFiles().size(), 4);
        // The label does not claim an upload although four files arrived, because the kiosk may
        // still be working with its old settings.
        QCOMPARE(f->Source(), Downloaded + QLatin1Char('*'));
        QCOMPARE(f->form->IsSynced(), synced);
        QCOMPARE(f->form->SourceSerial(), Serial);
    }

    void defaultConfigurationRequest()
    {
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));
        QSignalSpy finished(f->form.get(), &EmailFormFixture::TForm::CommsFinished);
        // The kiosk makes its own default files. The page neither reads them nor changes its
        // label, so a download is needed to see them.
        f->Click("pbDefaultEmailConfig");
        QCOMPARE(f->email->Commands(), QStringList{"default"});
        // The card started without this file, so its presence shows that the command took effect.
        QVERIFY(f->kiosk->card->HasFile(f->KioskPath(0)));
        QCOMPARE(f->Source(), QStringLiteral("Folder"));
        QCOMPARE(finished.count(), 1);

        f->email->Refuse(QStringLiteral("default"), QStringLiteral("SDCard Missing"));
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDefaultEmailConfig");
        QCOMPARE(BoxTexts(), QStringList{"Comms Error: SDCard Missing"});
    }

    void sampleMails_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("mail");
        // The answer to the question about differing settings; 0 means that no such question is
        // expected.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("boxes");
        const QString question
            = QStringLiteral("Config Not Synced: The Kestrova will now attempt to send an email "
                             "using its stored email configuration, which is different to the "
                             "configuration shown here.\n\nContinue?");
        // The command names the mail: mail 0 sends LMT, mail 1 sends LOG and mail 2 sends FML.
        QTest::newRow("synced, over-limit")
            << "download" << 0 << 0 << "" << QStringList{"LMT"} << QStringList();
        QTest::newRow("synced, log")
            << "download" << 1 << 0 << "" << QStringList{"LOG"} << QStringList();
        QTest::newRow("edited, cancelled") << "edit" << 0 << int(QMessageBox::Cancel) << ""
                                           << QStringList() << QStringList{question};
        QTest::newRow("edited, confirmed") << "edit" << 2 << int(QMessageBox::Ok) << ""
                                           << QStringList{"FML"} << QStringList{question};
        QTest::newRow("folder opened, cancelled") << "folder" << 1 << int(QMessageBox::Cancel) << ""
                                                  << QStringList() << QStringList{question};
        // An upload leaves page and kiosk equal, so the sample goes out without a question.
        QTest::newRow("uploaded") << "upload" << 1 << 0 << "" << QStringList{"LOG"}
                                  << QStringList();
        // For the formal test an unknown command is reported as a matter of firmware version. The
        // next row shows a refusal passed on in the kiosk's own words.
        QTest::newRow("formal test unknown to the firmware")
            << "download" << 2 << 0 << "UNKNOWN command" << QStringList{"FML"}
            << QStringList{"Comms Error: Formal Test sample email not available in this version of "
                           "firmware."};
        QTest::newRow("over-limit refused")
            << "download" << 0 << 0 << "Unknown SMTP host" << QStringList{"LMT"}
            << QStringList{"Comms Error: Unknown SMTP host"};
    }

    void sampleMails()
    {
        QFETCH(QString, before);
        QFETCH(int, mail);
        QFETCH(int, answer);
        QFETCH(QString, refusal);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, boxes);
        f->email->AddDefaultFiles(true);
        if (before == QLatin1String("folder")) {
            // Opening a folder puts settings on the page that the kiosk has not received, so the
            // page is not synced.
            f->answers->AnswerNextFile(MakeFolder(QStringLiteral("mails"), {0, 1, 2}));
            f->Click("pbOpenEmailConfig");
        } else {
            Download();
        }
        if (before == QLatin1String("edit"))
            QTest::keyClicks(f->DetailsChild<QLineEdit>(mail, "leSubject"), QStringLiteral("x"));
        if (before == QLatin1String("upload")) {
            f->Click("pbUploadEmailConfig");
            QCOMPARE(f->Source(), Uploaded);
        }
        // An upload has already sent its reload; the commands up to here are cut off below, so
        // only the sample's own are compared.
        const QStringList earlier = f->email->Commands();
        if (!refusal.isEmpty())
            f->email->Refuse(sent.value(0), refusal);
        // Queued before the answer to the error box, because the question about differing settings
        // would come up first.
        if (answer != 0)
            f->answers->AnswerNextBox(QMessageBox::StandardButton(answer));
        if (!refusal.isEmpty())
            f->answers->AnswerNextBox(QMessageBox::Ok);
        f->ClickSample(mail);
        // A cancelled question must send nothing, which here is an empty list.
        QCOMPARE(f->email->Commands().mid(earlier.size()), sent);
        QCOMPARE(BoxTexts(), boxes);
    }

    void saveProposesTheKiosksFolder_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("start");
        // Only a well-formed serial becomes part of a folder name. The other rows fall back to the
        // e-mails folder itself.
        QTest::newRow("valid serial") << "12345678"
                                      << "/12345678_EmailConfig";
        QTest::newRow("short serial") << "1234"
                                      << "/";
        // Used as it is, this serial would lead out of the e-mails folder.
        QTest::newRow("serial naming a path") << "../../x1"
                                              << "/";
    }

    void saveProposesTheKiosksFolder()
    {
        QFETCH(QString, serial);
        QFETCH(QString, start);
        f->email->AddDefaultFiles(true);
        f->kiosk->serial = serial;
        f->Click("pbDownloadEmailConfig");
        // An empty answer stands for a cancelled dialog, so the test sees only what was proposed.
        f->answers->AnswerNextFile(QString());
        f->Click("pbSaveEmailConfig");
        QCOMPARE(f->answers->FileDialogs().size(), 1);
        const Kestrova::TFileDialogRequest request = f->answers->FileDialogs().constFirst().request;
        QCOMPARE(request.kind, Kestrova::TFileDialogRequest::ExistingDirectory);
        QCOMPARE(request.caption, QStringLiteral("Save Emails To Folder"));
        QCOMPARE(request.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        QCOMPARE(request.directory, f->EmailsFolder() + start);
        // The proposed folder is created before the dialog opens and stays after the cancel.
        // Cutting the leading slash gives its name; a start of "/" means that no folder was made.
        QCOMPARE(QDir(f->EmailsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 start.size() > 1 ? QStringList{start.mid(1)} : QStringList());
        // The page keeps the serial as the kiosk gave it; only the use in a path is restricted.
        QCOMPARE(f->form->SourceSerial(), serial);
        QVERIFY(!QDir(f->settings->dir.path()).exists(QStringLiteral("x1")));
    }

    void saveAndOpenAFolder()
    {
        f->email->AddDefaultFiles(true);
        Download();
        // Neither level exists yet, so the save has to create both.
        const QString folder = f->settings->Path(QStringLiteral("saved/mails"));
        f->answers->AnswerNextFile(folder);
        f->Click("pbSaveEmailConfig");
        QCOMPARE(f->Source(), folder);
        QVERIFY(f->form->SourceSerial().isEmpty());
        // Saving changes where the settings are named from but not the settings, so the page still
        // matches the kiosk.
        QVERIFY(f->form->IsSynced());
        // The folder gets all five files, the test mail included, unlike an upload, which sends
        // four.
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(ReadFile(folder + QLatin1Char('/') + QLatin1String(FileNames[index])),
                     f->Temporary(index));
        QCOMPARE(f->Keys(ReadFile(folder + QStringLiteral("/EMAILLMT.TXT")))
                     .value(QStringLiteral("to2"))
                     .toString(),
                 QStringLiteral("second@example.com"));

        // The next save starts in the folder; an open of it reads back the same.
        f->answers->AnswerNextFile(QString());
        f->Click("pbSaveEmailConfig");
        QCOMPARE(f->answers->FileDialogs().constLast().request.directory, folder);
        f->answers->AnswerNextFile(folder);
        f->Click("pbOpenEmailConfig");
        QCOMPARE(f->answers->FileDialogs().constLast().request.caption,
                 QStringLiteral("Open Emails Folder"));
        QCOMPARE(f->answers->FileDialogs().constLast().request.options,
                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        QCOMPARE(f->answers->FileDialogs().constLast().request.directory, folder);
        QCOMPARE(f->Source(), folder);
        // Opening ends the sync even though the folder holds the same settings: the page does not
        // compare the values with the kiosk's.
        QVERIFY(!f->form->IsSynced());
        QCOMPARE(f->Addresses(0), (QStringList{"first@example.com", "second@example.com"}));
        QCOMPARE(f->Child<QSpinBox>("sbLogDownloadDay")->value(), 20);
    }

    // Ten addressees keep their order from the kiosk through two folder saves and opens and
    // back to the kiosk.
    void addresseesKeepTheirOrderThroughFoldersAndUpload()
    {
        QByteArray mail = "enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Over limit\r\n";
        QStringList order;
        // Ten, because sorting the keys as text would put to10 between to1 and to2, which nine
        // addressees would not reveal.
        for (int i = 1; i <= 10; ++i) {
            order << QStringLiteral("a%1@example.com").arg(i);
            mail += "to" + QByteArray::number(i) + "=" + order.last().toLatin1() + "\r\n";
        }
        f->email->AddDefaultFiles(true);
        f->kiosk->card->AddFile(f->KioskPath(1), mail);
        Download();
        QCOMPARE(f->Addresses(0), order);
        const QString folder = f->settings->Path(QStringLiteral("ordered"));
        // The second round starts from files that the page wrote itself, so a save that changes
        // the order would show up here.
        for (int round = 0; round < 2; ++round) {
            f->answers->AnswerNextFile(folder);
            f->Click("pbSaveEmailConfig");
            f->answers->AnswerNextFile(folder);
            f->Click("pbOpenEmailConfig");
            QCOMPARE(f->Addresses(0), order);
        }
        f->Click("pbUploadEmailConfig");
        QCOMPARE(BoxTexts(), QStringList());
        const QJsonObject sent = f->KioskKeys(1);
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(sent.value(QStringLiteral("to%1").arg(i)).toString(), order.at(i - 1));
    }

    void openingAFolderWithoutTheOverLimitMailShowsItsDefaults()
    {
        f->email->AddDefaultFiles(true);
        Download();
        // Files 1, 3 and 4 are absent, which counts as empty and not as an error.
        const QString folder = MakeFolder(QStringLiteral("partial"), {0, 2});
        f->answers->AnswerNextFile(folder);
        f->Click("pbOpenEmailConfig");
        // Without a folder used before, an open starts in the e-mails folder itself, not in the
        // one a save would propose for the kiosk's serial.
        QCOMPARE(f->answers->FileDialogs().constFirst().request.directory,
                 f->EmailsFolder() + QLatin1Char('/'));
        QCOMPARE(f->Source(), folder);
        QVERIFY(f->form->SourceSerial().isEmpty());
        QVERIFY(!f->form->IsSynced());
        QVERIFY(!f->Child<QCheckBox>("cbOverLimitEnabled")->isChecked());
        QCOMPARE(f->Child<QDoubleSpinBox>("sbOverLimitValue")->value(), 0.0);
        // On is the page's default here, while the kiosk's file had it off, so this shows that the
        // old value was dropped.
        QVERIFY(f->Child<QCheckBox>("cbOverLimitHTMLReport")->isChecked());
        QCOMPARE(f->Addresses(0), QStringList());
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leSubject")->text(), QString());
        QVERIFY(!f->Child<QCheckBox>("cbFormalSignature")->isChecked());
        // The absent file empties its temporary copy too; otherwise the next load would bring back
        // the kiosk's mail.
        QCOMPARE(f->Temporary(1), QByteArray());
        QCOMPARE(f->Child<QLineEdit>("leUserName")->text(), QStringLiteral("kiosk"));
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(QFile(f->form->TemporaryFilePath(index)).permissions() & 0x0077,
                     QFileDevice::Permissions());
    }

    // A file of the folder that is there but cannot be read stops the open: the page, its files
    // and what an upload sends stay as they were.
    void openingAFolderWithAnUnreadableFileChangesNothing_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QString>("kind");
        QTest::newRow("account file is a folder") << 0 << "folder";
        QTest::newRow("test mail is a folder") << 4 << "folder";
        // The entry exists but leads nowhere. It must count as unreadable, not as absent, or the
        // mail would silently turn empty.
        QTest::newRow("log mail is a link to nothing") << 2 << "dangling link";
        QTest::newRow("over-limit mail without read permission") << 1 << "no permission";
    }

    void openingAFolderWithAnUnreadableFileChangesNothing()
    {
        QFETCH(int, file);
        QFETCH(QString, kind);
        f->email->AddDefaultFiles(true);
        Download();
        // What the kiosk sent, used twice below: against the temporary files after the failed
        // open, and against the card after the upload.
        QByteArray kioskFiles[EmailFormFixture::TForm::FileCount];
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            kioskFiles[index] = f->kiosk->card->File(f->KioskPath(index));
        // Every readable file of the folder differs from the kiosk's.
        const QString folder = f->settings->Path(QStringLiteral("broken"));
        QVERIFY(QDir().mkpath(folder));
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index) {
            QFile other(folder + QLatin1Char('/') + QLatin1String(FileNames[index]));
            QVERIFY(other.open(QIODevice::WriteOnly));
            // Content unlike the kiosk's, so that a single file taken over from the folder would
            // show.
            other.write("[General]\nusername=folder\nsubject=From the folder\n");
        }
        const QString path = folder + QLatin1Char('/') + QLatin1String(FileNames[file]);
        // Replaces one good file with the broken entry of the row, leaving the other four
        // readable.
        QVERIFY(QFile::remove(path));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(folder + QStringLiteral("/gone.txt"), path));
        } else {
            QFile unreadable(path);
            QVERIFY(unreadable.open(QIODevice::WriteOnly));
            unreadable.write("[General]\nusername=folder\n");
            unreadable.close();
            // Write permission alone: the owner can see the file but not read it.
            QVERIFY(unreadable.setPermissions(QFileDevice::WriteOwner));
        }
        // Only a file that really cannot be read makes the case.
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("This user reads files without read permission");

        f->answers->AnswerNextFile(folder);
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbOpenEmailConfig");

        QCOMPARE(BoxTexts(),
                 QStringList{"Error: Unable to read email file " + QDir::toNativeSeparators(path)});
        QCOMPARE(f->Source(), Downloaded);
        QCOMPARE(f->form->SourceSerial(), Serial);
        QVERIFY(f->form->IsSynced());
        // The failed open does not count as a folder used, so the next dialog will not start
        // there.
        QVERIFY(f->form->LastFolder().isEmpty());
        QCOMPARE(f->Child<QLineEdit>("leUserName")->text(), QStringLiteral("kiosk"));
        QCOMPARE(f->DetailsChild<QLineEdit>(0, "leSubject")->text(), QStringLiteral("Over limit"));
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(f->Temporary(index), kioskFiles[index]);

        // An upload now sends what the page showed before.
        f->Click("pbUploadEmailConfig");
        // The one box is still the error from the open, since the list was not cleared; the upload
        // added none.
        QCOMPARE(BoxTexts().size(), 1);
        QCOMPARE(f->Source(), Uploaded);
        QCOMPARE(WrittenFiles().size(), 4);
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(f->kiosk->card->File(f->KioskPath(index)), kioskFiles[index]);
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The kiosk's files drop the blanks at a value's ends: such a value is refused before
    // anything is stored, saved or sent, and blanks inside a value are kept.
    void valuesWithBlanksAtTheirEndsAreRefused_data()
    {
        // The mail number is one less than the file index, so 0 is the over-limit mail; the upload
        // check below adds the 1 again.
        QTest::addColumn<int>("mail"); // whose details hold the field; -1 for the page itself
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem"); // empty: kept as typed
        QTest::newRow("password, leading space")
            << -1 << "lePassword"
            << " relay-pass"
            << "Password cannot start or end with a space or tab";
        QTest::newRow("password, trailing tab")
            << -1 << "lePassword"
            << "relay-pass\t"
            << "Password cannot start or end with a space or tab";
        QTest::newRow("user name") << -1 << "leUserName"
                                   << "kiosk "
                                   << "Username cannot start or end with a space or tab";
        QTest::newRow("host name") << -1 << "leHostname"
                                   << " 127.0.0.1"
                                   << "Hostname cannot start or end with a space or tab";
        QTest::newRow("over-limit subject")
            << 0 << "leSubject"
            << "Over limit "
            << "Over Limit Email: Subject cannot start or end with a space or tab";
        QTest::newRow("log mail sender")
            << 1 << "leFrom"
            << " kiosk@example.com"
            << "Log Download Email: From address cannot start or end with a space or tab";
        QTest::newRow("formal test subject, tab")
            << 2 << "leSubject"
            << "\tFormal test"
            << "Formal Test Email: Subject cannot start or end with a space or tab";
        // Blanks between other characters survive the kiosk's reading, so this row and the next
        // must be stored exactly as typed.
        QTest::newRow("password, blanks inside") << -1 << "lePassword"
                                                 << "relay pass\tword"
                                                 << "";
        QTest::newRow("subject, blanks inside") << 0 << "leSubject"
                                                << "Over  limit"
                                                << "";
    }

    void valuesWithBlanksAtTheirEndsAreRefused()
    {
        QFETCH(int, mail);
        QFETCH(QString, widget);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        f->email->AddDefaultFiles(true);
        Download();
        QByteArray kioskFiles[EmailFormFixture::TForm::FileCount];
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            kioskFiles[index] = f->kiosk->card->File(f->KioskPath(index));
        const QByteArray widgetName = widget.toLatin1();
        QLineEdit *field = mail < 0 ? f->Child<QLineEdit>(widgetName.constData())
                                    : f->DetailsChild<QLineEdit>(mail, widgetName.constData());
        // Set directly and not typed: a Tab key would move the focus instead of entering a tab,
        // and the label stays unmarked, which the last check relies on.
        field->setText(text);
        f->kiosk->kiosk->ClearRequests();

        if (problem.isEmpty()) {
            f->Click("pbUploadEmailConfig");
            QCOMPARE(BoxTexts(), QStringList());
            QCOMPARE(f->Source(), Uploaded);
            const int file = mail < 0 ? 0 : mail + 1;
            // The rows that are kept use only the password and the subject; a new one for another
            // field would need its own key here.
            const QByteArray key = mail < 0 ? "password=" : "subject=";
            // The line end belongs to the match, so a value cut short or trimmed would not pass.
            QVERIFY2(
                f->kiosk->card->File(f->KioskPath(file)).contains(key + text.toUtf8() + "\r\n"),
                f->kiosk->card->File(f->KioskPath(file)).constData());
            return;
        }

        // Upload, folder save and store: each refuses and writes nothing.
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbUploadEmailConfig");
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbSaveEmailConfig");
        // Returns false without a box of its own, so the two boxes compared next are those of the
        // upload and the folder save.
        QVERIFY(!f->form->UpdateToTempFiles());
        QCOMPARE(BoxTexts(),
                 (QStringList{"Email Config Upload Error: " + problem, "Error: " + problem}));
        QCOMPARE(f->kiosk->kiosk->RequestCount(), 0);
        // The save is refused before it asks for a folder, and the check after this shows that the
        // proposed folder was not created either.
        QCOMPARE(f->answers->FileDialogs().size(), 0);
        QCOMPARE(QDir(f->EmailsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList());
        // An empty result label shows that the refusal came before the host name was looked up.
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), QString());
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index) {
            QCOMPARE(f->Temporary(index), kioskFiles[index]);
            QCOMPARE(f->kiosk->card->File(f->KioskPath(index)), kioskFiles[index]);
        }
        // The refused text stays in the field for the user to correct, not trimmed.
        QCOMPARE(field->text(), text);
        QCOMPARE(f->Source(), Downloaded);
    }

    // A file of the folder that cannot be written leaves the folder's earlier files as they
    // were: a folder never holds two configurations mixed.
    void saveThatFailsHalfWayLeavesTheFolderAsItWas()
    {
        f->email->AddDefaultFiles(true);
        Download();
        const QString folder = f->settings->Path(QStringLiteral("saved/mails"));
        f->answers->AnswerNextFile(folder);
        f->Click("pbSaveEmailConfig");
        QMap<QString, QByteArray> earlier;
        // The two files that come before the blocked one in the save order, so a save writing one
        // after the other would already have replaced them.
        for (const char *name : {"EMAILCFG.TXT", "EMAILLMT.TXT"})
            earlier.insert(name, ReadFile(folder + QLatin1Char('/') + QLatin1String(name)));
        const QString blocked = folder + QStringLiteral("/EMAILLOG.TXT");
        QVERIFY(QFile::remove(blocked));
        // A folder under the file's name cannot be overwritten by a file, which makes the save
        // fail at the third one.
        QVERIFY(QDir().mkdir(blocked));
        // Makes the account file of the second save differ from the first; without a change, an
        // overwritten file would look untouched.
        f->Child<QLineEdit>("leUserName")->setText(QStringLiteral("another.account"));
        f->answers->AnswerNextFile(folder);
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbSaveEmailConfig");
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY(BoxTexts().constFirst().startsWith(QLatin1String("Error: ")));
        for (auto file = earlier.cbegin(); file != earlier.cend(); ++file)
            QCOMPARE(ReadFile(folder + QLatin1Char('/') + file.key()), file.value());
        QVERIFY(QDir().rmdir(blocked));
    }

    void saveToAFolderThatCannotBeMadeKeepsTheState()
    {
        f->email->AddDefaultFiles(true);
        Download();
        // /dev/null is no folder, so nothing can be created below it, whatever rights the user
        // has.
        f->answers->AnswerNextFile(QStringLiteral("/dev/null/mails"));
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbSaveEmailConfig");
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY(
            BoxTexts().constFirst().startsWith(QLatin1String("Error: Unable to create folder")));
        QCOMPARE(f->Source(), Downloaded);
        QCOMPARE(f->form->SourceSerial(), Serial);
        // The folder that failed is not remembered as the last one, and the page keeps naming the
        // kiosk as its source.
        QVERIFY(f->form->LastFolder().isEmpty());
    }

    // The kiosk's log is removed only once a whole copy was saved.
    void emailLog_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("saved") << "log.txt" << true << QStringList();
        QTest::newRow("cancelled") << "" << false << QStringList();
        // /dev/full can be opened but has no room for any data, so the failure comes while writing
        // and not at the open.
        QTest::newRow("short write")
            << "/dev/full" << false << QStringList{"Error: Problem saving file"};
        // The folder "missing" does not exist, so here the open itself fails.
        QTest::newRow("cannot open")
            << "missing/log.txt" << false << QStringList{"Error: Problem saving file"};
    }

    void emailLog()
    {
        QFETCH(QString, target);
        QFETCH(bool, removed);
        QFETCH(QStringList, boxes);
        const QByteArray log = "2024-03-15 14:05 Over limit mail sent to first@example.com\r\n";
        f->kiosk->card->AddFile(EmailFormFixture::TForm::KioskLogPath(), log);
        // A plain name is placed in the test's own folder. An absolute path and the empty one,
        // which stands for a cancel, are used as they are.
        const QString path = target.isEmpty() || target.startsWith(QLatin1Char('/'))
                                 ? target
                                 : f->settings->Path(target);
        f->answers->AnswerNextFile(path);
        if (!boxes.isEmpty())
            f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailLog");
        const Kestrova::TFileDialogRequest request = f->answers->FileDialogs().constFirst().request;
        QCOMPARE(request.caption, QStringLiteral("Save Email Log File"));
        QCOMPARE(request.directory, f->EmailsFolder() + QStringLiteral("/logEmail.txt"));
        QCOMPARE(request.filter, QStringLiteral("TXT (*.txt)"));
        QCOMPARE(BoxTexts(), boxes);
        // One FO.cgi request belongs to the removal. In the other three rows there must be none,
        // because the card then has the only copy of the log.
        QCOMPARE(f->kiosk->Requests(QStringLiteral("FO.cgi")).size(), removed ? 1 : 0);
        QCOMPARE(f->kiosk->card->HasFile(EmailFormFixture::TForm::KioskLogPath()), !removed);
        if (removed)
            QCOMPARE(ReadFile(path), log);
    }

    void emailLogMissingOnTheKiosk()
    {
        f->answers->AnswerNextBox(QMessageBox::Ok);
        f->Click("pbDownloadEmailLog");
        QCOMPARE(BoxTexts(), QStringList{"Comms Error: File Not Found"});
        // The log is read before a file name is asked for, so without a log no save dialog opens.
        QCOMPARE(f->answers->FileDialogs().size(), 0);
    }
};

// Creates the QApplication before any slot runs, which the page and its dialogs need.
QTEST_MAIN(TestEmailTransfers)
#include "tst_emailtransfers.moc"
