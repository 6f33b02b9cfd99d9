/*
 * Tests a set of small shared helpers: version, serial number and email checks, flag names, date
 * and time formats, image checks, debug output, settings listing, and path and link building. Most
 * tests take their rows from the matching _data slot, so a new case usually needs a row and no new
 * code. init() installs CapturingHandler before each row and cleanup() puts the former handler
 * back. In between, Qt's messages land in capturedMessages, except JPEG corruption warnings, which
 * set the shared corrupt flag and raise corruptWarnings. The image tests depend on that route from
 * decoder to handler to flag.
 */
#include "foundation/sharedfunctions.h"

#include <QtTest>

namespace {

struct TCapturedMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

// Emptied by init(), so a test can index its messages from 0.
QList<TCapturedMessage> capturedMessages;
// Runs on for the whole program and is not reset by init(). Compare it with a value taken
// beforehand, not with zero.
int corruptWarnings = 0;

// Does what the program's log handler does with image warnings.
void CapturingHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Corruption warnings return early and stay out of capturedMessages, so the message counts a
    // test compares are not disturbed by image decoding.
    if (text.contains(QLatin1String("Corrupt JPEG data"))) {
        SetCorruptJpegFlag();
        ++corruptWarnings;
        return;
    }
    // The context is valid for the length of the call, so the category is copied into a QString
    // before it is kept.
    capturedMessages.append({type, QString::fromLatin1(context.category), text});
}

// Encodes a 64 by 48 pattern in the named format. Red reaches 252 and green 235; blue can reach
// 504, and qRgb keeps its low eight bits, so 504 is stored as 248. The varied pixels give the JPEG
// scan real content to cut into, which a plain fill would not.
QByteArray EncodedImage(const char *format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 8));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init() and cleanup() around each
// data row and not just around each function.
class tst_SharedFunctions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void comparesFirmwareVersions_data();
    void comparesFirmwareVersions();
    void checksSerialNumbers_data();
    void checksSerialNumbers();
    void namesFlagBits_data();
    void namesFlagBits();
    void mapsRelaysToConfigItems_data();
    void mapsRelaysToConfigItems();
    void formatsDeviceDates_data();
    void formatsDeviceDates();
    void normalisesLogDates_data();
    void normalisesLogDates();
    void normalisesLogTimes_data();
    void normalisesLogTimes();
    void packsQtDatesAndTimes();
    void checksEmailAddresses_data();
    void checksEmailAddresses();
    void imageCheckHonoursCorruptJpegWarning();
    void imageCheckAgreesWithFullDecode_data();
    void imageCheckAgreesWithFullDecode();
    void debugPrintfLogsOneBoundedMessage();
    void listsSettingsKeysWithValues();
    void splitsAndJoinsPaths_data();
    void splitsAndJoinsPaths();
    void pageLinksShareTheProjectAddress();

private:
    // Set by init() and handed back by cleanup(). Without that, CapturingHandler would stay
    // installed after the test and go on swallowing messages.
    QtMessageHandler previousHandler = nullptr;
};

void tst_SharedFunctions::init()
{
    capturedMessages.clear();
    previousHandler = qInstallMessageHandler(CapturingHandler);
}

void tst_SharedFunctions::cleanup()
{
    qInstallMessageHandler(previousHandler);
}

// Versions compare as numbers, with D or d accepted for the decimal point. Text that does not read
// as a number on either side gives false, whatever the other side holds.
void tst_SharedFunctions::comparesFirmwareVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<bool>("atLeast");

    QTest::newRow("below") << "1.0805"
                           << "1.1000" << false;
    QTest::newRow("equal") << "1.1000"
                           << "1.1000" << true;
    // Compared as text, "1.1" would sort below "1.1000"; as numbers they are equal.
    QTest::newRow("equal with fewer digits") << "1.1"
                                             << "1.1000" << true;
    QTest::newRow("D for the point") << "1D1000"
                                     << "1.1000" << true;
    QTest::newRow("d for the point, above") << "1d1001"
                                            << "1.1000" << true;
    QTest::newRow("D in the minimum") << "1.0805"
                                      << "1D0900" << false;
    QTest::newRow("surrounding white space") << " 1.2000 "
                                             << "1.1000" << true;
    QTest::newRow("version not a number") << "v1.2"
                                          << "1.1000" << false;
    // A minimum of 0 shows that unreadable text is refused and not taken as zero, since 0 is at
    // least 0.
    QTest::newRow("empty version") << ""
                                   << "0" << false;
    QTest::newRow("group separator") << "1,1000"
                                     << "0" << false;
    QTest::newRow("minimum not a number") << "1.2000"
                                          << "new" << false;
    QTest::newRow("infinity is no version") << "inf"
                                            << "1.1000" << false;
}

void tst_SharedFunctions::comparesFirmwareVersions()
{
    QFETCH(QString, version);
    QFETCH(QString, minimum);
    QFETCH(bool, atLeast);

    QCOMPARE(VersionAtLeast(version, minimum), atLeast);
    // The same row also drives the numeric overload. "1D0900" becomes 1.09 here, while the minimum
    // "new" does not read and leaves that overload unchecked for the row.
    bool minimumReads = false;
    const double least
        = QString(minimum).replace(QLatin1Char('D'), QLatin1Char('.')).toDouble(&minimumReads);
    if (minimumReads)
        QCOMPARE(VersionAtLeastNumber(version, least), atLeast);
}

// A valid serial number is exactly eight ASCII digits. Leading zeros count towards the eight, so
// the text must not pass through a number and back: "00001234" would shrink to "1234".
void tst_SharedFunctions::checksSerialNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("eight digits") << "12345678" << true;
    QTest::newRow("leading zeros") << "00001234" << true;
    QTest::newRow("seven digits") << "1234567" << false;
    QTest::newRow("nine digits") << "123456789" << false;
    QTest::newRow("letter among eight") << "1234A678" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("beyond 32 bits") << "99999999" << true;
    // Eight characters that a number reader takes, but no kiosk has.
    QTest::newRow("minus sign") << "-1234567" << false;
    QTest::newRow("plus sign") << "+1234567" << false;
    QTest::newRow("leading blank") << " 1234567" << false;
    QTest::newRow("trailing blank") << "1234567 " << false;
    QTest::newRow("inner blank") << "1234 567" << false;
    // Unicode classes these characters as decimal digits, so a test with QChar::isDigit would
    // accept all eight. The same holds for the fullwidth digits below.
    QTest::newRow("arabic-indic digits")
        << QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668") << false;
    QTest::newRow("fullwidth digits")
        << QString::fromUtf8("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18") << false;
}

void tst_SharedFunctions::checksSerialNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidSerialNumber(text), valid);
}

// The status column picks the table: true for StatusFlagNames, false for ErrorFlagNames. The same
// bit has a different name in each, as bit 0 shows.
void tst_SharedFunctions::namesFlagBits_data()
{
    QTest::addColumn<bool>("status");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QStringList>("names");

    // A 64-bit one, because shifting a plain int by 59 or 63 places would be undefined.
    const quint64 one = 1;
    QTest::newRow("error none") << false << quint64(0) << QStringList();
    QTest::newRow("error first and last named")
        << false << ((one << 59) | 1) << QStringList{"ERROR_INPUTS_INIT", "ERROR_PRESS_BASE"};
    QTest::newRow("error spare bit keeps its name")
        << false << (one << 25) << QStringList{"ERROR_SPARE_2"};
    // A bit without a name is listed as its own mask in sixteen hexadecimal digits, so it still
    // shows up in the list. Bit 60 gives a 1 and fifteen zeros.
    QTest::newRow("error unnamed bit 60")
        << false << (one << 60) << QStringList{"1000000000000000"};
    QTest::newRow("error unnamed bit 63")
        << false << (one << 63) << QStringList{"8000000000000000"};
    // Names come out from the lowest bit to the highest: bit 3, bit 5, then bit 63, though the
    // mask is put together the other way round.
    QTest::newRow("error bit order")
        << false << ((one << 63) | (one << 5) | (one << 3))
        << QStringList{"ERROR_CONFIGWRITE", "ERROR_RTC_INIT", "8000000000000000"};
    QTest::newRow("status first and last named")
        << true << ((one << 17) | 1) << QStringList{"Battery Flat", "Factory Logged In"};
    // The mask is padded to full width: bit 18 is 40000 in hexadecimal and gets eleven zeros in
    // front.
    QTest::newRow("status unnamed bit 18")
        << true << (one << 18) << QStringList{"0000000000040000"};
    QTest::newRow("status middle") << true << (one << 6) << QStringList{"Waiting for Auto Recal"};
}

void tst_SharedFunctions::namesFlagBits()
{
    QFETCH(bool, status);
    QFETCH(quint64, flags);
    QFETCH(QStringList, names);

    QCOMPARE(status ? StatusFlagNames(flags) : ErrorFlagNames(flags), names);
    // The hexadecimal reader is checked for error flags alone. Its input has no padding or prefix:
    // bit 25 arrives as "2000000" and no flags as "0", which must give an empty list.
    if (!status) {
        QCOMPARE(ErrorFlagNamesFromHex(QString::number(flags, 16)), names);
        QCOMPARE(ErrorFlagNamesFromHex(QString::number(flags, 16).toUpper()), names);
    }
}

// Relays 2 to 4 map to the run 11 to 13, but relay 1 maps to 52, so no single offset fits all
// four. Numbers outside 1 to 4, negative ones included, give 53.
void tst_SharedFunctions::mapsRelaysToConfigItems_data()
{
    QTest::addColumn<int>("relay");
    QTest::addColumn<int>("item");
    QTest::newRow("relay 1") << 1 << 52;
    QTest::newRow("relay 2") << 2 << 11;
    QTest::newRow("relay 3") << 3 << 12;
    QTest::newRow("relay 4") << 4 << 13;
    QTest::newRow("relay 0") << 0 << 53;
    QTest::newRow("relay 5") << 5 << 53;
    QTest::newRow("relay -1") << -1 << 53;
}

void tst_SharedFunctions::mapsRelaysToConfigItems()
{
    QFETCH(int, relay);
    QFETCH(int, item);
    QCOMPARE(RelayIndexToConfigItem(relay), item);
}

// Dates print as day, month and two-digit year. One that is not in the calendar prints as zeros
// throughout: 2100 divides by 100 but not by 400, so it has no 29 February, while 2000 does.
void tst_SharedFunctions::formatsDeviceDates_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("leap day 2024") << 2024 << 2 << 29 << "29/02/24";
    QTest::newRow("30 February") << 2024 << 2 << 30 << "00/00/00";
    QTest::newRow("no leap day in 2100") << 2100 << 2 << 29 << "00/00/00";
    QTest::newRow("leap day 2000") << 2000 << 2 << 29 << "29/02/00";
    QTest::newRow("month 13") << 2024 << 13 << 1 << "00/00/00";
    QTest::newRow("day 0") << 2024 << 1 << 0 << "00/00/00";
    QTest::newRow("single digits padded") << 2009 << 7 << 4 << "04/07/09";
}

void tst_SharedFunctions::formatsDeviceDates()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, text);
    // The fields are narrower than the int columns. Rows must stay within 0 to 255 for month and
    // day and 0 to 65535 for year, or the casts would wrap them into other values.
    TDeviceDate date;
    date.year = uint16_t(year);
    date.month = uint8_t(month);
    date.day = uint8_t(day);
    QCOMPARE(FormatDeviceDate(date), text);
}

// Accepts the kiosk's day/month/year form or an ISO date and gives ISO. Anything else gives an
// empty string. The day may have one digit, but the month needs two and the year of the kiosk form
// exactly two.
void tst_SharedFunctions::normalisesLogDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("iso");
    QTest::newRow("kiosk date, one-digit day") << "5/03/24"
                                               << "2024-03-05";
    QTest::newRow("kiosk date, two-digit day") << "25/12/23"
                                               << "2023-12-25";
    // Two-digit years belong to the 2000s. Taken as 1900, which was no leap year, this date would
    // be refused.
    QTest::newRow("leap day of 2000 kept") << "29/02/00"
                                           << "2000-02-29";
    QTest::newRow("two-digit year 99 is 2099") << "31/12/99"
                                               << "2099-12-31";
    QTest::newRow("no leap day in 2001") << "29/02/01"
                                         << "";
    QTest::newRow("ISO comes back unchanged") << "2024-03-05"
                                              << "2024-03-05";
    QTest::newRow("four-digit year") << "05/03/2024"
                                     << "";
    QTest::newRow("one-digit month") << "5/3/24"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("text") << "yesterday"
                          << "";
}

void tst_SharedFunctions::normalisesLogDates()
{
    QFETCH(QString, text);
    QFETCH(QString, iso);
    QCOMPARE(NormaliseLogDate(text), iso);
}

// Hours need two digits. Missing seconds become 00, a fraction is cut off, and a time outside the
// day gives an empty string.
void tst_SharedFunctions::normalisesLogTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("iso");
    QTest::newRow("full time") << "07:05:03"
                               << "07:05:03";
    QTest::newRow("without seconds") << "12:30"
                                     << "12:30:00";
    QTest::newRow("milliseconds dropped") << "12:30:45.5"
                                          << "12:30:45";
    QTest::newRow("hour 24") << "24:00:01"
                             << "";
    QTest::newRow("one-digit hour") << "7:05:03"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SharedFunctions::normalisesLogTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, iso);
    QCOMPARE(NormaliseLogTime(text), iso);
}

void tst_SharedFunctions::packsQtDatesAndTimes()
{
    // The latest millisecond of its second: rounding would carry 58:59.999 over to 59:00 and
    // change the minute as well.
    const QDateTime dateTime(QDate(2024, 2, 29), QTime(23, 58, 59, 999), Qt::UTC);
    const TDeviceDateTime packed = ToDeviceDateTime(dateTime);
    // The fields are small integers, and QCOMPARE wants the same type on both sides, hence the
    // casts to int.
    QCOMPARE(int(packed.date.year), 2024);
    QCOMPARE(int(packed.date.month), 2);
    QCOMPARE(int(packed.date.day), 29);
    QCOMPARE(int(packed.time.hour), 23);
    QCOMPARE(int(packed.time.minute), 58);
    QCOMPARE(int(packed.time.second), 59); // milliseconds dropped, not rounded
    QVERIFY(IsValidDateTime(packed));

    const TDeviceDate date = PackDate(QDate(1970, 1, 1));
    QCOMPARE(int(date.year), 1970);
    const TDeviceTime time = PackTime(QTime(0, 0, 1));
    QCOMPARE(int(time.second), 1);
}

// The whole text must be one address, so a second address or a trailing semicolon spoils it. A
// five-letter top level is refused, while "au", "com" and "org" pass.
void tst_SharedFunctions::checksEmailAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "tech@example.com" << true;
    QTest::newRow("dots and plus") << "first.last+kiosk@mail.example.org" << true;
    QTest::newRow("two-letter domain") << "a@b.au" << true;
    QTest::newRow("five-letter top level") << "tech@example.local" << false;
    QTest::newRow("no at sign") << "tech.example.com" << false;
    QTest::newRow("two addresses") << "a@b.com c@d.com" << false;
    QTest::newRow("trailing text") << "a@b.com;" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SharedFunctions::checksEmailAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidEmailAddress(text), valid);
}

// Follows the warning all the way: the decoder reports damage as a Qt message, CapturingHandler
// turns it into SetCorruptJpegFlag(), and the check must answer false although an image came out.
// A handler that does not set the flag makes this test fail.
void tst_SharedFunctions::imageCheckHonoursCorruptJpegWarning()
{
    const QByteArray jpeg = EncodedImage("JPG");
    // Guards the steps below: if encoding failed, the cut would be made in an empty array and
    // prove nothing.
    QVERIFY(jpeg.size() > 400);
    QVERIFY(IsImageDataValid(jpeg));
    QVERIFY(IsImageDataValid(EncodedImage("PNG")));

    // Cut inside the scan: the reader still produces an image, but warns.
    const QByteArray truncated = jpeg.left(jpeg.size() * 2 / 3);
    QImage partial;
    QVERIFY(partial.loadFromData(truncated)); // decoding alone would accept it
    QVERIFY(!IsImageDataValid(truncated));

    // The flag is cleared for the next image.
    QVERIFY(IsImageDataValid(jpeg));
    QVERIFY(!IsImageDataValid(QByteArray("not an image")));
    QVERIFY(!IsImageDataValid(QByteArray()));
    QVERIFY(!IsImageHeaderValid(QByteArray("not an image")));
}

void tst_SharedFunctions::imageCheckAgreesWithFullDecode_data()
{
    // A camera-sized photo with noise, so that its scan is long and varied.
    QImage photo(640, 480, QImage::Format_RGB32);
    // A fixed seed makes the same photo, and so the same damaged copies, on each run.
    quint32 noise = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on;
            // a signed type would overflow.
            noise = noise * 1103515245u + 12345u;
            // Keeps the top five bits, 0 to 31, because the low bits of such a generator repeat
            // after short periods.
            const int n = int(noise >> 27);
            photo.setPixel(x, y, qRgb((x / 3 + n) & 255, (y / 2 + n) & 255, ((x ^ y) + n) & 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 60);
    // Position of the start-of-scan marker. The damage below is measured from here, so that the
    // headers stay intact.
    const int scan = jpeg.indexOf("\xFF\xDA");
    QByteArray flipped = jpeg;
    // Changes one byte in every 997, starting 400 bytes past the marker and stopping 400 short of
    // the end. With the marker at 600, that means bytes 1000, 1997, 2994 and so on. XOR with a
    // nonzero mask always alters the byte.
    for (int at = scan + 400; at < jpeg.size() - 400; at += 997)
        flipped[at] = char(flipped.at(at) ^ 0x5A);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("whole") << jpeg << true;
    QTest::newRow("cut in the scan") << jpeg.left(jpeg.size() * 2 / 3) << false;
    // 24 bytes take away the two-byte end marker and the last coded data before it, the smallest
    // loss tested here.
    QTest::newRow("cut before the end") << jpeg.left(jpeg.size() - 24) << false;
    QTest::newRow("scan bytes changed") << flipped << false;
    // The decoder stops at the last row and never meets them.
    QTest::newRow("bytes before the end marker")
        << QByteArray(jpeg).insert(jpeg.size() - 2, "garbage") << true;
    // Leaves the scan's own header and a few coded bytes, enough for the header check to pass and
    // for the full check to fail.
    QTest::newRow("header only") << jpeg.left(scan + 20) << false;
    QTest::newRow("png") << EncodedImage("PNG") << true;
}

// The check decodes a JPEG at an eighth of its size, which reads every coefficient: it finds
// what a full decode finds.
void tst_SharedFunctions::imageCheckAgreesWithFullDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const int warningsBefore = corruptWarnings;
    QImage full;
    // The load must stand on the left of &&: it raises the warnings that the right side then
    // counts. A decode passes if an image came out and the counter did not move.
    const bool decoded = full.loadFromData(bytes) && corruptWarnings == warningsBefore;
    // Tests the row itself first: if the installed decoder disagrees with the expected value, the
    // failure shows here and not in the helper.
    QCOMPARE(decoded, valid);
    QCOMPARE(IsImageDataValid(bytes), valid);
    // Holds for the damaged rows too, since each of them keeps its headers whole.
    QVERIFY(IsImageHeaderValid(bytes));
    // The thumbnail must be null for damaged data, not a partly grey picture.
    const QImage thumbnail = DecodeImageToHeight(bytes, 45);
    QCOMPARE(thumbnail.isNull(), !valid);
    if (valid)
        QCOMPARE(thumbnail.height(), 45);
}

void tst_SharedFunctions::debugPrintfLogsOneBoundedMessage()
{
    DebugPrintf("port %s answered %d bytes in %.1f s", "COM3", 42, 1.5);
    QCOMPARE(capturedMessages.size(), 1);
    QCOMPARE(capturedMessages.at(0).type, QtDebugMsg);
    QCOMPARE(capturedMessages.at(0).category, QStringLiteral("default"));
    QCOMPARE(capturedMessages.at(0).text, QStringLiteral("port COM3 answered 42 bytes in 1.5 s"));

    // Longer than one message may be: the 5000 characters must arrive as a single message cut to
    // 2047, not split over several.
    const QByteArray longText(5000, 'x');
    DebugPrintf("%s", longText.constData());
    QCOMPARE(capturedMessages.size(), 2);
    QCOMPARE(capturedMessages.at(1).text, QString(2047, QLatin1Char('x')));
}

void tst_SharedFunctions::listsSettingsKeysWithValues()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("keys.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written by hand to fix what QSettings parses: keys under [General] get no group prefix, and
    // the unquoted comma turns "a, b" into a list, which is shown as "..." and not as its values.
    file.write("[General]\nalpha=1\nlist=a, b\n[comms]\nhost=192.168.1.20\nempty=\n");
    // Closing flushes the text to disk before QSettings opens the same path.
    file.close();

    QSettings settings(path, QSettings::IniFormat);
    const QStringList lines = ListSettingsKeys(settings);
    // The lines are sorted by full key, so comms/empty comes before comms/host although the file
    // has them the other way round.
    QCOMPARE(lines,
             (QStringList{"alpha: 1", "comms/empty: ", "comms/host: 192.168.1.20", "list: ..."}));
}

// Both kinds of slash separate, even mixed in one path, and the last one of either kind decides. A
// path that ends in a separator has an empty last part.
void tst_SharedFunctions::splitsAndJoinsPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::newRow("slashes") << "/IMAGES/2024/0001.jpg"
                             << "0001.jpg";
    QTest::newRow("backslashes") << "sd:\\SVCLOGS\\LOG0001.TXT"
                                 << "LOG0001.TXT";
    QTest::newRow("mixed, backslash last") << "a/b\\c/d\\e.jpg"
                                           << "e.jpg";
    QTest::newRow("mixed, slash last") << "a\\b/c.jpg"
                                       << "c.jpg";
    QTest::newRow("no separator") << "photo.jpg"
                                  << "photo.jpg";
    QTest::newRow("ends with separator") << "/IMAGES/"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SharedFunctions::splitsAndJoinsPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, last);
    QCOMPARE(SplitPath(path), last);
    // Only the last part of the second path survives the join: "/IMAGES/2024/0001.jpg" becomes
    // "/tmp/photos/0001.jpg". An empty last part leaves the folder with its slash.
    QCOMPARE(JoinPath(QStringLiteral("/tmp/photos"), path), QStringLiteral("/tmp/photos/") + last);
}

// The four page links are built from the base address at run time, so a changed address needs no
// change here as long as it is https and has no trailing slash.
void tst_SharedFunctions::pageLinksShareTheProjectAddress()
{
    const QString base = ProjectWebAddress();
    QVERIFY(QUrl(base).isValid() && QUrl(base).scheme() == QLatin1String("https"));
    QCOMPARE(FirmwarePageLink(), base + "/firmware");
    QCOMPARE(DocumentationPageLink(), base + "/documentation");
    QCOMPARE(ServerPageLink(), base + "/server");
    QCOMPARE(UtilityPageLink(), base + "/utility");
}

// A QCoreApplication is enough, as QImage and its format plugins work without a window system.
QTEST_GUILESS_MAIN(tst_SharedFunctions)
#include "tst_sharedfunctions.moc"
