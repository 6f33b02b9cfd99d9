/*
 * Checks the server record: the rules its setters apply, the stored form of the shared key, and
 * loading from and saving to an INI group. Settings come from a fixture that is made anew for
 * every test and also hands out the file paths; the phrase that enciphers the key is one of those
 * settings. Saved files are read back both by the record and by a Python INI reader, so an error
 * that Save and Load share would still show.
 */
#include "config/TServerConfig.h"
#include "foundation/chunkcipher.h"
#include "tests/foundation/configparser.h"
#include "tests/support/settingsfixture.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

using Kestrova::Utility::TServerConfig;

namespace {

// A key of the given length from printable and control ASCII, starting at its own offset so
// that the rows between them cover every character but zero.
QString AsciiKey(int length)
{
    // The remainder lies in 0 to 126, so each code lies in 1 to 127. For length 2 the codes are 1
    // + 14 = 15 and 1 + 17 = 18; length 0 gives an empty key.
    QString key;
    for (int i = 0; i < length; ++i)
        key.append(QChar(1 + (length * 7 + i * 3) % 127));
    return key;
}

void WriteFile(const QString &path, const QByteArray &text)
{
    // A failing QVERIFY returns from this helper alone, and the caller runs on. The file is closed
    // when the object goes out of scope, so the text is on disk before the caller loads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class TestServerConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row too, so no row sees the files or
    // settings of another.
    void init() { fixture = std::make_unique<SettingsFixture>(); }
    void cleanup() { fixture.reset(); }

    void freshRecord()
    {
        const TServerConfig record;
        QCOMPARE(record.Hostname(), QString());
        QCOMPARE(record.SharedKey(), QString());
        QCOMPARE(record.Port(), quint16(26001));
        QVERIFY(!record.Enabled());
        QVERIFY(!record.Encrypted());
        // Off in a new record, whereas loading a file without the entry turns it on; see
        // loadOfEmptyOrMissingFileGivesLoadDefaults.
        QVERIFY(!record.ValidateSSL());
    }

    void hostRuleKeepsHostPartOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address and port") << "10.1.2.3:8080"
                                          << "10.1.2.3";
        QTest::newRow("leading zeros dropped") << "010.001.002.003"
                                               << "10.1.2.3";
        // One part out of range keeps the whole text, so the zeros of the other three parts stay
        // as well.
        QTest::newRow("part above 255 kept as typed") << "010.001.002.300"
                                                      << "010.001.002.300";
        // The text is not empty, so it does replace the old name, by the empty part before the
        // colon.
        QTest::newRow("port only") << ":1234"
                                   << "";
        QTest::newRow("empty text changes nothing") << ""
                                                    << "old.example";
        QTest::newRow("empty part") << "1.2..3"
                                    << "1.2..3";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "1.2.3.4.5";
        QTest::newRow("name and port") << "server.example:443"
                                       << "server.example";
        // The cut is at the first colon; cutting at the last would give "a:b".
        QTest::newRow("several colons") << "a:b:c"
                                        << "a";
    }
    void hostRuleKeepsHostPartOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TServerConfig record;
        // A known name and port stand first, so that the row with empty text can show the name
        // surviving, and the rows with a port in the text can show that it is not taken over.
        record.SetHostname("old.example");
        record.SetPort(1234);
        record.SetHostname(text);
        QCOMPARE(record.Hostname(), expected);
        QCOMPARE(record.Port(), quint16(1234));
    }

    void sharedKeyOfMoreThanTwentyCharactersIsIgnored()
    {
        TServerConfig record;
        record.SetSharedKey(QString(20, 'k'));
        QCOMPARE(record.SharedKey(), QString(20, 'k'));
        // The setter drops a key that is too long instead of cutting it, which leaves the 20
        // characters set before.
        record.SetSharedKey(QString(21, 'x'));
        QCOMPARE(record.SharedKey(), QString(20, 'k'));
        QCOMPARE(TServerConfig::EncodeSharedKey(QString(21, 'x')), QString());
    }

    void minimumKeyLengthCheck_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("longEnough");
        // No key at all counts as long enough; the minimum of five applies once something is
        // entered.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("four") << "abcd" << false;
        QTest::newRow("five") << "abcde" << true;
    }
    void minimumKeyLengthCheck()
    {
        QFETCH(QString, key);
        QFETCH(bool, longEnough);
        QCOMPARE(TServerConfig::IsSharedKeyLongEnough(key), longEnough);
    }

    // Every key of 0 to 20 ASCII characters comes back from a saved file unchanged, and the
    // file, read by an independent INI reader, holds the stored form of its length.
    void keyRoundTripsThroughFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("storedLength");
        // Indexed by key length. The key fills whole 4-byte words, which are then written in
        // Base64: 5 to 8 characters take 8 bytes and so 12 Base64 characters, while 13 to 16 take
        // 16 bytes and so 24.
        const int stored[]
            = {0, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 16, 24, 24, 24, 24, 28, 28, 28, 28};
        for (int length = 0; length <= 20; ++length)
            QTest::addRow("%d characters", length) << AsciiKey(length) << stored[length];
    }
    void keyRoundTripsThroughFile()
    {
        QFETCH(QString, key);
        QFETCH(int, storedLength);
        const QString path = fixture->Path("server.txt");
        TServerConfig record;
        record.SetSharedKey(key);
        record.Save(QFile(path), QString());

        const QJsonObject ini = ReadWithConfigParser(path);
        QVERIFY2(!ini.isEmpty(), "python3 could not read the file");
        // An empty group name puts the record's keys in the file's General section.
        const QString stored = ini.value("General").toObject().value("sharedKey").toString();
        QCOMPARE(stored.size(), storedLength);
        if (key.size() > 4) // a single cipher word stays as it is
            QVERIFY(stored != QString::fromLatin1(key.toLatin1().toBase64()));

        TServerConfig loaded;
        loaded.Load(QFile(path), QString());
        QCOMPARE(loaded.SharedKey(), key);
    }

    void keyOutsideAsciiRoundTrips()
    {
        // Fifteen characters, three of them outside ASCII; the trip is made in memory, without a
        // file.
        const QString key = QString::fromUtf8("Grüße-Schlüssel");
        QCOMPARE(TServerConfig::DecodeSharedKey(TServerConfig::EncodeSharedKey(key)), key);
    }

    void keyIsStoredUnderTheSettingsPhrase()
    {
        const QString key = "Seventeen chars!!";
        const QString underDefault = TServerConfig::EncodeSharedKey(key);
        QCOMPARE(underDefault,
                 TServerConfig::EncodeSharedKey(key, Kestrova::DefaultSharedKeyPhrase()));

        // The second fixture puts its own phrase in force while it lives. Encoding without a
        // phrase argument follows the settings of the moment, so a key stored under one phrase
        // does not come back under another.
        SettingsFixture other("[comms]\nsharedKeyPhrase=AnotherPhraseOfLength\n");
        const QString underOther = TServerConfig::EncodeSharedKey(key);
        QVERIFY(underOther != underDefault);
        QCOMPARE(TServerConfig::DecodeSharedKey(underOther), key);
        QVERIFY(TServerConfig::DecodeSharedKey(underDefault) != key);
    }

    void decodeSkipsCharactersOutsideBase64()
    {
        const QString stored = TServerConfig::EncodeSharedKey("hunter22");
        // Two foreign characters go in after the third one, inside a Base64 group of four, so
        // decoding has to skip them before it forms the groups.
        QCOMPARE(TServerConfig::DecodeSharedKey(stored.left(3) + "!\n" + stored.mid(3)),
                 QString("hunter22"));
        QCOMPARE(TServerConfig::DecodeSharedKey(QString()), QString());
    }

    void loadOfEmptyOrMissingFileGivesLoadDefaults_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty file") << true;
        QTest::newRow("missing file") << false;
    }
    void loadOfEmptyOrMissingFileGivesLoadDefaults()
    {
        QFETCH(bool, exists);
        const QString path = fixture->Path("empty.txt");
        if (exists)
            WriteFile(path, QByteArray());
        TServerConfig record;
        // Values that differ from the defaults, so that each check below proves Load wrote the
        // field even though the file has no entry for it.
        record.SetSharedKey("before");
        record.SetPort(1);
        record.SetEncrypted(true);
        record.SetEnabled(true);
        record.Load(QFile(path), "Server Config");
        QCOMPARE(record.Hostname(), TServerConfig::DefaultHostname());
        QCOMPARE(record.SharedKey(), QString());
        QCOMPARE(record.Port(), quint16(26001));
        QVERIFY(!record.Enabled());
        QVERIFY(!record.Encrypted());
        QVERIFY(record.ValidateSSL());
    }

    void loadReadsPortAndFlagsAsTheSettingsLibrary_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<quint16>("expectedPort");
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<bool>("expectedFlag");
        // The port keeps its low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
        QTest::newRow("70000 wraps")
            << QByteArray("70000") << quint16(4464) << QByteArray("true") << true;
        QTest::newRow("-1") << QByteArray("-1") << quint16(65535) << QByteArray("FALSE") << false;
        QTest::newRow("no number") << QByteArray("port") << quint16(0) << QByteArray("0") << false;
        // QVariant reads a string as false when it is empty, "0" or "false" in any case, and as
        // true otherwise, hence "yes".
        QTest::newRow("plain") << QByteArray("26002") << quint16(26002) << QByteArray("yes")
                               << true;
        QTest::newRow("empty flag") << QByteArray("1") << quint16(1) << QByteArray("") << false;
    }
    void loadReadsPortAndFlagsAsTheSettingsLibrary()
    {
        QFETCH(QByteArray, port);
        QFETCH(quint16, expectedPort);
        QFETCH(QByteArray, flag);
        QFETCH(bool, expectedFlag);
        const QString path = fixture->Path("srvcfg.txt");
        // The host name carries zeros and a port, to show that Load applies the same host rule as
        // SetHostname.
        WriteFile(path, "[General]\nport=" + port + "\nenabled=" + flag + "\nencrypted=" + flag
                            + "\nvalidateSSL=" + flag + "\nhostname=010.001.002.003:99\n");
        TServerConfig record;
        record.Load(QFile(path), QString());
        QCOMPARE(record.Port(), expectedPort);
        QCOMPARE(record.Enabled(), expectedFlag);
        QCOMPARE(record.Encrypted(), expectedFlag);
        QCOMPARE(record.ValidateSSL(), expectedFlag);
        QCOMPARE(record.Hostname(), QString("10.1.2.3"));
    }

    void loadIgnoresADecodedKeyAboveTwentyCharacters()
    {
        // Enciphered directly, since EncodeSharedKey returns an empty text for more than 20
        // characters and could not produce such a file.
        QByteArray enciphered;
        QVERIFY(Kestrova::EncryptChunks(QByteArray(24, 'L'), enciphered,
                                        Kestrova::DefaultSharedKeyPhrase()));
        const QString path = fixture->Path("long.txt");
        WriteFile(path, "[General]\nsharedKey=" + enciphered.toBase64() + "\n");
        TServerConfig record;
        record.SetSharedKey("kept key");
        record.Load(QFile(path), QString());
        // An entry that is too long leaves the old key in place, unlike an absent entry, which
        // clears it.
        QCOMPARE(record.SharedKey(), QString("kept key"));
    }

    // A configuration file keeps its items and other groups; the record writes its six keys.
    // The INI writer spells the group's space as "%20" in the section header.
    void saveChangesOnlyItsGroup()
    {
        const QString path = fixture->Path("config.qzf");
        // The group already holds a port to be replaced and a key the record does not know.
        WriteFile(
            path,
            "[General]\nitem4=2\nitem6=10\n\n[Server%20Config]\nold=1\nport=1\n\n[Other]\nx=y\n");
        TServerConfig record;
        record.SetEnabled(true);
        record.SetHostname("kiosk.example:80");
        record.SetSharedKey("sharedsecret");
        record.SetPort(26010);
        record.SetValidateSSL(true);
        record.Save(QFile(path), "Server Config");

        const QJsonObject ini = ReadWithConfigParser(path);
        QVERIFY2(!ini.isEmpty(), "python3 could not read the file");
        QCOMPARE(ini.value("General").toObject(), (QJsonObject{{"item4", "2"}, {"item6", "10"}}));
        QCOMPARE(ini.value("Other").toObject(), (QJsonObject{{"x", "y"}}));
        const QJsonObject group = ini.value("Server%20Config").toObject();
        QCOMPARE(group.value("enabled").toString(), QString("true"));
        QCOMPARE(group.value("hostname").toString(), QString("kiosk.example"));
        QCOMPARE(group.value("sharedKey").toString(),
                 TServerConfig::EncodeSharedKey("sharedsecret"));
        QCOMPARE(group.value("port").toString(), QString("26010"));
        // Never set on the record, yet written: Save puts out all six keys, also those at their
        // defaults.
        QCOMPARE(group.value("encrypted").toString(), QString("false"));
        QCOMPARE(group.value("validateSSL").toString(), QString("true"));
        // Save overwrites its own keys one by one and does not empty the group first.
        QCOMPARE(group.value("old").toString(), QString("1"));

        TServerConfig loaded;
        loaded.Load(QFile(path), "Server Config");
        QCOMPARE(loaded, record);
    }

private:
    // Holds the settings and the test folder; the record tests above reach both only through it.
    std::unique_ptr<SettingsFixture> fixture;
};

// No widgets are used, so a plain QCoreApplication will do and no display is needed.
QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
