/*
 * Feeds TXmlReplyReader short reply bodies and checks what it reports while moving through them
 * and once they end. Most tests call ReadNextElement until it returns false, because errors and
 * the final success state are known only after the whole body has been read. The number parsers
 * and CutText are static and are tested without a reader. Log output is checked by swapping Qt's
 * message handler for the length of one read.
 */
#include "records/TXmlReplyReader.h"

#include <QtTest>

using Kestrova::TXmlReplyReader;

class TestXmlReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void findsElementsByExactNameAtAnyDepth();
    void countsSuccessOnlyWhenOneAndWellFormed_data();
    void countsSuccessOnlyWhenOneAndWellFormed();
    void readsUnparsableNumbersAsZero_data();
    void readsUnparsableNumbersAsZero();
    void skipsIndexesThatDoNotParse_data();
    void skipsIndexesThatDoNotParse();
    void readsElementTextWithChildren();
    void refusesTextOfTruncatedElement();
    void logsErrorsOnlyForNamedReplies();
    void cutsTextWithoutSplittingSurrogatePair();
};

void TestXmlReplyReader::findsElementsByExactNameAtAnyDepth()
{
    // The lower-case serial must not match, and the last Serial has no value attribute: it is
    // still found, and HasValue tells the caller that there is nothing to read.
    TXmlReplyReader reader("<outer><a value=\"1\"/><deep><deeper><Serial value=\"x\"/>"
                           "<serial value=\"wrong\"/></deeper></deep><Serial/></outer>");
    QStringList found;
    while (reader.ReadNextElement()) {
        if (reader.IsNamed(QLatin1String("Serial")))
            found << (reader.HasValue() ? reader.Value() : QStringLiteral("<none>"));
    }
    QCOMPARE(found, QStringList({"x", "<none>"}));
    QVERIFY(!reader.HasError());
}

void TestXmlReplyReader::countsSuccessOnlyWhenOneAndWellFormed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("successful");
    QTest::newRow("one") << QByteArray("<r><success value=\"1\"/></r>") << true;
    QTest::newRow("one, nested under another root")
        << QByteArray("<status.cgi><a><success value=\"1\"/></a></status.cgi>") << true;
    QTest::newRow("zero") << QByteArray("<r><success value=\"0\"/></r>") << false;
    QTest::newRow("two") << QByteArray("<r><success value=\"2\"/></r>") << false;
    QTest::newRow("not a number") << QByteArray("<r><success value=\"yes\"/></r>") << false;
    QTest::newRow("missing") << QByteArray("<r><other value=\"1\"/></r>") << false;
    QTest::newRow("no value attribute") << QByteArray("<r><success>1</success></r>") << false;
    QTest::newRow("capitalised name") << QByteArray("<r><Success value=\"1\"/></r>") << false;
    // A later success element overrides an earlier one, so 1 followed by 0 is a failure.
    QTest::newRow("last one counts")
        << QByteArray("<r><success value=\"1\"/><success value=\"0\"/></r>") << false;
    // In this row and the next two the success element is read before the error. The error must
    // still cancel it, so a damaged reply does not count as successful.
    QTest::newRow("one, then malformed") << QByteArray("<r><success value=\"1\"/><x></r>") << false;
    QTest::newRow("one, then truncated") << QByteArray("<r><success value=\"1\"/><x") << false;
    QTest::newRow("one, then raw ampersand")
        << QByteArray("<r><success value=\"1\"/><m>Fish & Chips</m></r>") << false;
}

void TestXmlReplyReader::countsSuccessOnlyWhenOneAndWellFormed()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, successful);
    TXmlReplyReader reader(body);
    // Reads to the end with nothing to do per element. Stopping at the success element would miss
    // a later one, or an error further on.
    while (reader.ReadNextElement()) {
    }
    QCOMPARE(reader.IsSuccessful(), successful);
}

void TestXmlReplyReader::readsUnparsableNumbersAsZero_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("signedValue");
    QTest::addColumn<uint>("unsignedValue");
    QTest::addColumn<bool>("flag");
    QTest::newRow("one") << "1" << 1 << 1u << true;
    // ParseUnsigned gives 0 for a negative number, whereas IndexValue, tested below, wraps it
    // round.
    QTest::newRow("negative") << "-2" << -2 << 0u << false;
    QTest::newRow("largest signed") << "2147483647" << 2147483647 << 2147483647u << false;
    // 2147483648 is one above the largest int: ParseInt gives 0 and not a negative number, while
    // ParseUnsigned still holds it.
    QTest::newRow("above signed range") << "2147483648" << 0 << 2147483648u << false;
    QTest::newRow("largest unsigned") << "4294967295" << 0 << 4294967295u << false;
    QTest::newRow("above unsigned range") << "4294967296" << 0 << 0u << false;
    // Numbers are read in base 10 only. Detecting the base from the prefix would give 16 here.
    QTest::newRow("hexadecimal") << "0x10" << 0 << 0u << false;
    QTest::newRow("trailing letters") << "12a" << 0 << 0u << false;
    QTest::newRow("decimal point") << "1.0" << 0 << 0u << false;
    QTest::newRow("empty") << "" << 0 << 0u << false;
}

void TestXmlReplyReader::readsUnparsableNumbersAsZero()
{
    QFETCH(QString, text);
    QFETCH(int, signedValue);
    QFETCH(uint, unsignedValue);
    QFETCH(bool, flag);
    QCOMPARE(TXmlReplyReader::ParseInt(text), signedValue);
    QCOMPARE(TXmlReplyReader::ParseUnsigned(text), unsignedValue);
    QCOMPARE(TXmlReplyReader::ParseFlag(text), flag);
}

void TestXmlReplyReader::skipsIndexesThatDoNotParse_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<uint>("index");
    QTest::newRow("zero") << QByteArray("<item value=\"0\"/>") << true << 0u;
    QTest::newRow("126") << QByteArray("<item value=\"126\"/>") << true << 126u;
    // The value is taken modulo 2^32, so -1 becomes 4294967295 and counts as parsed.
    QTest::newRow("negative taken unsigned")
        << QByteArray("<item value=\"-1\"/>") << true << 4294967295u;
    // 4294967296 is 2^32. Cut to 32 bits it would become 0, which is a valid index, so it has to
    // be refused.
    QTest::newRow("above 32 bits") << QByteArray("<item value=\"4294967296\"/>") << false << 0u;
    QTest::newRow("word") << QByteArray("<item value=\"five\"/>") << false << 0u;
    QTest::newRow("empty") << QByteArray("<item value=\"\"/>") << false << 0u;
    QTest::newRow("no attribute") << QByteArray("<item/>") << false << 0u;
}

void TestXmlReplyReader::skipsIndexesThatDoNotParse()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, parses);
    QFETCH(uint, index);
    TXmlReplyReader reader(element);
    QVERIFY(reader.ReadNextElement());
    // 77 stands in for a value the caller already had. When IndexValue returns false it must leave
    // the variable alone, so the index column is not used in those rows.
    quint32 read = 77;
    QCOMPARE(reader.IndexValue(read), parses);
    QCOMPARE(read, parses ? index : 77u);
}

void TestXmlReplyReader::readsElementTextWithChildren()
{
    TXmlReplyReader reader("<r><message value=\"2\">Fish &amp; <b>Chips</b> &lt;3</message>"
                           "<message value=\"3\">next</message></r>");
    QStringList texts;
    while (reader.ReadNextElement()) {
        QString text;
        // ReadText joins the text of child elements and decodes entities. It must also leave the
        // reader where the loop can go on, or the second message would not be found.
        if (reader.IsNamed(QLatin1String("message")) && reader.ReadText(text))
            texts << text;
    }
    QCOMPARE(texts, QStringList({"Fish & Chips <3", "next"}));
    QVERIFY(!reader.HasError());
}

void TestXmlReplyReader::refusesTextOfTruncatedElement()
{
    // The body breaks off inside the closing tag: the text read so far may be cut short.
    TXmlReplyReader reader("<r><item value=\"83\">260</it");
    // The first call stops at r and the second at item, whose text is then asked for.
    QVERIFY(reader.ReadNextElement());
    QVERIFY(reader.ReadNextElement());
    QString text;
    QVERIFY(!reader.ReadText(text));
    QVERIFY(reader.HasError());
    // The error lasts: once the text has failed, the reader offers no more elements.
    QVERIFY(!reader.ReadNextElement());
}

namespace {
// A Qt message handler is a plain function and cannot carry state, so the captured messages are
// kept in a global that MessagesWhileReading clears before each use.
QStringList g_messages;
void CaptureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

QStringList MessagesWhileReading(const QByteArray &body, const QString &replyName)
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureMessage);
    TXmlReplyReader reader(body, replyName);
    while (reader.ReadNextElement()) {
    }
    // Reads once more after the end, so that an error logged again on a repeated call would show
    // up as an extra message.
    reader.ReadNextElement();
    // The earlier handler has to be put back before returning, or later messages of the test run
    // would end up in the list.
    qInstallMessageHandler(previous);
    return g_messages;
}
} // namespace

void TestXmlReplyReader::logsErrorsOnlyForNamedReplies()
{
    const QByteArray broken("<r><item value=\"5\">1</item><broken");
    // The first message names item, the last element whose start tag was complete, and not the one
    // that was cut off. The order of the two messages is checked too.
    QCOMPARE(MessagesWhileReading(broken, QStringLiteral("config.cgi")),
             QStringList({"Error Reading element: item", "Error Reading config.cgi"}));
    // The same broken body without a reply name logs nothing.
    QCOMPARE(MessagesWhileReading(broken, QString()), QStringList());
    QCOMPARE(
        MessagesWhileReading("<r><item value=\"5\">1</item></r>", QStringLiteral("config.cgi")),
        QStringList());
}

void TestXmlReplyReader::cutsTextWithoutSplittingSurrogatePair()
{
    // This character lies outside the 16-bit range and takes two QChars, a surrogate pair.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    QCOMPARE(TXmlReplyReader::CutText(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
    QCOMPARE(TXmlReplyReader::CutText(QStringLiteral("abc"), 4), QStringLiteral("abc"));
    // The string has 5 units and a cut at 4 would fall inside the pair, so the whole pair goes and
    // 3 units remain. In the next check the pair fills units 3 and 4 and is kept.
    QCOMPARE(TXmlReplyReader::CutText(QStringLiteral("abc") + clef, 4), QStringLiteral("abc"));
    QCOMPARE(TXmlReplyReader::CutText(QStringLiteral("ab") + clef + "c", 4),
             QStringLiteral("ab") + clef);
}

QTEST_GUILESS_MAIN(TestXmlReplyReader)
#include "tst_xmlreplyreader.moc"
