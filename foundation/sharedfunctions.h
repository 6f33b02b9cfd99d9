#ifndef KESTROVA_FOUNDATION_SHAREDFUNCTIONS_H
#define KESTROVA_FOUNDATION_SHAREDFUNCTIONS_H

#include "devicelib/calendar.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

class QImage;
class QSettings;

// Kiosk firmware versions ("1.0805", "1D1000": a 'D' or 'd' stands for the
// point) compared as numbers; equal counts as at least. A text that does not
// read as a number is never at least anything.
bool VersionAtLeastNumber(const QString &version, double minimum);
bool VersionAtLeast(const QString &version, const QString &minimum);

// A kiosk serial: exactly 8 characters, each a digit 0-9.
bool IsValidSerialNumber(const QString &text);

// Names of the set bits of the kiosk's error and status words, in bit order;
// a set bit without a name gives its value as 16 hexadecimal digits.
QStringList ErrorFlagNames(quint64 flags);
QStringList ErrorFlagNamesFromHex(const QString &text);
QStringList StatusFlagNames(quint64 flags);

// The configuration item that drives a relay (1 to 4); 53 for any other number.
int RelayIndexToConfigItem(int relay);

// "dd/MM/yy" of a real calendar date, "00/00/00" otherwise.
QString FormatDeviceDate(const TDeviceDate &date);
// A log date ("d/MM/yy", a two-digit year being 20yy, or ISO) as ISO
// "yyyy-MM-dd"; empty when it reads as neither.
QString NormaliseLogDate(const QString &text);
// An ISO time as "HH:mm:ss"; empty when it does not read.
QString NormaliseLogTime(const QString &text);

TDeviceDate PackDate(const QDate &date);
TDeviceTime PackTime(const QTime &time);
// The date-time's fields as they stand; milliseconds are dropped.
TDeviceDateTime ToDeviceDateTime(const QDateTime &dateTime);

bool IsValidEmailAddress(const QString &text);

// Marks the image being decoded in this thread as corrupt; the log message
// handler calls it for a "Corrupt JPEG data" warning of the image reader.
void SetCorruptJpegFlag();
// Images whose header declares more pixels than this are refused before decoding.
constexpr qint64 kMaxImagePixels = 25000000;
// Whether the bytes decode as an image without a corrupt-data warning.
bool IsImageDataValid(const QByteArray &bytes);
// Whether the bytes start with the header of an image of a size that would be decoded; cheap,
// but says nothing of the data after the header.
bool IsImageHeaderValid(const QByteArray &bytes);
// The image scaled smoothly to the height, decoded no larger than that needs; a null image
// where IsImageDataValid would fail.
QImage DecodeImageToHeight(const QByteArray &bytes, int height);

// printf-style text of at most 2047 bytes, logged as one debug message.
void DebugPrintf(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// "key: value" for every key of the store; "..." for a value without a text form.
QStringList ListSettingsKeys(QSettings &settings);

// The text after the last '/' or '\'.
QString SplitPath(const QString &path);
// The folder, "/" and the last part of the path.
QString JoinPath(const QString &folder, const QString &path);

QString ProjectWebAddress();
QString FirmwarePageLink();
QString DocumentationPageLink();
QString ServerPageLink();
QString UtilityPageLink();

#endif
