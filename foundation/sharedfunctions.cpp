/*
 * Gathers stateless helpers that turn a kiosk's raw values into text and back, check what users
 * type, decode images and build paths and page links. Unreadable input is answered with false, an
 * empty list, an empty string or a null image rather than an exception. The image functions share
 * DecodeReduced and a flag kept per thread, which has to be cleared before a decode and read after
 * it. The flag lists share one template that works from tables indexed by bit number.
 */
#include "foundation/sharedfunctions.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Base of the project's public pages.
const char ProjectWebBase[] = "https://kestrova.example";

// The position is the bit number, so the order must not change: "ERROR_CONFIGREAD" is entry 4 and
// names flag 0x10. Bits 60 to 63 have no entry.
const char *const ErrorFlagTable[60] = {
    "ERROR_INPUTS_INIT", "ERROR_DISPLAYINIT", "ERROR_OS_INIT",     "ERROR_CONFIGWRITE",
    "ERROR_CONFIGREAD",  "ERROR_RTC_INIT",    "ERROR_RTC_RESET",   "ERROR_TASK_CREATE",
    "ERROR_CONFIGACCES", "ERROR_CONFIG_INIT", "ERROR_SERIAL_INIT", "ERROR_CAMERA_IF",
    "ERROR_SS_INIT",     "ERROR_SS_TIMEOUT",  "ERROR_SS_ACCESS",   "ERROR_SS_PORT",
    "ERROR_PROC_INIT",   "ERROR_PROC_ACCESS", "ERROR_ADC_INIT",    "ERROR_ADC_ACCESS",
    "ERROR_ADC_TIMEOUT", "ERROR_I2C_INIT",    "ERROR_I2C_ACCESS",  "ERROR_I2C_RW",
    "ERROR_FC_TIMEOUT",  "ERROR_SPARE_2",     "ERROR_CAL_FAILED",  "ERROR_CAL_PERIOD",
    "ERROR_LIQ_DETECT",  "ERROR_LIQ_RECOVER", "ERROR_LOG_INIT",    "ERROR_LOG_ACCESS",
    "ERROR_LOG_POINTER", "ERROR_VBAT_RESET",  "ERROR_MSG_RESET",   "ERROR_ALTITUDE",
    "ERROR_SS_SETFAIL",  "ERROR_SS_GETFAIL",  "ERROR_PURGE",       "ERROR_USER_BLOW",
    "ERROR_BAD_SERIAL",  "ERROR_SS_RESET",    "ERROR_PRINT_REPLY", "ERROR_SD_INIT",
    "ERROR_SD_LOGFILE",  "ERROR_HTTP_SERVER", "ERROR_EMAIL",       "ERROR_EMAIL_ACCESS",
    "ERROR_EMAIL_FAIL",  "ERROR_SPARE_3",     "ERROR_SPARE_4",     "ERROR_COIN_ALARM",
    "ERROR_LOW_RAM",     "ERROR_TASK_STACK",  "ERROR_CAMERA",      "ERROR_MAC_ADDRESS",
    "ERROR_ETHERNET",    "ERROR_FIRMWARE",    "ERROR_OLD_IMAGES",  "ERROR_PRESS_BASE",
};

// Indexed by bit number too: "Errors Set" is entry 5 and stands for 0x20.
const char *const StatusFlagTable[18] = {
    "Battery Flat",           "Annual Service Due",  "Server Connected",
    "Printer Error",          "Process Task Error",  "Errors Set",
    "Waiting for Auto Recal", "Waiting For Restart", "Log Temperature Range",
    "Clearing Internal Log",  "Sending Email",       "Camera Connected",
    "Initialising Ethernet",  "SD Card Inserted",    "Ethernet Active",
    "Syncing Log to SD",      "Clearing Images",     "Factory Logged In",
};

// Set by the message handler of the thread that decodes an image and read
// by the same thread, so decodes in other threads cannot disturb it.
thread_local bool corruptJpeg = false;

bool ReadVersion(const QString &text, double &number)
{
    QString dotted = text;
    dotted.replace(QLatin1Char('D'), QLatin1Char('.')).replace(QLatin1Char('d'), QLatin1Char('.'));
    bool ok = false;
    number = dotted.toDouble(&ok); // C locale: a point, no group separators
    return ok && std::isfinite(number);
}

// Count is deduced from the array, so a table that grows needs no other change here. Names come
// out from the lowest bit up.
template <int Count>
QStringList FlagNames(quint64 flags, const char *const (&table)[Count])
{
    QStringList names;
    for (int bit = 0; bit < 64; ++bit) {
        const quint64 mask = quint64(1) << bit;
        if (!(flags & mask))
            continue;
        // The range test has to come first, or a high bit would read past the table. A bit without
        // a name is shown as its own mask in 16 hex digits: status bit 20 gives
        // "0000000000100000".
        if (bit < Count && table[bit][0] != '\0')
            names.append(QString::fromLatin1(table[bit]));
        else
            names.append(QStringLiteral("%1").arg(mask, 16, 16, QLatin1Char('0')));
    }
    return names;
}

} // namespace

bool VersionAtLeastNumber(const QString &version, double minimum)
{
    double number = 0.0;
    return ReadVersion(version, number) && number >= minimum;
}

bool VersionAtLeast(const QString &version, const QString &minimum)
{
    double number = 0.0;
    double least = 0.0;
    // False also when either text is unreadable, so it does not prove that the version is older.
    return ReadVersion(version, number) && ReadVersion(minimum, least) && number >= least;
}

bool IsValidSerialNumber(const QString &text)
{
    // Digits only: a sign or a blank that a number reader accepts never matches a kiosk's
    // serial, nor does a digit of another script.
    return text.size() == 8 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
           });
}

QStringList ErrorFlagNames(quint64 flags)
{
    return FlagNames(flags, ErrorFlagTable);
}

QStringList ErrorFlagNamesFromHex(const QString &text)
{
    bool ok = false;
    // Text that is not hexadecimal gives an empty list, the same as a value of 0. "20" is read as
    // 0x20, bit 5, and gives "ERROR_RTC_INIT".
    const quint64 flags = text.toULongLong(&ok, 16);
    return ok ? ErrorFlagNames(flags) : QStringList();
}

QStringList StatusFlagNames(quint64 flags)
{
    return FlagNames(flags, StatusFlagTable);
}

// The items do not follow the relay numbers, so they cannot be computed. Any number outside 1 to
// 4, 0 included, gives 53.
int RelayIndexToConfigItem(int relay)
{
    switch (relay) {
    case 1:
        return 52;
    case 2:
        return 11;
    case 3:
        return 12;
    case 4:
        return 13;
    default:
        return 53;
    }
}

QString FormatDeviceDate(const TDeviceDate &date)
{
    // The Gregorian calendar decides here: 29/02/2100 is no date.
    const QDate calendarDate(date.year, date.month, date.day);
    if (!calendarDate.isValid())
        return QStringLiteral("00/00/00");
    return calendarDate.toString(QStringLiteral("dd/MM/yy"));
}

QString NormaliseLogDate(const QString &text)
{
    // Qt would read a two-digit year as 19yy, which loses 29/02/00; the
    // kiosk means 20yy, so the century goes in before reading.
    QDate date;
    const int lastSlash = text.lastIndexOf(QLatin1Char('/'));
    // Exactly two characters after the last slash count as a short year: "29/02/00" is read as
    // "29/02/2000" and returned as "2000-02-29".
    if (lastSlash >= 0 && text.size() - lastSlash - 1 == 2) {
        const QString withCentury
            = text.left(lastSlash + 1) + QLatin1String("20") + text.mid(lastSlash + 1);
        date = QDate::fromString(withCentury, QStringLiteral("d/MM/yyyy"));
    }
    // Text without a short year, or whose short form is no date, gets a second chance as an ISO
    // date; failing that, the result is empty.
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString NormaliseLogTime(const QString &text)
{
    const QTime time = QTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

TDeviceDate PackDate(const QDate &date)
{
    TDeviceDate packed;
    // An invalid QDate has 0 for year, month and day, so it packs to zeros, which FormatDeviceDate
    // shows as "00/00/00".
    packed.year = static_cast<uint16_t>(date.year());
    packed.month = static_cast<uint8_t>(date.month());
    packed.day = static_cast<uint8_t>(date.day());
    return packed;
}

TDeviceTime PackTime(const QTime &time)
{
    TDeviceTime packed;
    // The time must be valid: an invalid QTime answers -1 for each part, which the cast turns into
    // 255. Milliseconds have no field and are dropped.
    packed.hour = static_cast<uint8_t>(time.hour());
    packed.minute = static_cast<uint8_t>(time.minute());
    packed.second = static_cast<uint8_t>(time.second());
    return packed;
}

TDeviceDateTime ToDeviceDateTime(const QDateTime &dateTime)
{
    TDeviceDateTime packed;
    // Date and time are taken as the QDateTime states them, with no change of time zone.
    packed.date = PackDate(dateTime.date());
    packed.time = PackTime(dateTime.time());
    return packed;
}

bool IsValidEmailAddress(const QString &text)
{
    static const QRegularExpression address(QRegularExpression::anchoredPattern(
        QStringLiteral("\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}\\b")));
    return !text.isEmpty() && address.match(text).hasMatch();
}

void SetCorruptJpegFlag()
{
    corruptJpeg = true;
}

namespace {

// Decodes the image at a JPEG scale of 1/1 to 1/8 whose height is at least minHeight (the
// smallest for 0); other formats decode at full size. A null image for bytes that do not decode,
// decode with a corrupt-data warning or declare more than kMaxImagePixels. A reduced JPEG decode
// still reads every coefficient, so it finds the same faults as a full one.
QImage DecodeReduced(const QByteArray &bytes, int minHeight)
{
    // A mark left by an earlier decode on this thread would otherwise reject a good image.
    corruptJpeg = false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    // The decoder allocates what the header declares: a small file can ask for gigabytes.
    const QSize size = reader.size();
    // Widened to 64 bits before multiplying, as the product of two large sides overflows int. An
    // image whose size the reader cannot tell goes on to a full decode.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels)
        return QImage();
    if (size.isValid() && !size.isEmpty() && reader.format() == "jpeg") {
        int denominator = 8;
        // Halves the reduction until the height, rounded up, suffices. For 1080 lines and a
        // minimum of 300, 1/8 gives 135, 1/4 gives 270 and 1/2 gives 540, so 1/2 is used. An image
        // lower than the minimum ends at full size.
        while (denominator > 1 && (size.height() + denominator - 1) / denominator < minHeight)
            denominator /= 2;
        if (denominator > 1)
            reader.setScaledSize(QSize((size.width() + denominator - 1) / denominator,
                                       (size.height() + denominator - 1) / denominator));
    }
    QImage image;
    // The read must run before the flag is looked at, since a decoder may report success and yet
    // have warned of corrupt data.
    if (!reader.read(&image) || corruptJpeg)
        return QImage();
    return image;
}

} // namespace

bool IsImageDataValid(const QByteArray &bytes)
{
    // With a minimum of 0 a JPEG is decoded at 1/8, the least work that still tests all its data.
    return !DecodeReduced(bytes, 0).isNull();
}

bool IsImageHeaderValid(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    // Reads the size without decoding pixels, so damaged image data can still pass. Unlike
    // DecodeReduced, this refuses an image whose size is not known.
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty()
           && qint64(size.width()) * size.height() <= kMaxImagePixels;
}

QImage DecodeImageToHeight(const QByteArray &bytes, int height)
{
    const QImage image = DecodeReduced(bytes, height);
    if (image.isNull() || image.height() == height)
        return image;
    // Brings the decoded image to the exact height and keeps its proportions: a 1080-line JPEG
    // wanted at 300 arrives here with 540 lines. A lower image is enlarged.
    return image.scaledToHeight(height, Qt::SmoothTransformation);
}

void DebugPrintf(const char *format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 2047 characters and still ends in a null.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted again.
    qDebug("%s", text);
}

QStringList ListSettingsKeys(QSettings &settings)
{
    QStringList lines;
    for (const QString &key : settings.allKeys()) {
        QVariant value = settings.value(key);
        // convert changes the variant in place, so it works on a copy of the setting; a value with
        // no text form is listed as "...".
        const QString text
            = value.convert(QMetaType::QString) ? value.toString() : QStringLiteral("...");
        lines.append(key + QLatin1String(": ") + text);
    }
    return lines;
}

QString SplitPath(const QString &path)
{
    // Either kind of slash counts, whichever comes last. With neither, the index is -1 and the
    // whole text is returned; a path ending in a slash gives an empty name.
    const int separator
        = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(separator + 1);
}

QString JoinPath(const QString &folder, const QString &path)
{
    // Only the last part of the path is kept: "out" and "logs/a.txt" give "out/a.txt".
    return folder + QLatin1Char('/') + SplitPath(path);
}

QString ProjectWebAddress()
{
    // The base ends without a slash because the page links below add parts that begin with one.
    return QString::fromLatin1(ProjectWebBase);
}

QString FirmwarePageLink()
{
    return ProjectWebAddress() + QLatin1String("/firmware");
}

QString DocumentationPageLink()
{
    return ProjectWebAddress() + QLatin1String("/documentation");
}

QString ServerPageLink()
{
    return ProjectWebAddress() + QLatin1String("/server");
}

QString UtilityPageLink()
{
    return ProjectWebAddress() + QLatin1String("/utility");
}
