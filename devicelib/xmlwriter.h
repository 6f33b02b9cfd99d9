#pragma once

#include <cstdint>

#include "devicelib/textcursor.h"

// The flat XML elements in which the kiosk answers its CGI requests: one element per value, the
// value in a "value" attribute. Every element but the closing tag starts on a new line (CR LF).
// Names are the program's own and are written as they are; value texts have &, <, > and "
// written as entities, so that the output is always well-formed. Output is appended at cur and
// cut at the buffer's end like every builder routine.

// "\r\n<name>" and "</name>".
void XmlOpenTag(TTextCursor &cursor, const char *name);
void XmlCloseTag(TTextCursor &cursor, const char *name);

// "\r\n<name value=\"value\">", the value as text, in decimal or as 8 hexadecimal digits.
void XmlOpenValueTag(TTextCursor &cursor, const char *name, const char *value);
void XmlOpenValueTagInt(TTextCursor &cursor, const char *name, int32_t value);
void XmlOpenValueTagHex32(TTextCursor &cursor, const char *name, uint32_t value);

// "\r\n<name value=\"value\"/>", the value as text, in decimal, as 8 hexadecimal digits, with 8
// decimals, "On"/"Off" or "1"/"0".
void XmlValueElement(TTextCursor &cursor, const char *name, const char *value);
void XmlIntElement(TTextCursor &cursor, const char *name, int32_t value);
void XmlHex32Element(TTextCursor &cursor, const char *name, uint32_t value);
void XmlFloatElement(TTextCursor &cursor, const char *name, float value);
void XmlOnOffElement(TTextCursor &cursor, const char *name, bool value);
void XmlBoolElement(TTextCursor &cursor, const char *name, bool value);
