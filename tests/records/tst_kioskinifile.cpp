// The kiosk's "key=value" files: values read as the plain text after "=", a file written back
// unedited is the same bytes, and an edit changes its own line only, in the file's own form.

#include "records/TKioskIniFile.h"

#include <QtTest>

using namespace Kestrova;

// Runs TKioskIniFile through two table-driven tests and one plain one. Each test hands raw bytes
// to Parse, reads or edits by key, and compares Bytes() with the exact bytes expected, so line
// ends, encoding, blanks and comments count as much as values. QtTest runs the slot ending in
// _data first and then the slot of the same name once per row, so the QFETCH names and types must
// match the columns declared there. Every row starts with a new file object, so nothing carries
// over between rows.
class TestKioskIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readsThePlainTextAfterTheEquals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray kiosk = "password=ab,cd\r\nsubject=Over limit; act\r\nnote=a=b \"q\"\r\n"
                                 "name=Jos\xC3\xA9\r\n";
        QTest::newRow("comma") << kiosk << "password"
                               << "ab,cd";
        QTest::newRow("semicolon") << kiosk << "subject"
                                   << "Over limit; act";
        // Only the first "=" splits the line: note=a=b "q" reads as a=b "q", its quotes kept as
        // plain characters.
        QTest::newRow("equals and quotes") << kiosk << "note"
                                           << "a=b \"q\"";
        QTest::newRow("UTF-8") << kiosk << "name" << QStringLiteral("Jos\u00E9");
        // A lone E9 byte is not valid UTF-8, so these bytes have to be read as Latin-1, where E9
        // is the same letter that C3 A9 gives in the row above.
        QTest::newRow("Latin-1") << QByteArray("name=Jos\xE9\n") << "name"
                                 << QStringLiteral("Jos\u00E9");
        // The mark must not become part of the first key, or looking up "valid" would find
        // nothing.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFvalid=OK\n") << "valid"
                                         << "OK";
        QTest::newRow("General section") << QByteArray("[General]\nvalid=OK\n") << "valid"
                                         << "OK";
        // Value gives an empty string for a key that is not there, just as for the empty value
        // "message=" below, so its result alone does not tell the two apart.
        QTest::newRow("other section not a key") << QByteArray("[Other]\nvalid=OK\n") << "valid"
                                                 << "";
        QTest::newRow("comment") << QByteArray(";valid=OK\n") << "valid"
                                 << "";
        QTest::newRow("last of two") << QByteArray("to1=a\nto1=b\n") << "to1"
                                     << "b";
        QTest::newRow("empty") << QByteArray("message=\n") << "message"
                               << "";
        // Spaces and tabs next to the key, the "=" and the line end are not part of key or value,
        // but the blank inside a, "b" is.
        const QByteArray blanks
            = "port = 587\r\n\tauthenticate\t=\tfalse \r\nsubject =  a, \"b\" \r\n"
              "blank = \r\n";
        QTest::newRow("blanks around the equals") << blanks << "port"
                                                  << "587";
        QTest::newRow("tabs and a blank after the value") << blanks << "authenticate"
                                                          << "false";
        QTest::newRow("blanks only around the value") << blanks << "subject"
                                                      << "a, \"b\"";
        QTest::newRow("nothing but blanks") << blanks << "blank"
                                            << "";
    }

    void readsThePlainTextAfterTheEquals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(QString, value);
        TKioskIniFile file;
        file.Parse(bytes);
        QCOMPARE(file.Value(key), value);
        QCOMPARE(file.Bytes(), bytes);
        // Setting what it reads as changes nothing.
        if (file.Contains(key))
            file.SetValue(key, file.Value(key));
        // This covers repeated keys too: "to1=a" and "to1=b" both stay when b is set again,
        // whereas a different value leaves one line, as the edit test below shows.
        QCOMPARE(file.Bytes(), bytes);
    }

    void editsKeepTheFilesForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("in place, CR LF kept") << QByteArray("a=1\r\nb=2\r\n") << "a"
                                              << "x,y;z" << QByteArray("a=x,y;z\r\nb=2\r\n");
        // A new key goes below the last key line, not at the end of the file, so the closing note
        // stays last.
        QTest::newRow("new key after the last, CR LF")
            << QByteArray("a=1\r\n; note\r\n") << "c"
            << "3" << QByteArray("a=1\r\nc=3\r\n; note\r\n");
        QTest::newRow("new file starts with its section")
            << QByteArray() << "c"
            << "\"q\"" << QByteArray("[General]\nc=\"q\"\n");
        // Appended at the end, c=3 would belong to [Other]. The c=9 there is another section's key
        // and must be neither found nor changed.
        QTest::newRow("before another section")
            << QByteArray("[General]\na=1\n\n[Other]\nc=9\n") << "c"
            << "3" << QByteArray("[General]\na=1\nc=3\n\n[Other]\nc=9\n");
        // Writing the new letter as UTF-8 would mix two encodings in one file, so it becomes the
        // single byte E9.
        QTest::newRow("Latin-1 stays Latin-1")
            << QByteArray("name=Jos\xE9\nb=1\n") << "b" << QStringLiteral("\u00E9")
            << QByteArray("name=Jos\xE9\nb=\xE9\n");
        QTest::newRow("no line end at the end") << QByteArray("a=1") << "b"
                                                << "2" << QByteArray("a=1\nb=2");
        // Left in, the break would make "y" a line of its own at the next reading.
        QTest::newRow("a line break cannot split a value") << QByteArray("a=1\n") << "a"
                                                           << "x\ny" << QByteArray("a=xy\n");
        // The blanks before the value stay, while the one after the old value goes with it.
        QTest::newRow("blanks around the equals kept") << QByteArray("port = 587 \r\n") << "port"
                                                       << "588" << QByteArray("port = 588\r\n");
        QTest::newRow("blanks around a new value dropped") << QByteArray("a=1\n") << "b"
                                                           << " 2\t" << QByteArray("a=1\nb=2\n");
        QTest::newRow("a changed key leaves one line") << QByteArray("to1=a\nto1=b\n") << "to1"
                                                       << "c" << QByteArray("to1=c\n");
        // Setting a drops its first line and changes its last, so the b line moves to the top. Its
        // key begins with EF BB BF, which would there be read as the file's mark, so a real mark
        // is written before it. The literal is split because b is a hex digit and would otherwise
        // extend the \xBF escape.
        QTest::newRow("a key starting with the mark's character, brought to the top")
            << QByteArray("a=1\n\xEF\xBB\xBF"
                          "b=2\na=3\n")
            << "a"
            << "4"
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                          "b=2\na=4\n");
    }

    void editsKeepTheFilesForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        TKioskIniFile file;
        file.Parse(bytes);
        file.SetValue(key, value);
        QCOMPARE(file.Bytes(), written);
    }

    void typedValuesKeepWhatReadsTheSame()
    {
        TKioskIniFile file;
        file.Parse("enabled=1\r\nday=07\r\nclearLog=no\r\n");
        // "1" already reads as true and "07" as 7, so setting those same values must leave the
        // text alone.
        file.SetBool(QStringLiteral("enabled"), true);
        file.SetInt(QStringLiteral("day"), 7);
        QCOMPARE(file.Bytes(), QByteArray("enabled=1\r\nday=07\r\nclearLog=no\r\n"));
        // "no" reads as true here. With false as the default, the answer can only come from the
        // text.
        QVERIFY(file.BoolValue(QStringLiteral("clearLog"), false));
        TKioskIniFile blanks;
        blanks.Parse("enabled = false\n");
        QVERIFY(!blanks.BoolValue(QStringLiteral("enabled"), true));
        QVERIFY(!file.BoolValue(QStringLiteral("missing"), false));
        // Now the values differ, so the text is rewritten in plain form: "no" becomes "false" and
        // "07" becomes "8", without the leading zero.
        file.SetBool(QStringLiteral("clearLog"), false);
        file.SetInt(QStringLiteral("day"), 8);
        QCOMPARE(file.Bytes(), QByteArray("enabled=1\r\nday=8\r\nclearLog=false\r\n"));
        // Keys come sorted, not in file order, which is enabled, day, clearLog.
        QCOMPARE(file.Keys(), (QStringList{"clearLog", "day", "enabled"}));
        file.Remove(QStringLiteral("day"));
        QCOMPARE(file.Bytes(), QByteArray("enabled=1\r\nclearLog=false\r\n"));
    }
};

// The main made here sets up a QCoreApplication, so no display is needed. The .moc include must
// follow because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestKioskIniFile)
#include "tst_kioskinifile.moc"
