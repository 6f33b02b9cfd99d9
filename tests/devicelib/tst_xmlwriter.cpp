/*
 * Checks the XML writing functions in two ways: against exact expected bytes, and by reading their
 * output back with Qt's stream reader. Every test sets up a cursor over a character buffer with
 * BuilderInit, which has to come before the first write, lets the writers append through it and
 * then looks at the buffer's text. The exact test is driven by a table of stored calls, while the
 * parsing tests build small nested documents and pass them to one helper that collects element
 * names and values.
 */
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

#include "devicelib/textbuffer.h"
#include "devicelib/xmlwriter.h"
#include "exactbuffer.h"

namespace {

using TWrite = std::function<void(TTextCursor &)>;

// The values of the "value" attributes of every element, in document order, and whether the
// whole text parsed.
struct TParsed
{
    bool wellFormed = false;
    QStringList names;
    QStringList values;
};

// Collects one name and one value per start tag, so both lists have equal length and match by
// index. An element without a value attribute adds an empty string. The loop also ends on
// malformed or truncated text, because atEnd() turns true once the reader has an error; the lists
// then hold what came before it.
TParsed Parse(const QByteArray &xml)
{
    TParsed parsed;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            parsed.names << reader.name().toString();
            parsed.values << reader.attributes().value("value").toString();
        }
    }
    parsed.wellFormed = !reader.hasError();
    return parsed;
}

} // namespace

// Lets a std::function travel through a test data column. The macro specialises a Qt template, so
// it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(TWrite)

class TestXmlWriter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data as the row source of the slot it is named after, so the
    // two names must change together.
    void writesElementsExactly_data();
    void writesElementsExactly();
    void escapedValuesParseBack_data();
    void escapedValuesParseBack();
    void wholeReplyParses();
};

void TestXmlWriter::writesElementsExactly_data()
{
    QTest::addColumn<TWrite>("write");
    QTest::addColumn<QByteArray>("xml");

    // Taking a TWrite parameter converts each lambda before it is streamed; the bare lambda type
    // would not match the column.
    auto row = [](const char *name, TWrite write, const char *xml) {
        QTest::newRow(name) << write << QByteArray(xml);
    };
    row(
        "open tag", [](TTextCursor &c) { XmlOpenTag(c, "status"); }, "\r\n<status>");
    row(
        "close tag", [](TTextCursor &c) { XmlCloseTag(c, "status"); }, "</status>");
    row(
        "open value tag", [](TTextCursor &c) { XmlOpenValueTag(c, "item", "7"); },
        "\r\n<item value=\"7\">");
    row(
        "open value tag int", [](TTextCursor &c) { XmlOpenValueTagInt(c, "item", -12); },
        "\r\n<item value=\"-12\">");
    row(
        "open value tag hex", [](TTextCursor &c) { XmlOpenValueTagHex32(c, "item", 0xBEEF); },
        "\r\n<item value=\"0000BEEF\">");
    row(
        "value element", [](TTextCursor &c) { XmlValueElement(c, "Serial", "12345678"); },
        "\r\n<Serial value=\"12345678\"/>");
    row(
        "empty value", [](TTextCursor &c) { XmlValueElement(c, "Name", ""); },
        "\r\n<Name value=\"\"/>");
    row(
        "int element", [](TTextCursor &c) { XmlIntElement(c, "Count", 2147483647); },
        "\r\n<Count value=\"2147483647\"/>");
    row(
        "hex element", [](TTextCursor &c) { XmlHex32Element(c, "Flags", 0xC0FFEE01); },
        "\r\n<Flags value=\"C0FFEE01\"/>");
    row(
        "float element", [](TTextCursor &c) { XmlFloatElement(c, "Reading", -0.25f); },
        "\r\n<Reading value=\"-0.25000000\"/>");
    row(
        "on off element", [](TTextCursor &c) { XmlOnOffElement(c, "Pump", true); },
        "\r\n<Pump value=\"On\"/>");
    row(
        "bool element", [](TTextCursor &c) { XmlBoolElement(c, "success", false); },
        "\r\n<success value=\"0\"/>");
    row(
        "escaped value", [](TTextCursor &c) { XmlValueElement(c, "Name", "A&B <\"C\">"); },
        "\r\n<Name value=\"A&amp;B &lt;&quot;C&quot;&gt;\"/>");
}

// Each element is written exactly, and into a buffer one byte short it is cut there, still
// terminated.
void TestXmlWriter::writesElementsExactly()
{
    QFETCH(TWrite, write);
    QFETCH(QByteArray, xml);

    // For the nine characters of the close tag the sizes are 10 and 9: the first holds text and
    // terminator, the second leaves room for eight characters, so the final bracket is lost.
    for (int size : {xml.size() + 1, xml.size()}) {
        TExactBuffer buffer(size);
        BuilderInit(buffer.cursor, buffer.At(0), size);
        write(buffer.cursor);
        QCOMPARE(buffer.Text(), xml.left(size - 1));
    }
}

void TestXmlWriter::escapedValuesParseBack_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << QString("Kiosk 7");
    QTest::newRow("ampersand") << QString("Fish & Chips");
    QTest::newRow("angle brackets") << QString("<script>");
    QTest::newRow("quotes") << QString("say \"hi\" and 'bye'");
    QTest::newRow("entity text stays literal") << QString("&amp; &lt;");
    // Unescaped, this would end the attribute and start a second element, which the check of the
    // names would show.
    QTest::newRow("attribute breakout") << QString("\"/><evil value=\"1");
    QTest::newRow("only specials") << QString("&<>\"");
}

// Whatever the value holds, the reply parses and every value attribute reads back unchanged.
void TestXmlWriter::escapedValuesParseBack()
{
    QFETCH(QString, value);
    const QByteArray text = value.toLatin1();

    char xml[512];
    TTextCursor cursor;
    BuilderInit(cursor, xml, sizeof xml);
    XmlOpenTag(cursor, "config");
    XmlOpenValueTag(cursor, "item", text.constData());
    XmlValueElement(cursor, "Name", text.constData());
    XmlCloseTag(cursor, "item");
    XmlCloseTag(cursor, "config");

    const TParsed parsed = Parse(QByteArray(xml));
    QVERIFY(parsed.wellFormed);
    QCOMPARE(parsed.names, QStringList({"config", "item", "Name"}));
    // The leading empty string belongs to config, which carries no value attribute.
    QCOMPARE(parsed.values, QStringList({"", value, value}));
}

void TestXmlWriter::wholeReplyParses()
{
    char xml[400];
    TTextCursor cursor;
    BuilderInit(cursor, xml, sizeof xml);
    XmlOpenTag(cursor, "status");
    XmlBoolElement(cursor, "success", true);
    XmlValueElement(cursor, "Serial", "00012345");
    XmlIntElement(cursor, "Temperature", -40);
    XmlHex32Element(cursor, "Flags", 0x8000000F);
    XmlFloatElement(cursor, "Reading", 0.125f);
    XmlOnOffElement(cursor, "Heater", false);
    // Unlike the elements just above, item and block stay open until a matching close tag; without
    // it the text would not parse.
    XmlOpenValueTagInt(cursor, "item", 48);
    XmlCloseTag(cursor, "item");
    XmlOpenValueTagHex32(cursor, "block", 0x1000);
    XmlCloseTag(cursor, "block");
    XmlCloseTag(cursor, "status");

    const TParsed parsed = Parse(QByteArray(xml));
    QVERIFY(parsed.wellFormed);
    QCOMPARE(parsed.names, QStringList({"status", "success", "Serial", "Temperature", "Flags",
                                        "Reading", "Heater", "item", "block"}));
    QCOMPARE(parsed.values, QStringList({"", "1", "00012345", "-40", "8000000F", "0.12500000",
                                         "Off", "48", "00001000"}));
}

QTEST_APPLESS_MAIN(TestXmlWriter)
#include "tst_xmlwriter.moc"
