/*
 * Tests the XXTEA block routine and the byte and word routines that take a text key. Two helpers
 * convert between byte strings and 32-bit words in little-endian order, so that results of all the
 * routines can be compared as bytes. The byte routines work in place and take the length by
 * reference: they first fill the text with zeros to a multiple of four, provided the capacity
 * allows, and only then look at the key. The tests cover that order, the capacity limit, the 17
 * characters a key must have and the smallest size that is enciphered, two words.
 */
#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <vector>

#include "devicelib/xxtea.h"

namespace {

// Builds each word by shifts, so the result does not depend on the host's byte order: the bytes 01
// 02 04 08 give 0x08040201. Bytes after the last whole word are dropped, so callers pass a
// multiple of four.
std::vector<uint32_t> LittleEndianWords(const QByteArray &bytes)
{
    std::vector<uint32_t> words(size_t(bytes.size()) / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + i * 4;
        words[i]
            = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return words;
}

QByteArray LittleEndianBytes(const std::vector<uint32_t> &words)
{
    QByteArray bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char(word >> shift));
    }
    return bytes;
}

// A plain text of the given length, with bytes that differ from word to word.
QByteArray Sample(int length)
{
    // The step of 37 is odd, so the values repeat only after 256 bytes, more than the longest
    // sample used here, 128. The first word is 11, 48, 85, 122.
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(i * 37 + 11));
    return bytes;
}

const char kKey[] = "Kestrova kiosk key phrase";

} // namespace

class TestXxtea : public QObject
{
    Q_OBJECT

private slots:
    void reproducesPublishedVectors_data();
    void reproducesPublishedVectors();
    void roundTripsPaddedBuffers_data();
    void roundTripsPaddedBuffers();
    void refusesShortKeyAfterPadding_data();
    void refusesShortKeyAfterPadding();
    void usesOnlyFirstSixteenKeyBytes();
    void refusesPaddingBeyondCapacity_data();
    void refusesPaddingBeyondCapacity();
    void leavesBlocksOfOneWordUnchanged();
};

void TestXxtea::reproducesPublishedVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Published XXTEA test vectors, written as byte strings: words are little-endian.
    QTest::newRow("zero key, zero text")
        << QByteArray::fromHex("00000000000000000000000000000000")
        << QByteArray::fromHex("0000000000000000") << QByteArray::fromHex("ab043705808c5d57");
    QTest::newRow("bit key, zero text")
        << QByteArray::fromHex("0102040810204080fffefcf8f0e0c080")
        << QByteArray::fromHex("0000000000000000") << QByteArray::fromHex("d1e78be2c746728a");
    QTest::newRow("delta key, ones")
        << QByteArray::fromHex("9e3779b99b9773e9b979379e6b695156")
        << QByteArray::fromHex("ffffffffffffffff") << QByteArray::fromHex("67ed0ea8e8973fc5");
    QTest::newRow("bit key, four words") << QByteArray::fromHex("0102040810204080fffefcf8f0e0c080")
                                         << QByteArray::fromHex("0102040810204080fffefcf8f0e0c080")
                                         << QByteArray::fromHex("690342f45054a708c475c91db77761bc");
}

void TestXxtea::reproducesPublishedVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    const std::vector<uint32_t> keyWords = LittleEndianWords(key);
    std::vector<uint32_t> words = LittleEndianWords(plain);
    // The count is signed because its sign picks the direction: n enciphers, -n deciphers the same
    // words in place.
    const int32_t n = int32_t(words.size());
    XxteaBlock(words.data(), n, keyWords.data());
    QCOMPARE(LittleEndianBytes(words).toHex(), cipher.toHex());
    XxteaBlock(words.data(), -n, keyWords.data());
    QCOMPARE(LittleEndianBytes(words).toHex(), plain.toHex());

    // The byte routines take the key as text; a key without zero bytes is one, once it has a
    // 17th character that the cipher ignores.
    if (key.contains('\0'))
        return;
    const QByteArray keyText = key + "#";
    QByteArray buffer = plain;
    uint32_t length = uint32_t(buffer.size());
    QVERIFY(XxteaEncryptBytes(reinterpret_cast<uint8_t *>(buffer.data()), length, length,
                              keyText.constData()));
    QCOMPARE(buffer.toHex(), cipher.toHex());
    QVERIFY(XxteaDecryptBytes(reinterpret_cast<uint8_t *>(buffer.data()), length, length,
                              keyText.constData()));
    QCOMPARE(buffer.toHex(), plain.toHex());
}

void TestXxtea::roundTripsPaddedBuffers_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("padded");
    QTest::addColumn<bool>("changesText");

    QTest::newRow("empty") << 0 << 0 << false;
    QTest::newRow("3 bytes padded to one word stay clear") << 3 << 4 << false;
    QTest::newRow("one word stays clear") << 4 << 4 << false;
    QTest::newRow("5 bytes padded to two words") << 5 << 8 << true;
    QTest::newRow("two words") << 8 << 8 << true;
    QTest::newRow("odd length") << 127 << 128 << true;
    QTest::newRow("kiosk chunk") << 128 << 128 << true;
}

void TestXxtea::roundTripsPaddedBuffers()
{
    QFETCH(int, length);
    QFETCH(int, padded);
    QFETCH(bool, changesText);

    const QByteArray plain = Sample(length);
    // Eight marker bytes follow the text. With a length of 5 the padding uses three of them and
    // the other five must still read 0xAA, although the capacity would permit writing there.
    QByteArray buffer = plain + QByteArray(8, '\xAA');
    auto *data = reinterpret_cast<uint8_t *>(buffer.data());
    const uint32_t capacity = uint32_t(buffer.size());

    uint32_t size = uint32_t(length);
    QVERIFY(XxteaEncryptBytes(data, size, capacity, kKey));
    QCOMPARE(int(size), padded);
    const QByteArray paddedPlain = plain + QByteArray(padded - length, '\0');
    QCOMPARE(buffer.left(padded) != paddedPlain, changesText);
    QCOMPARE(buffer.mid(padded), QByteArray(buffer.size() - padded, '\xAA'));

    QVERIFY(XxteaDecryptBytes(data, size, capacity, kKey));
    // Deciphering does not bring back the original length: 5 bytes come back as 8, the last three
    // zero, so a caller that needs the exact length has to keep it.
    QCOMPARE(int(size), padded);
    QCOMPARE(buffer.left(padded).toHex(), paddedPlain.toHex());

    // The word routines agree with the byte routines on a little-endian word array.
    if (padded >= 8) {
        std::vector<uint32_t> words = LittleEndianWords(paddedPlain);
        QVERIFY(XxteaEncryptWords(words.data(), uint32_t(words.size()), kKey));
        QByteArray bytes = paddedPlain;
        uint32_t bytesLength = uint32_t(padded);
        QVERIFY(XxteaEncryptBytes(reinterpret_cast<uint8_t *>(bytes.data()), bytesLength,
                                  bytesLength, kKey));
        QCOMPARE(LittleEndianBytes(words).toHex(), bytes.toHex());
        QVERIFY(XxteaDecryptWords(words.data(), uint32_t(words.size()), kKey));
        QCOMPARE(LittleEndianBytes(words).toHex(), paddedPlain.toHex());
    }
}

void TestXxtea::refusesShortKeyAfterPadding_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("isNull");

    // One character too few: the routines ask for more than the 16 that the cipher uses.
    QTest::newRow("16 characters") << QByteArray("0123456789abcdef") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    // A null QByteArray still returns a non-null constData(), hence the separate flag that makes
    // the test pass nullptr.
    QTest::newRow("none") << QByteArray() << true;
}

void TestXxtea::refusesShortKeyAfterPadding()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, isNull);
    const char *keyText = isNull ? nullptr : key.constData();

    QByteArray buffer = Sample(5) + QByteArray(3, '\xAA');
    uint32_t length = 5;
    QVERIFY(!XxteaEncryptBytes(reinterpret_cast<uint8_t *>(buffer.data()), length, 8, keyText));
    // The padding happens before the key is looked at.
    QCOMPARE(length, 8u);
    QCOMPARE(buffer.toHex(), (Sample(5) + QByteArray(3, '\0')).toHex());

    // The refused call has already changed length and buffer, so both are set up again for the
    // other direction.
    length = 5;
    buffer = Sample(5) + QByteArray(3, '\xAA');
    QVERIFY(!XxteaDecryptBytes(reinterpret_cast<uint8_t *>(buffer.data()), length, 8, keyText));
    QCOMPARE(length, 8u);
    QCOMPARE(buffer.toHex(), (Sample(5) + QByteArray(3, '\0')).toHex());

    // Four whole words have nothing to pad, so after both refusals they must still equal the
    // sample.
    std::vector<uint32_t> words = LittleEndianWords(Sample(16));
    QVERIFY(!XxteaEncryptWords(words.data(), uint32_t(words.size()), keyText));
    QVERIFY(!XxteaDecryptWords(words.data(), uint32_t(words.size()), keyText));
    QCOMPARE(LittleEndianBytes(words), Sample(16));
}

void TestXxtea::usesOnlyFirstSixteenKeyBytes()
{
    const QByteArray plain = Sample(32);
    // Works on a fresh copy for each key and returns an empty array on refusal. The isEmpty check
    // rules that out for the first key, so the comparison after it cannot pass on two failures.
    auto encipher = [&plain](const char *key) {
        QByteArray buffer = plain;
        uint32_t length = uint32_t(buffer.size());
        const bool ok
            = XxteaEncryptBytes(reinterpret_cast<uint8_t *>(buffer.data()), length, length, key);
        return ok ? buffer : QByteArray();
    };
    const QByteArray short17 = encipher("0123456789abcdefX");
    QVERIFY(!short17.isEmpty());
    QCOMPARE(encipher("0123456789abcdef and a much longer tail"), short17);
    // Only the sixteenth character differs here, f against F, which shows that the last of the
    // sixteen still counts.
    QVERIFY(encipher("0123456789abcdeFX") != short17);
}

void TestXxtea::refusesPaddingBeyondCapacity_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no room for padding") << 5 << 5 << false;
    QTest::newRow("room for part of the padding") << 6 << 7 << false;
    // Twelve is a whole number of words, so this row fails on the length itself and not on
    // padding.
    QTest::newRow("length beyond capacity") << 12 << 8 << false;
    QTest::newRow("exact room") << 5 << 8 << true;
    QTest::newRow("whole words need none") << 8 << 8 << true;
}

void TestXxtea::refusesPaddingBeyondCapacity()
{
    QFETCH(int, length);
    QFETCH(int, capacity);
    QFETCH(bool, accepted);

    // The buffer is exactly capacity bytes on the heap, so a write past it is caught.
    std::vector<uint8_t> buffer(size_t(capacity), 0x5A);
    // Both directions run on the same buffer, the second on what the first left, so the copy for
    // comparison is taken anew in each pass.
    for (uint8_t direction = 0; direction < 2; ++direction) {
        const std::vector<uint8_t> before = buffer;
        uint32_t size = uint32_t(length);
        const bool result = direction == 0
                                ? XxteaEncryptBytes(buffer.data(), size, uint32_t(capacity), kKey)
                                : XxteaDecryptBytes(buffer.data(), size, uint32_t(capacity), kKey);
        QCOMPARE(result, accepted);
        // Unlike a bad key, too little room is refused before anything is written: length and
        // bytes stay as they were.
        if (!accepted) {
            QCOMPARE(size, uint32_t(length));
            QVERIFY(buffer == before);
        } else {
            QCOMPARE(size, uint32_t((length + 3) / 4 * 4));
        }
    }
}

void TestXxtea::leavesBlocksOfOneWordUnchanged()
{
    const uint32_t key[4] = {1, 2, 3, 4};
    // Below two words, in either direction and for none at all, there is nothing to mix; the
    // second array element would show a stray write.
    for (int32_t n : {-1, 0, 1}) {
        uint32_t words[2] = {0x12345678, 0x9ABCDEF0};
        XxteaBlock(words, n, key);
        QCOMPARE(words[0], 0x12345678u);
        QCOMPARE(words[1], 0x9ABCDEF0u);
    }
    uint32_t word = 0xCAFEF00D;
    // A single word counts as success although it remains in clear, so the return value alone does
    // not tell that data was enciphered.
    QVERIFY(XxteaEncryptWords(&word, 1, kKey));
    QCOMPARE(word, 0xCAFEF00Du);
}

QTEST_APPLESS_MAIN(TestXxtea)
#include "tst_xxtea.moc"
