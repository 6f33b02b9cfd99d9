/*
 * Checks how the fifteen texts of a message list are defaulted, cut, saved, loaded and read from a
 * kiosk's XML reply. The list is addressed by index alone, so the tests flatten it with Texts()
 * and compare it whole, which also shows a change to an entry that should have been left alone.
 * Numbered() supplies a list with no empty text, so a cleared entry can be told from an untouched
 * one. Files are written in temporary folders, and the kiosk replies are table rows parsed over a
 * numbered list.
 */
#include "records/TMessageList.h"

#include <QtTest>

using Kestrova::TMessageList;

namespace {

// Listed in index order: ResultMessage0 is message 0, ScrollingMessage1 is message 10 and
// ScrollingMessage5 is message 14. The round trip compares a sorted copy, so it would not notice
// two names exchanged here.
const QStringList kIniKeys
    = {"ResultMessage0",          "ResultMessage1",     "ResultMessage2",
       "ResultMessage3",          "ResultMessage4",     "ResultMessage5",
       "InputInstructionMessage", "PrintHeaderMessage", "FormalPrintHeaderMessage",
       "OutOfServiceMessage",     "ScrollingMessage1",  "ScrollingMessage2",
       "ScrollingMessage3",       "ScrollingMessage4",  "ScrollingMessage5"};

// Comparing the flattened lists with QCOMPARE reports the first index that differs.
QStringList Texts(const TMessageList &list)
{
    QStringList texts;
    for (int i = 0; i < TMessageList::Count(); ++i)
        texts << list.Message(i);
    return texts;
}

// Gives "old 0" to "old 14", each different, so a text stored under the wrong index shows as well
// as one that was lost.
TMessageList Numbered()
{
    TMessageList list;
    for (int i = 0; i < TMessageList::Count(); ++i)
        list.SetMessage(i, QStringLiteral("old %1").arg(i));
    return list;
}

// The text goes in unescaped. Rows rely on this to send child elements and a raw ampersand, and a
// caller that wants valid XML must escape the text first.
QByteArray MessageElement(const QByteArray &index, const QByteArray &text)
{
    return "<message value=\"" + index + "\">" + text + "</message>";
}

// The file is closed when the QFile goes out of scope, so the content is on disk before the caller
// loads it. The folder must already exist. A failed QVERIFY records the failure but returns only
// from this helper, and the calling test carries on.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestMessageList : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTheKioskTexts();
    void cutsEveryTextTo253Characters();
    void ignoresIndexOutside0To14();
    void roundTripsThroughIniFile();
    void loadsMissingKeysAsEmpty();
    void refusesFilesThatCannotBeReadOrWritten();
    void readsKioskReply_data();
    void readsKioskReply();
};

void TestMessageList::defaultsAreTheKioskTexts()
{
    // A new list holds no texts; the defaults have to be asked for.
    QVERIFY(TMessageList().IsEmpty());
    const TMessageList defaults = TMessageList::DefaultMessages();
    QVERIFY(!defaults.IsEmpty());
    QCOMPARE(defaults.Message(0),
             QStringLiteral("You have no measurable Breath Alcohol in your body."));
    QCOMPARE(
        defaults.Message(4),
        QStringLiteral(
            "Danger...  You are over the general BrAC limit for driving.   Your Breath Alcohol "
            "Concentration (BrAC) can rise for 1 hour or more after your last drink.  Retest "
            "yourself in 30 minutes."));
    QCOMPARE(defaults.Message(7), QStringLiteral("          Test Report"));
    QCOMPARE(defaults.Message(8), QStringLiteral("          Formal Test"));
    QCOMPARE(defaults.Message(12), QStringLiteral("-- Kestrova -- For a Safe Workplace"));
    QCOMPARE(defaults.Message(14),
             QStringLiteral("Do you know the current road regulations within your state?"));
    QVERIFY(defaults.Message(6).isEmpty());
    QVERIFY(defaults.Message(13).isEmpty());
    QVERIFY(!defaults.Message(9).isEmpty());
    // Texts 6 and 13 are empty by default, which the pattern allows because it also matches no
    // characters at all.
    for (const QString &text : Texts(defaults)) {
        QVERIFY(text.size() <= TMessageList::kMaxMessageLength);
        QVERIFY(QRegularExpression("^[\\x20-\\x7E]*$").match(text).hasMatch());
    }

    // Starting from a filled list shows that SetDefaults() also clears the entries whose default
    // is empty: "old 6" and "old 13" must go.
    TMessageList reset = Numbered();
    reset.SetDefaults();
    QCOMPARE(Texts(reset), Texts(defaults));
}

// Covers four ways a text gets in: both setters, the XML reply and the INI file. The 300
// characters are thirty runs of ten digits, so the kept 253 are twenty-five whole runs and "012".
void TestMessageList::cutsEveryTextTo253Characters()
{
    const QString long300 = QString("0123456789").repeated(30);
    TMessageList list;
    list.SetMessage(3, long300);
    // Unchecked does not lift the length limit: this setter cuts the text as well.
    list.SetMessageUnchecked(4, long300);
    QCOMPARE(list.Message(3), long300.left(253));
    QCOMPARE(list.Message(4), long300.left(253));

    QVERIFY(list.ParseXml("<r>" + MessageElement("5", long300.toLatin1()) + "</r>"));
    QCOMPARE(list.Message(5), long300.left(253));

    QTemporaryDir dir;
    const QString path = dir.filePath("long.qzm");
    WriteFile(path, "[General]\nScrollingMessage1=" + long300.toLatin1() + "\n");
    QVERIFY(list.LoadFromFile(path));
    QCOMPARE(list.Message(10), long300.left(253));
}

void TestMessageList::ignoresIndexOutside0To14()
{
    // An index outside the range is dropped, not moved to the nearest valid one, so neither "old
    // 0" nor "old 14" may change. Reading such an index gives an empty text.
    TMessageList list = Numbered();
    list.SetMessage(15, "x");
    list.SetMessage(-1, "x");
    QCOMPARE(Texts(list), Texts(Numbered()));
    QVERIFY(list.Message(15).isEmpty());
    QVERIFY(list.Message(-1).isEmpty());
    QCOMPARE(TMessageList::Count(), 15);

    // One text at the last valid index is enough to make the list count as filled, so IsEmpty()
    // has to look at the whole range.
    TMessageList one;
    one.SetMessage(14, "x");
    QVERIFY(!one.IsEmpty());
}

void TestMessageList::roundTripsThroughIniFile()
{
    TMessageList list = TMessageList::DefaultMessages();
    // These texts hold what INI syntax gives a meaning to: commas separate list values, semicolons
    // start comments, backslashes start escapes, outer spaces are trimmed unless quoted, and a
    // bracketed word looks like a group header. The euro sign lies outside Latin-1, so a Latin-1
    // file could not hold it unescaped.
    list.SetMessage(1,
                    QStringLiteral("Commas, \"quotes\"; semicolons = signs # hash \\ back\\slash"));
    list.SetMessage(2, QStringLiteral("  leading and trailing spaces  "));
    list.SetMessage(3, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC 5 & <tags>"));
    list.SetMessage(5, QStringLiteral("two\nlines"));
    list.SetMessage(13, QStringLiteral("[General]"));

    QTemporaryDir dir;
    // The Messages folder does not exist yet, so SaveToFile() has to create it.
    const QString path = dir.filePath("Messages/kiosk.qzm");
    QVERIFY(list.SaveToFile(path));

    // Loading over old texts proves that an empty text survives too: message 6 is empty in the
    // saved list and must replace "old 6".
    TMessageList loaded = Numbered();
    QVERIFY(loaded.LoadFromFile(path));
    QCOMPARE(Texts(loaded), Texts(list));

    // The 15 keys sit at the top level of the file, in no group of their own (the INI writer
    // sorts them).
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Only the part before the first equals sign is the key, so the one inside message 1 does
        // no harm. A group header line has none and is passed over.
        const int equals = line.indexOf('=');
        if (equals > 0)
            keys << QString::fromLatin1(line.left(equals));
    }
    QStringList expectedKeys = kIniKeys;
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
}

void TestMessageList::loadsMissingKeysAsEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one.qzm");
    // There is no group header here, whereas the file in the length test has [General]; keys are
    // found either way.
    WriteFile(path, "ScrollingMessage5=Drive safely\nResultMessage0=Hello, world\n"
                    "UnknownKey=ignored\n");
    TMessageList list = Numbered();
    QVERIFY(list.LoadFromFile(path));
    // Loading replaces the whole list: the thirteen messages without a key end up empty instead of
    // keeping their "old" texts.
    QStringList expected = Texts(TMessageList());
    expected[0] = "Hello, world"; // a hand-written text with unquoted commas stays whole
    expected[14] = "Drive safely";
    QCOMPARE(Texts(list), expected);
}

void TestMessageList::refusesFilesThatCannotBeReadOrWritten()
{
    QTemporaryDir dir;
    TMessageList list = Numbered();
    // A file that cannot be read leaves the list as it was, unlike a readable one that lacks keys,
    // which clears those entries.
    QVERIFY(!list.LoadFromFile(dir.filePath("missing.qzm")));
    QVERIFY(!list.LoadFromFile(dir.path()));
    QCOMPARE(Texts(list), Texts(Numbered()));

    // A folder where the file should be cannot be written.
    QVERIFY(QDir(dir.path()).mkdir("taken.qzm"));
    QVERIFY(!list.SaveToFile(dir.filePath("taken.qzm")));
}

// The result and the texts are separate outcomes. A reply can return true and change nothing, as
// with index 20, or return false after a text was stored. The error is logged for broken or empty
// XML, but not for well-formed XML without a usable message.
void TestMessageList::readsKioskReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("logsError");

    QByteArray full = "<messages.cgi>\r\n<success value=\"1\"/>\r\n";
    QStringList fullTexts;
    for (int i = 0; i < 15; ++i) {
        // The ampersand is escaped in the reply and plain in the expected text, so the parser has
        // to decode it.
        fullTexts << QStringLiteral("Kiosk text %1 & more").arg(i);
        full += MessageElement(QByteArray::number(i),
                               fullTexts.last().toLatin1().replace("&", "&amp;"))
                + "\r\n";
    }
    full += "</messages.cgi>";
    QTest::newRow("full kiosk reply") << full << true << fullTexts << false;

    QStringList old = Texts(Numbered());
    // Copies the numbered texts and replaces one, so each row also states that the other fourteen
    // stay as they were.
    auto with = [&old](int index, const QString &text) {
        QStringList texts = old;
        texts[index] = text;
        return texts;
    };
    QTest::newRow("index 20 only")
        << QByteArray("<r>" + MessageElement("20", "x") + "</r>") << true << old << false;
    QTest::newRow("repeated index keeps second")
        << QByteArray("<r>" + MessageElement("0", "first") + MessageElement("0", "second") + "</r>")
        << true << with(0, "second") << false;
    QTest::newRow("child element text included")
        << QByteArray("<a><b><message value=\"9\">Call <b>us</b> now</message></b></a>") << true
        << with(9, "Call us now") << false;
    // XML readers normally turn CR LF and a lone CR into LF, yet the expected text still has them.
    // The self-closed element for message 4 clears that text.
    QStringList lineEnds = with(7, "Line1\r\nLine2\rEnd\n");
    lineEnds[4] = QString();
    QTest::newRow("line ends in a text kept as sent")
        << QByteArray("<messages.cgi>\r\n<message value=\"4\"/>\r\n"
                      + MessageElement("7", "Line1\r\nLine2\rEnd\n") + "\r\n</messages.cgi>\r\n")
        << true << lineEnds << false;
    QTest::newRow("empty text clears")
        << QByteArray("<r>" + MessageElement("6", "") + "</r>") << true << with(6, "") << false;
    // A failed number conversion in Qt gives 0, so an unreadable or absent index must be told from
    // a real 0 or it would overwrite the first message.
    QTest::newRow("unparsable index does not reach message 0") << QByteArray(
        "<r>" + MessageElement("first", "x") + MessageElement("", "y") + "<message>z</message></r>")
                                                               << false << old << false;
    QTest::newRow("negative index")
        << QByteArray("<r>" + MessageElement("-15", "x") + "</r>") << true << old << false;
    QTest::newRow("other element names")
        << QByteArray("<r><Message value=\"1\">x</Message><messages value=\"1\">y</messages></r>")
        << false << old << false;
    // Nothing is rolled back on an error: message 2, completed before the break, stays stored,
    // while message 3 keeps "old 3" instead of taking part of a text.
    QTest::newRow("malformed after a stored message")
        << QByteArray("<r>" + MessageElement("2", "kept") + "<message value=\"3\">lost</r>")
        << false << with(2, "kept") << true;
    QTest::newRow("truncated inside a text") << QByteArray(
        "<r>" + MessageElement("2", "kept") + "<message value=\"3\">Retest in 30 min</mess")
                                             << false << with(2, "kept") << true;
    QTest::newRow("raw ampersand") << QByteArray("<r>" + MessageElement("2", "kept")
                                                 + MessageElement("3", "Fish & Chips") + "</r>")
                                   << false << with(2, "kept") << true;
    QTest::newRow("empty body") << QByteArray() << false << old << true;
}

void TestMessageList::readsKioskReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(QStringList, texts);
    QFETCH(bool, logsError);
    TMessageList list = Numbered();
    // The expectation must be set before parsing. QTest fails the row if the message never comes;
    // in the other rows an unexpected debug message would only be printed.
    if (logsError)
        QTest::ignoreMessage(QtDebugMsg, "Error Reading messages.cgi");
    QCOMPARE(list.ParseXml(body), result);
    QCOMPARE(Texts(list), texts);
}

QTEST_GUILESS_MAIN(TestMessageList)
#include "tst_messagelist.moc"
