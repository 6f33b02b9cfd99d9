// The kiosk's e-mail and custom-data files, as the kiosk writes them, downloaded and uploaded
// again without an edit: every value the kiosk held comes back as the same plain text, whatever
// it holds. The files are read with Python, splitting each line at its first "=".

#include "config/TCustomDataForm.h"
#include "emailformfixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

// key -> the text after the first "=", for every line outside a section other than [General];
// UTF-8, or Latin-1 when the bytes are not UTF-8.
QJsonObject ReadWithPython(const QString &path)
{
    // Splits only at "\n" and drops one trailing "\r", so other separators inside a value survive.
    // Cutting once at "=" keeps later ones: vendorNote=x="y" gives the key vendorNote and the
    // value x="y". Nothing is unquoted or percent-decoded. json.dumps writes non-ASCII characters
    // as escapes, so the result does not depend on Python's output encoding.
    const QString script = QStringLiteral("import json, sys\n"
                                          "raw = open(sys.argv[1], 'rb').read()\n"
                                          "try:\n"
                                          "    text = raw.decode('utf-8')\n"
                                          "except UnicodeDecodeError:\n"
                                          "    text = raw.decode('latin-1')\n"
                                          "values, section = {}, ''\n"
                                          "for line in text.split('\\n'):\n"
                                          "    line = line[:-1] if line.endswith('\\r') else line\n"
                                          "    if line.startswith('[') and line.endswith(']'):\n"
                                          "        section = line[1:-1]\n"
                                          "    elif '=' in line and section in ('', 'General'):\n"
                                          "        key, value = line.split('=', 1)\n"
                                          "        values[key] = value\n"
                                          "print(json.dumps(values))\n");
    QProcess python;
    // The arguments go to the process as a list, without a shell, so the script's quotes and line
    // breaks and a path with spaces arrive unchanged.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    // A missing interpreter, a timeout or a script error gives an empty object, which the test
    // catches by requiring that the held values are not empty.
    if (!python.waitForFinished(KestrovaTest::Patient(7500)) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class TestKioskFileRoundTrip : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init() for every row, so card contents and recorded dialogs do not carry over.
    std::unique_ptr<EmailFormFixture> f;

    // Puts the bytes in a file under the fixture's settings and reads that file with Python. Held
    // and sent bytes both take this path, so a quirk of the reader affects both sides alike. The
    // file is opened without text mode, which would alter line endings on Windows.
    QJsonObject Values(const QByteArray &bytes, const QString &name) const
    {
        QFile file(f->settings->Path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            return {};
        // Closing flushes the bytes before another process opens the file.
        file.close();
        return ReadWithPython(file.fileName());
    }

private slots:
    void init()
    {
        f = std::make_unique<EmailFormFixture>();
        QVERIFY2(f->kiosk->connected, qPrintable(f->kiosk->kiosk->ErrorString()));
    }
    void cleanup()
    {
        // Fails the row if a dialog appeared that the test had not prepared an answer for.
        QCOMPARE(f->answers->Unexpected(), QStringList());
        f.reset();
    }

    void valuesComeBackAsTheKioskHeldThem_data()
    {
        QTest::addColumn<QString>("kioskFile");
        QTest::addColumn<QByteArray>("bytes");

        // The password holds a comma, a semicolon, an equals sign and quotes, which an ini writer
        // might quote or escape.
        QTest::newRow("SMTP account")
            << "EMAILCFG.TXT"
            << QByteArray("usedefault=false\r\nhostname=127.0.0.1\r\nip=127.0.0.1\r\nport=25\r\n"
                          "username=Jos\xC3\xA9, \"desk\"\r\npassword=ab,cd;e=f \"g\"\r\n"
                          "authenticate=true\r\nsecurity=0\r\n");
        // A lone \xE9 before a line end is not valid UTF-8, so the reader falls back to Latin-1.
        // Text is compared, not bytes, so the upload may use either encoding.
        QTest::newRow("SMTP account in Latin-1")
            << "EMAILCFG.TXT"
            << QByteArray("usedefault=false\r\nhostname=127.0.0.1\r\nip=127.0.0.1\r\nport=25\r\n"
                          "username=Jos\xE9\r\npassword=caf\xE9;1,2\r\nauthenticate="
                          "true\r\nsecurity=0\r\n");
        QTest::newRow("over-limit mail")
            << "EMAILLMT.TXT"
            << QByteArray(
                   "enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Over limit; act, \"now\" = "
                   "\xC3\xA9\r\nmessage=Result, over; the=limit \"\xC3\xA9\"\r\n"
                   "to1=first@example.com\r\nlimit=3520\r\nhtmlBody=false\r\n");
        // Values must return literally: %2C is not to become a comma, day=07 and timeOfDay=0730
        // must keep their leading zeros, and clearLog=1 must not turn into true.
        QTest::newRow("log mail")
            << "EMAILLOG.TXT"
            << QByteArray("enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Log; daily, "
                          "\"all\"=\xC3\xA9\r\n"
                          "message=Attached%2C%20see\r\nto1=logs@example.com\r\nclearLog=1\r\n"
                          "period=monthly\r\nformat=inline\r\nday=07\r\ntimeOfDay=0730\r\nhtmlBody="
                          "true\r\n");
        QTest::newRow("formal-test mail")
            << "EMAILFML.TXT"
            << QByteArray(
                   "enabled=false\r\nfrom=kiosk@example.com\r\nsubject=Formal; \"witnessed\", a=b "
                   "\xC3\xA9\r\nmessage=\r\nsignatures=true\r\nwitness=false\r\n");
        QTest::newRow("custom data")
            << "CSTMDATA.TXT"
            << QByteArray(
                   "valid=Pass, OK; \"go\" = "
                   "\xC3\xA9\r\nerror=Fail;=\r\noutcomeDefault=%C3%A4rger%2C%20x\r\n"
                   "outcome2=Blow again, please\r\noutcome9=a,b;c\r\nvendorNote=x=\"y\"\r\n");
    }

    void valuesComeBackAsTheKioskHeldThem()
    {
        QFETCH(QString, kioskFile);
        QFETCH(QByteArray, bytes);
        // Taken from the row's own bytes before a form touches them, as the reference for the
        // upload.
        const QJsonObject held = Values(bytes, QStringLiteral("held.txt"));
        QVERIFY(!held.isEmpty());

        QString path;
        if (kioskFile == QLatin1String("CSTMDATA.TXT")) {
            path = QStringLiteral("sd:\\CSTMDATA.TXT");
            f->kiosk->card->AddFile(path, bytes);
            TCustomDataForm form;
            form.SetComms({f->kiosk->api, f->kiosk->Status()});
            QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("pbRead")),
                              Qt::LeftButton);
            // Confirms that the download reached the field decoded and complete, so the upload
            // starts from real content.
            QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("leValid"))->text(),
                     QStringLiteral("Pass, OK; \"go\" = \u00E9"));
            // Emptied between download and upload, so that what is found on the card afterwards
            // must come from the upload and not from the original bytes. The mail branch does the
            // same.
            f->kiosk->card->AddFile(path, QByteArray());
            QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("pbWrite")),
                              Qt::LeftButton);
        } else {
            // The defaults go on the card first and the row's bytes after them, so the row's
            // version is the one downloaded.
            f->email->AddDefaultFiles(true);
            path = TEmulatedKioskEmail::Path(kioskFile);
            f->kiosk->card->AddFile(path, bytes);
            f->Click("pbDownloadEmailConfig");
            QCOMPARE(f->answers->Boxes().size(), 0);
            f->kiosk->card->AddFile(path, QByteArray());
            f->Click("pbUploadEmailConfig");
        }
        QCOMPARE(f->answers->Boxes().size(), 0);

        const QJsonObject sent = Values(f->kiosk->card->File(path), QStringLiteral("sent.txt"));
        // Walks the held keys, so the upload may contain additional ones. A key absent from the
        // upload reads as an empty text, which fails wherever the kiosk held something.
        for (auto it = held.begin(); it != held.end(); ++it)
            QCOMPARE(sent.value(it.key()).toString(), it.value().toString());
    }
};

QTEST_MAIN(TestKioskFileRoundTrip)
#include "tst_kioskfileroundtrip.moc"
