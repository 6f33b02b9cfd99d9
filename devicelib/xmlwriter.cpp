/*
 * Builds XML elements at the cursor through the text builder. AppendValueStart writes everything
 * up to the opening quote of the value, one builder call adds the value, and one of the two end
 * constants closes the quote and the tag, so the three steps must stay in that order. Text values
 * pass through AppendEscaped; the number and switch formats produce no character that needs an
 * entity. An element opened with kOpenTagEnd stays open until the caller writes its closing tag.
 */
#include "devicelib/xmlwriter.h"

#include "devicelib/textbuffer.h"
#include "devicelib/textformat.h"

namespace {

// Ends an element that will hold children, while kElementEnd ends one without any. Both begin with
// the quote that AppendValueStart left open.
const char kOpenTagEnd[] = "\">";
const char kElementEnd[] = "\"/>";

// A null text adds nothing, so the attribute comes out empty. Entities go straight to the output
// and are not scanned again, so their own ampersands stay single: a&b grows from 3 characters to
// 7. An apostrophe passes unchanged because double quotes delimit the attribute.
void AppendEscaped(TTextCursor &cursor, const char *text)
{
    if (text == nullptr)
        return;
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case '&':
            BuilderAppendText(cursor, "&amp;");
            break;
        case '<':
            BuilderAppendText(cursor, "&lt;");
            break;
        case '>':
            BuilderAppendText(cursor, "&gt;");
            break;
        case '"':
            BuilderAppendText(cursor, "&quot;");
            break;
        default:
            BuilderAppendCharTerminated(cursor, *text);
            break;
        }
    }
}

// "\r\n<name value=\"", up to the value.
void AppendValueStart(TTextCursor &cursor, const char *name)
{
    BuilderAppendText(cursor, "\r\n<");
    BuilderAppendText(cursor, name);
    BuilderAppendText(cursor, " value=\"");
}

} // namespace

void XmlOpenTag(TTextCursor &cursor, const char *name)
{
    BuilderAppendText(cursor, "\r\n<");
    BuilderAppendText(cursor, name);
    BuilderAppendText(cursor, ">");
}

void XmlCloseTag(TTextCursor &cursor, const char *name)
{
    BuilderAppendText(cursor, "</");
    BuilderAppendText(cursor, name);
    BuilderAppendText(cursor, ">");
}

void XmlOpenValueTag(TTextCursor &cursor, const char *name, const char *value)
{
    AppendValueStart(cursor, name);
    AppendEscaped(cursor, value);
    BuilderAppendText(cursor, kOpenTagEnd);
}

void XmlOpenValueTagInt(TTextCursor &cursor, const char *name, int32_t value)
{
    AppendValueStart(cursor, name);
    BuilderAppendSigned(cursor, value);
    BuilderAppendText(cursor, kOpenTagEnd);
}

void XmlOpenValueTagHex32(TTextCursor &cursor, const char *name, uint32_t value)
{
    AppendValueStart(cursor, name);
    BuilderAppendHex32(cursor, value);
    BuilderAppendText(cursor, kOpenTagEnd);
}

void XmlValueElement(TTextCursor &cursor, const char *name, const char *value)
{
    AppendValueStart(cursor, name);
    AppendEscaped(cursor, value);
    BuilderAppendText(cursor, kElementEnd);
}

void XmlIntElement(TTextCursor &cursor, const char *name, int32_t value)
{
    AppendValueStart(cursor, name);
    BuilderAppendSigned(cursor, value);
    BuilderAppendText(cursor, kElementEnd);
}

void XmlHex32Element(TTextCursor &cursor, const char *name, uint32_t value)
{
    AppendValueStart(cursor, name);
    BuilderAppendHex32(cursor, value);
    BuilderAppendText(cursor, kElementEnd);
}

void XmlFloatElement(TTextCursor &cursor, const char *name, float value)
{
    AppendValueStart(cursor, name);
    // Eight decimals are fixed, so 0.5 is written as 0.50000000.
    BuilderAppendFloat(cursor, value, 8);
    BuilderAppendText(cursor, kElementEnd);
}

void XmlOnOffElement(TTextCursor &cursor, const char *name, bool value)
{
    AppendValueStart(cursor, name);
    BuilderAppendOnOff(cursor, value);
    BuilderAppendText(cursor, kElementEnd);
}

void XmlBoolElement(TTextCursor &cursor, const char *name, bool value)
{
    AppendValueStart(cursor, name);
    BuilderAppendBoolDigit(cursor, value);
    BuilderAppendText(cursor, kElementEnd);
}
