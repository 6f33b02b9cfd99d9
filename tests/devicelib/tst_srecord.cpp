/*
 * Checks the S-record line parser in two ways: with whole images that objcopy writes from a
 * generated binary, and with single lines whose type, count, address, data and checksum are set by
 * hand. Each line is copied into its own heap block, parsed into a TSRecord and judged by the
 * returned flag and the record's fields. The image test puts the data records back together by
 * address and compares the result with the source bytes. The temporary directory and the objcopy
 * path are shared through the test object, and initTestCase must set them up before the image rows
 * run.
 */
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

#include "devicelib/srecord.h"

namespace {

// The line in a heap buffer of exactly its own size, as a caller holding a copy of one line
// would pass it; the parser may trim it in place.
struct TLine
{
    explicit TLine(const QByteArray &text) : data(new char[size_t(text.size()) + 1])
    {
        // The extra byte copies the terminating zero that QByteArray keeps behind its contents;
        // the parser gets no length and relies on it.
        memcpy(data.get(), text.constData(), size_t(text.size()) + 1);
    }
    std::unique_ptr<char[]> data;
};

// The copy of the line is freed on return, so callers must take what they need from the record and
// not from the line.
bool Parse(TSRecord &record, const QByteArray &text)
{
    TLine line(text);
    return ParseSRecordLine(record, line.data.get());
}

QByteArray Data(const TSRecord &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.data), record.dataLength);
}

// A firmware-like image with word-aligned length.
QByteArray Image(int size)
{
    // The seed is fixed, so equal sizes give equal images and a failing row can be repeated.
    QRandomGenerator random(0x5EC0DE);
    QByteArray image(size, '\0');
    for (char &byte : image)
        byte = char(random.bounded(256));
    return image;
}

} // namespace

class TestSRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsImagesWrittenByObjcopy_data();
    void readsImagesWrittenByObjcopy();
    void rejectsEveryAlteredDigit();
    void checksLineRules_data();
    void checksLineRules();
    void trimsCallersLineInPlace();
    void staysInsideShortGarbledLines_data();
    void staysInsideShortGarbledLines();

private:
    QTemporaryDir m_dir;
    QString m_objcopy;
};

void TestSRecord::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    // When initTestCase fails, Qt Test runs none of the other slots, so a machine without objcopy
    // reports this message instead of a series of parse failures.
    QVERIFY2(!m_objcopy.isEmpty(),
             "objcopy (GNU binutils) is needed to write the reference images");
}

void TestSRecord::readsImagesWrittenByObjcopy_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<uint>("base");
    QTest::addColumn<uint>("dataType");
    QTest::addColumn<uint>("endType");

    QTest::newRow("S1 lines of 16 bytes") << 1024 << QStringList() << 0u << 1u << 9u;
    // The base repeats the address given to objcopy and must be changed together with it. 0x123400
    // does not fit in two address bytes, which is why S2 data lines and an S8 end line are
    // expected.
    QTest::newRow("S2 lines of 32 bytes")
        << 4096 << QStringList{"--srec-len=32", "--change-addresses=0x123400"} << 0x123400u << 2u
        << 8u;
    // The image ends at 0x7FFFF000 + 2048 = 0x7FFFF800, still below 2 GiB. That matters because
    // the parser refuses S3 addresses from 0x80000000 on.
    QTest::newRow("S3 lines of 64 bytes near 2 GiB")
        << 2048 << QStringList{"--srec-forceS3", "--srec-len=64", "--change-addresses=0x7FFFF000"}
        << 0x7FFFF000u << 3u << 7u;
}

// Images written by GNU binutils from a binary made here must parse line by line into the
// same bytes at the same addresses.
void TestSRecord::readsImagesWrittenByObjcopy()
{
    QFETCH(int, size);
    QFETCH(QStringList, options);
    QFETCH(uint, base);
    QFETCH(uint, dataType);
    QFETCH(uint, endType);

    const QByteArray image = Image(size);
    const QString binary = m_dir.filePath(QStringLiteral("image.bin"));
    const QString srec = m_dir.filePath(QStringLiteral("image.s19"));
    QFile out(binary);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(image), qint64(size));
    // Closing writes out the buffered bytes. Until then objcopy could read a file that is too
    // short.
    out.close();

    QProcess objcopy;
    objcopy.start(m_objcopy,
                  QStringList{"-I", "binary", "-O", "srec"} + options + QStringList{binary, srec});
    // This wait blocks without an event loop, which is needed because the test main creates no
    // application object.
    QVERIFY(objcopy.waitForFinished(KestrovaTest::Patient(7500)));
    QCOMPARE(objcopy.exitCode(), 0);

    QFile in(srec);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray rebuilt(size, '\0');
    // The image can contain zeros, so a gap in the zero-filled rebuilt array might look like
    // correct data. This second array marks each byte that a record really delivered.
    QByteArray covered(size, '\0');
    QList<uint> types;
    while (!in.atEnd()) {
        // readLine keeps the line ending, so the parser also has to cope with it here.
        const QByteArray line = in.readLine();
        TSRecord record;
        QVERIFY2(Parse(record, line), line.constData());
        QVERIFY(record.valid);
        QCOMPARE(record.computedChecksum, record.checksum);
        types.append(record.type);
        // Header and end records are parsed and noted in types, but their addresses do not point
        // into the image and would fail the bounds check below.
        if (record.type != dataType)
            continue;
        // The record's address is signed, so it is made unsigned before the base is taken off:
        // 0x123420 - 0x123400 gives offset 32.
        const int at = int(uint32_t(record.address) - base);
        // This has to come before the two replace calls, which rely on the record lying wholly
        // inside the image.
        QVERIFY(at >= 0 && at + record.dataLength <= size);
        rebuilt.replace(at, record.dataLength, Data(record));
        covered.replace(at, record.dataLength, QByteArray(record.dataLength, '\1'));
    }
    QCOMPARE(types.first(), 0u);
    QCOMPARE(types.last(), endType);
    QCOMPARE(covered, QByteArray(size, '\1'));
    QVERIFY(rebuilt == image);
}

// A change to any one digit after the type changes the byte sum or the length, so the
// checksum no longer matches.
void TestSRecord::rejectsEveryAlteredDigit()
{
    // The lines cover two-, three- and four-byte addresses and a record without data. Each must
    // parse as it stands, or the rejections below would prove nothing.
    const QByteArray lines[] = {"S00600004844521B", "S1130000285F245F2212226A000424290008237C2A",
                                "S208012344DEADBEEF57", "S3097FFFFFFC0102030473", "S9030000FC"};
    for (const QByteArray &line : lines) {
        TSRecord record;
        QVERIFY2(Parse(record, line), line.constData());
        // The type digit is not part of the byte sum, so altering it could give another valid
        // line. The loop therefore starts at the count and runs on through the checksum digits.
        for (int i = 2; i < line.size(); ++i) {
            for (char digit : QByteArray("05AF")) {
                if (digit == line.at(i))
                    continue;
                QByteArray altered = line;
                altered[i] = digit;
                QVERIFY2(!Parse(record, altered), altered.constData());
                // The same record was valid after the untouched line, so this also shows that a
                // failed parse clears the flag.
                QVERIFY(!record.valid);
            }
        }
    }
}

void TestSRecord::checksLineRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");

    // Expected as the type when a line is refused without a type being accepted. Lines refused
    // later keep the type they carry, as the row for type 4 does.
    const uint none = 0xFFFFFFFFu;
    // The count 06 covers two address bytes, three data bytes and the checksum. The checksum is
    // the complement of the low byte of the sum: 06 + 48 + 44 + 52 = E4, and its complement is 1B.
    QTest::newRow("header") << QByteArray("S00600004844521B") << true << 0u << 0
                            << QByteArray("HDR");
    QTest::newRow("data of 16 bytes")
        << QByteArray("S1130000285F245F2212226A000424290008237C2A") << true << 1u << 0
        << QByteArray::fromHex("285F245F2212226A000424290008237C");
    // A count record carries its number in the address field, so the 3 shows up as the address and
    // there is no data.
    QTest::newRow("record count") << QByteArray("S5030003F9") << true << 5u << 3 << QByteArray();
    QTest::newRow("end of S1 image") << QByteArray("S9030000FC") << true << 9u << 0 << QByteArray();
    QTest::newRow("S2 data") << QByteArray("S208012344DEADBEEF57") << true << 2u << 0x012344
                             << QByteArray::fromHex("DEADBEEF");
    QTest::newRow("S6 count") << QByteArray("S604000003F8") << true << 6u << 3 << QByteArray();
    QTest::newRow("S7 end") << QByteArray("S7057FFFFFFC81") << true << 7u << 0x7FFFFFFC
                            << QByteArray();
    QTest::newRow("S8 end") << QByteArray("S80401234097") << true << 8u << 0x012340 << QByteArray();
    QTest::newRow("lower-case digits")
        << QByteArray("S1130000285f245f2212226a000424290008237c2a") << true << 1u << 0
        << QByteArray::fromHex("285F245F2212226A000424290008237C");
    // The replace turns 498 letters A into 249 bytes AB. With two address bytes and the checksum
    // that makes 252, the largest count accepted.
    QTest::newRow("longest record, 249 data bytes")
        << QByteArray("S0FC0000" + QByteArray(498, 'A').replace("AA", "AB") + "B0") << true << 0u
        << 0 << QByteArray(249, '\xAB');
    QTest::newRow("type digit that is no digit reads as 0")
        << QByteArray("SG0600004844521B") << true << 0u << 0 << QByteArray("HDR");
    // Only the flag tells this record from a good one: type, address and data are filled in before
    // the checksum is judged, so callers must look at valid first.
    QTest::newRow("wrong checksum")
        << QByteArray("S00600004844521C") << false << 0u << 0 << QByteArray("HDR");
    QTest::newRow("9 characters") << QByteArray("S0030000F") << false << none << 0 << QByteArray();
    // The largest count a byte can hold, 255, gives 2 + 2 + 510 = 514 characters, so 515 is one
    // more than any record could need.
    QTest::newRow("515 characters")
        << QByteArray("S0FF0000" + QByteArray(507, 'A')) << false << none << 0 << QByteArray();
    // The checksum 04 is right for these 253 bytes, so the count alone is the reason for the
    // refusal.
    QTest::newRow("count above 252")
        << QByteArray("S0FD0000" + QByteArray(500, 'A').replace("AA", "AB") + "04") << false << 0u
        << 0 << QByteArray();
    QTest::newRow("lower-case s") << QByteArray("s00600004844521B") << false << none << 0
                                  << QByteArray();
    QTest::newRow("no S") << QByteArray("X00600004844521B") << false << none << 0 << QByteArray();
    QTest::newRow("type 4") << QByteArray("S40600004844521B") << false << 4u << 0 << QByteArray();
    QTest::newRow("type letter A")
        << QByteArray("SA0600004844521B") << false << none << 0 << QByteArray();
    // Address 2 is not a multiple of four, which is refused for S1. The next two rows send the
    // same address and data as S5 and S9, where it is accepted.
    QTest::newRow("S1 address not word-aligned")
        << QByteArray("S107000201020304EC") << false << 1u << 2 << QByteArray::fromHex("01020304");
    QTest::newRow("S5 address not word-aligned")
        << QByteArray("S507000201020304EC") << true << 5u << 2 << QByteArray::fromHex("01020304");
    QTest::newRow("S9 address not word-aligned")
        << QByteArray("S907000201020304EC") << true << 9u << 2 << QByteArray::fromHex("01020304");
    QTest::newRow("S1 data not whole words")
        << QByteArray("S1060000010203F3") << false << 1u << 0 << QByteArray::fromHex("010203");
    // The checksum is correct here too. The address has the top bit set and is negative as
    // int32_t, and the record is refused before any data is stored.
    QTest::newRow("S3 address at 2 GiB")
        << QByteArray("S30980000000010203046C") << false << 3u << int(0x80000000u) << QByteArray();
    QTest::newRow("S3 address below 2 GiB") << QByteArray("S3097FFFFFFC0102030473") << true << 3u
                                            << 0x7FFFFFFC << QByteArray::fromHex("01020304");
    QTest::newRow("count 2 on S1") << QByteArray("S1020000FD") << false << 1u << 0 << QByteArray();
    // Count 6 calls for 4 + 12 = 16 characters, but the line has 18. The expected address is 0 and
    // not 0x10, so the length is checked before the address is read.
    QTest::newRow("length not twice the count")
        << QByteArray("S106001000112233") + "83" << false << 1u << 0 << QByteArray();
}

void TestSRecord::checksLineRules()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(uint, type);
    QFETCH(int, address);
    QFETCH(QByteArray, data);

    TSRecord record;
    record.valid = !valid; // every parse starts from a clean record
    // The temporary line is gone once this statement ends, so the checks below also show that the
    // record holds its own copy of the data.
    QCOMPARE(ParseSRecordLine(record, TLine(line).data.get()), valid);
    QCOMPARE(record.valid, valid);
    QCOMPARE(record.type, uint32_t(type));
    QCOMPARE(record.address, int32_t(address));
    QCOMPARE(Data(record).toHex(), data.toHex());
    if (valid)
        QCOMPARE(record.computedChecksum, record.checksum);
}

void TestSRecord::trimsCallersLineInPlace()
{
    TLine line(" \t S00600004844521B \r\n");
    TSRecord record;
    QVERIFY(ParseSRecordLine(record, line.data.get()));
    // The caller's pointer stays the same, so the text must have moved to the front of the buffer
    // over the leading white space, not just been skipped.
    QCOMPARE(line.data.get(), "S00600004844521B");
    QCOMPARE(Data(record), QByteArray("HDR"));
}

void TestSRecord::staysInsideShortGarbledLines_data()
{
    QTest::addColumn<QByteArray>("line");

    // The length fits the count, 4 + 2 * 7 = 18, so the line gets past the length check and must
    // be refused further on.
    QTest::newRow("no digits after the address") << QByteArray("S1070000GGGGGGGGGG");
    QTest::newRow("no checksum digits") << QByteArray("S10700000102030GGG");
    QTest::newRow("white space inside") << QByteArray("S107 000 0 01 020 3");
    QTest::newRow("three-byte address of letters") << QByteArray("S208ZZZZZZ0102030457");
    QTest::newRow("all letters") << QByteArray("SZZZZZZZZZZZZZZZZZ");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("only white space") << QByteArray(" \r\n");
}

// Under the address sanitizer any read past the line's own bytes fails this test.
void TestSRecord::staysInsideShortGarbledLines()
{
    QFETCH(QByteArray, line);
    TSRecord record;
    QVERIFY(!ParseSRecordLine(record, TLine(line).data.get()));
    QVERIFY(!record.valid);
    // The length has to stay within the array even for a refused record, because Data copies that
    // many bytes without looking at valid.
    QVERIFY(record.dataLength <= int(sizeof record.data));
}

QTEST_APPLESS_MAIN(TestSRecord)
#include "tst_srecord.moc"
