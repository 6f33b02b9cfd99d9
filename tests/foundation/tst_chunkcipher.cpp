/*
 * Tests enciphering in 128-byte chunks that don't depend on each other, with zeros added to fill
 * the last four-byte word. Each data function supplies the rows for the test of the same name. One
 * test takes an input through enciphering and back and then tries a second key phrase, the other
 * checks which phrase lengths are accepted and what the output holds after a refusal.
 */
#include "foundation/chunkcipher.h"

#include <QtTest>

namespace {

QByteArray Pattern(int size)
{
    // The values run from 1 to 251 and are never 0, so padding zeros can't pass for input. They
    // repeat after 251 bytes, not 128, so neighbouring chunks differ.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(1 + (i * 37) % 251));
    return bytes;
}

} // namespace

class TestChunkCipher : public QObject
{
    Q_OBJECT

private slots:
    void enciphersIndependentChunksPaddedToWords_data();
    void enciphersIndependentChunksPaddedToWords();
    void refusesShortKeyPhraseWithEmptyOutput_data();
    void refusesShortKeyPhraseWithEmptyOutput();
};

void TestChunkCipher::enciphersIndependentChunksPaddedToWords_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("paddedSize");
    QTest::addColumn<int>("clearTail"); // bytes of a one-word last chunk, which XXTEA leaves as is
    QTest::newRow("empty") << 0 << 0 << 0;
    QTest::newRow("5 bytes") << 5 << 8 << 0;
    QTest::newRow("one chunk") << 128 << 128 << 0;
    // The 2 bytes after the first chunk are padded to 4. XXTEA needs two words, so this single one
    // stays readable, while 5 bytes become 8 and are enciphered.
    QTest::newRow("130 bytes") << 130 << 132 << 4;
    QTest::newRow("two chunks") << 256 << 256 << 0;
    QTest::newRow("two chunks and 3") << 259 << 260 << 4;
}

void TestChunkCipher::enciphersIndependentChunksPaddedToWords()
{
    QFETCH(int, size);
    QFETCH(int, paddedSize);
    QFETCH(int, clearTail);
    const QString phrase = Kestrova::DefaultLinkKeyPhrase();
    const QByteArray input = Pattern(size);
    QByteArray padded = input;
    padded.append(QByteArray(paddedSize - size, '\0'));

    // Old content must be gone afterwards, even for empty input, where the expected size is 0.
    QByteArray enciphered("left over");
    QVERIFY(Kestrova::EncryptChunks(input, enciphered, phrase));
    QCOMPARE(enciphered.size(), paddedSize);
    QCOMPARE(enciphered.right(clearTail), padded.right(clearTail));
    // Every enciphered chunk differs from its input and stands alone: enciphering the stream
    // from any chunk boundary gives the same bytes from there on.
    for (int offset = 0; offset < paddedSize - clearTail; offset += 128) {
        QVERIFY(enciphered.mid(offset, 128) != padded.mid(offset, 128));
        QByteArray rest;
        QVERIFY(Kestrova::EncryptChunks(input.mid(offset), rest, phrase));
        QCOMPARE(rest, enciphered.mid(offset));
    }

    QByteArray deciphered;
    QVERIFY(Kestrova::DecryptChunks(enciphered, deciphered, phrase));
    // The padding is not taken off: 130 bytes come back as 132.
    QCOMPARE(deciphered, padded);

    QByteArray otherKey;
    QVERIFY(Kestrova::EncryptChunks(input, otherKey, Kestrova::DefaultSharedKeyPhrase()));
    QCOMPARE(otherKey.size(), paddedSize);
    if (paddedSize - clearTail > 0)
        QVERIFY(otherKey != enciphered);
}

void TestChunkCipher::refusesShortKeyPhraseWithEmptyOutput_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("16 characters") << "ABCDEFGHIJKLMNOP" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("17 characters") << "ABCDEFGHIJKLMNOPQ" << true;
    QTest::newRow("shared-key phrase") << Kestrova::DefaultSharedKeyPhrase() << true;
}

void TestChunkCipher::refusesShortKeyPhraseWithEmptyOutput()
{
    QFETCH(QString, phrase);
    QFETCH(bool, accepted);
    QByteArray output("left over");
    QCOMPARE(Kestrova::EncryptChunks(Pattern(130), output, phrase), accepted);
    QCOMPARE(output.size(), accepted ? 132 : 0);
    output = "left over";
    // These bytes were never enciphered, yet an accepted phrase deciphers them, so success does
    // not show that the data or key was right.
    QCOMPARE(Kestrova::DecryptChunks(Pattern(132), output, phrase), accepted);
    QCOMPARE(output.size(), accepted ? 132 : 0);
}

QTEST_GUILESS_MAIN(TestChunkCipher)
#include "tst_chunkcipher.moc"
