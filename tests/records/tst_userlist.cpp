/*
 * Tests how TUserList loads, saves and serialises users, with exact bytes on one side and CSV or
 * JSON text on the other. The helpers write and read raw bytes, so each encoding case is spelled
 * out here and not left to a text stream. Loading tests start from bytes, saving tests end in
 * bytes, and the round trip joins the two. The tests share one temporary directory and use
 * different file names in it.
 */
#include "records/TUserList.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;

namespace {

// Comparing the count with the size catches a short write as well as a failed open. The file
// closes on return, so the bytes are on disk before the list opens the path.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString &path)
{
    // The marker keeps a file that cannot be opened apart from an empty one, which the test of
    // saving an empty list depends on.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray Utf16LeWithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    // Writes the low byte first: U+00EB becomes EB 00. Code units are copied one by one without a
    // codec, so an unpaired surrogate such as U+DC2C reaches the file as 2C DC.
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

QStringList CsvLines(const TUserList &list)
{
    QStringList lines;
    for (const TUser &user : list)
        lines << user.ToCsv();
    return lines;
}

} // namespace

class TestUserList : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void loadsValidLinesOfAFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("users");

        QTest::newRow("two users and a blank line")
            << QByteArray("1,Ann,Lee,subject\n\n2,Bob,Ray,operator\n") << true
            << QStringList{"1,Ann,Lee,subject", "2,Bob,Ray,operator"};
        QTest::newRow("windows line ends")
            << QByteArray("1,Ann,Lee,subject\r\n2,Bob,Ray,operator\r\n") << true
            << QStringList{"1,Ann,Lee,subject", "2,Bob,Ray,operator"};
        // The lines fail for different reasons: too few fields, an empty ID, and both names empty.
        // With no user left the result is false, although the file itself could be read.
        QTest::newRow("only invalid lines")
            << QByteArray("1,Ann\n,Ann,Lee,subject\n3,,,operator\n") << false << QStringList{};
        QTest::newRow("empty file") << QByteArray() << true << QStringList{};
        // EB and FC followed by plain letters are not valid UTF-8, so without a mark these bytes
        // have to be read as one character each.
        QTest::newRow("latin-1 names") << QByteArray("7,Zo\xEB,M\xFCller,subject\n") << true
                                       << QStringList{QString::fromUtf8("7,Zoë,Müller,subject")};
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows: \xBF7 would be read as one escape.
        QTest::newRow("utf-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF"
                          "7,Zo\xC3\xAB,Lee,subject\n")
            << true << QStringList{QString::fromUtf8("7,Zoë,Lee,subject")};
        QTest::newRow("utf-16 with byte-order mark")
            << Utf16LeWithMark(QString::fromUtf8("7,Zoë,Lee,subject\n")) << true
            << QStringList{QString::fromUtf8("7,Zoë,Lee,subject")};
        // Read as the replacement character, which a save writes and reads back unchanged; a
        // second mark is a character, and stays one where a line is mended.
        QTest::newRow("utf-16 with an unpaired surrogate")
            << Utf16LeWithMark(QChar(0xFEFF) + QString::fromUtf8("7,Zo") + QChar(0xDC2C)
                               + ",Lee,subject\n")
            << true << QStringList{QChar(0xFEFF) + QString::fromUtf8("7,Zo\uFFFD,Lee,subject")};
    }
    void loadsValidLinesOfAFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, result);
        QFETCH(QStringList, users);
        const QString path = m_dir.filePath("users.txt");
        QVERIFY(WriteBytes(path, bytes));

        TUserList list;
        // This user must be gone afterwards in every row, which shows that loading replaces the
        // list and does not add to it.
        list.Append(TUser("old", "Old", "User", 0));
        QCOMPARE(list.LoadFromFile(path), result);
        QCOMPARE(CsvLines(list), users);
    }

    void missingFileGivesEmptyListAndFalse()
    {
        TUserList list;
        list.Append(TUser("old", "Old", "User", 0));
        QVERIFY(!list.LoadFromFile(m_dir.filePath("missing.txt")));
        QVERIFY(list.IsEmpty());
    }

    void savesOneLinePerUserInLatin1()
    {
        TUserList list;
        list.Append(TUser("1", "Zoë", "Müller", TUser::Subject));
        list.Append(TUser("", "No", "Id", TUser::Subject));
        list.Append(TUser("3", "Åsa", "Lee", TUser::Operator));
        const QString path = m_dir.filePath("saved.txt");
        QVERIFY(list.SaveToFile(path));
        // The invalid user leaves an empty line.
        QCOMPARE(ReadBytes(path),
                 QByteArray("1,Zo\xEB,M\xFCller,subject\n\n3,\xC5sa,Lee,operator\n"));
    }

    void nonAsciiNamesSurviveRoundTrip()
    {
        TUserList list;
        // The leading zeros would be lost if an ID passed through a number on its way to the file
        // and back.
        list.Append(TUser("0001", "Zoë", "Ångström", TUser::Subject));
        list.Append(TUser("0002", "Jürgen", "Núñez", TUser::Operator));
        const QString path = m_dir.filePath("roundtrip.txt");
        QVERIFY(list.SaveToFile(path));

        TUserList back;
        QVERIFY(back.LoadFromFile(path));
        QCOMPARE(CsvLines(back), CsvLines(list));
    }

    void savingOverAnExistingFileReplacesIt()
    {
        const QString path = m_dir.filePath("replace.txt");
        // The old content is longer than the new line, so a save that did not truncate would leave
        // some of the x bytes behind.
        QVERIFY(WriteBytes(path, QByteArray(500, 'x')));
        TUserList list;
        list.Append(TUser("1", "Ann", "Lee", TUser::Subject));
        QVERIFY(list.SaveToFile(path));
        QCOMPARE(ReadBytes(path), QByteArray("1,Ann,Lee,subject\n"));

        QVERIFY(TUserList().SaveToFile(path));
        QCOMPARE(ReadBytes(path), QByteArray());
    }

    // Covers two failures: parent folders that do not exist, which a save does not create, and a
    // path that is itself a directory.
    void savingWhereNoFileCanBeMadeFails()
    {
        TUserList list;
        list.Append(TUser("1", "Ann", "Lee", TUser::Subject));
        QVERIFY(!list.SaveToFile(m_dir.filePath("no/such/folder/users.txt")));
        QVERIFY(!list.SaveToFile(m_dir.path()));
    }

    void answersBadIndexesWithADefaultUser()
    {
        TUserList list;
        list.Append(TUser("1", "Ann", "Lee", TUser::Subject));
        QCOMPARE(list.At(0).ID(), QString("1"));
        QVERIFY(!std::as_const(list).At(1).IsValid());
        // Writes to the user returned for a bad index. The next calls must still give the default
        // ID U+FFFF, so the change may not leak into later answers or into the list.
        list.At(-1).SetID("spare");
        QCOMPARE(list.At(5).ID(), QString(QChar(0xFFFF)));
        QCOMPARE(std::as_const(list).At(-1).ID(), QString(QChar(0xFFFF)));
        QCOMPARE(list.Size(), 1);
    }

    void writesJsonOfEveryUser()
    {
        TUserList list;
        QCOMPARE(QJsonDocument(list.ToJson()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"Users":[]})"));

        list.Append(TUser("1", "Ann", "Lee", TUser::Subject));
        // An empty last name is written as an empty string, not left out. QJsonObject keeps its
        // keys sorted, so the exact text can be compared.
        list.Append(TUser("2", "Bob", "", TUser::Operator));
        QCOMPARE(QJsonDocument(list.ToJson()).toJson(QJsonDocument::Compact),
                 QByteArray(
                     R"({"Users":[{"FirstName":"Ann","ID":"1","LastName":"Lee","Type":"subject"},)"
                     R"({"FirstName":"Bob","ID":"2","LastName":"","Type":"operator"}]})"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestUserList)
#include "tst_userlist.moc"
