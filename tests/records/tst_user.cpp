/*
 * Checks the user record as it is read from and written to CSV lines and JSON, and the limits on
 * its fields. A user is valid with an id of 1 to 20 characters and at least one name; ToCsv gives
 * an empty text for one that is not. Names are cut to 50 characters on reading and by the setters,
 * ids are not. The ways to set the type differ: CSV falls back to subject, while JSON and
 * SetTypeFromName keep the old type when the name is unknown.
 */
#include "records/TUser.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Kestrova;

class TestUser : public QObject
{
    Q_OBJECT

private slots:
    void readsCsvLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("csv");

        QTest::newRow("trimmed operator") << "1234, Ann ,Lee,operator" << true << "1234"
                                          << "Ann"
                                          << "Lee" << 1 << "1234,Ann,Lee,operator";
        // One of the two names is enough. With both empty, as in the next row, the user is not
        // valid, though the fields are still filled in.
        QTest::newRow("last name only") << "1234,,Lee,subject" << true << "1234"
                                        << ""
                                        << "Lee" << 0 << "1234,,Lee,subject";
        QTest::newRow("no name") << "1234,,,subject" << false << "1234"
                                 << ""
                                 << "" << 0 << "";
        QTest::newRow("empty id") << ",Ann,Lee,subject" << false << ""
                                  << "Ann"
                                  << "Lee" << 0 << "";
        QTest::newRow("id of 20") << QString(20, '9') + ",Ann,Lee,subject" << true
                                  << QString(20, '9') << "Ann"
                                  << "Lee" << 0 << QString(20, '9') + ",Ann,Lee,subject";
        QTest::newRow("id of 21") << QString(21, '9') + ",Ann,Lee,subject" << false
                                  << QString(21, '9') << "Ann"
                                  << "Lee" << 0 << "";
        // Cutting a 25-character id to 20 would turn it into a valid but different id, so it is
        // kept whole and the user is refused.
        QTest::newRow("id never cut")
            << QString(25, '1') + ",Ann,Lee,subject" << false << QString(25, '1') << "Ann"
            << "Lee" << 0 << "";
        // The type field is an operator if it contains the lower-case word, so "operators" and
        // "xoperator" below count as well, while a capital letter makes it a subject. Writing the
        // user back gives the plain name, so such lines do not come out as they went in.
        QTest::newRow("capital Operator is a subject") << "1234,Ann,Lee,Operator" << true << "1234"
                                                       << "Ann"
                                                       << "Lee" << 0 << "1234,Ann,Lee,subject";
        QTest::newRow("operators") << "1234,Ann,Lee,operators" << true << "1234"
                                   << "Ann"
                                   << "Lee" << 1 << "1234,Ann,Lee,operator";
        QTest::newRow("xoperator") << "1234,Ann,Lee,xoperator" << true << "1234"
                                   << "Ann"
                                   << "Lee" << 1 << "1234,Ann,Lee,operator";
        QTest::newRow("unknown is a subject") << "1234,Ann,Lee,unknown" << true << "1234"
                                              << "Ann"
                                              << "Lee" << 0 << "1234,Ann,Lee,subject";
        QTest::newRow("empty type") << "1234,Ann,Lee," << true << "1234"
                                    << "Ann"
                                    << "Lee" << 0 << "1234,Ann,Lee,subject";
        QTest::newRow("extra field ignored") << "1234,Ann,Lee,operator,extra" << true << "1234"
                                             << "Ann"
                                             << "Lee" << 1 << "1234,Ann,Lee,operator";
        // A name that is too long is shortened and the user stays valid, unlike one with a long
        // id.
        QTest::newRow("first name cut to 50")
            << "7," + QString(60, 'a') + ",Lee,subject" << true << "7" << QString(50, 'a') << "Lee"
            << 0 << "7," + QString(50, 'a') + ",Lee,subject";
        // A name cut before its spaces is written, and reads back, without them.
        QTest::newRow("last name cut at spaces")
            << "7,Ann," + QString(48, 'b') + "   x,subject" << true << "7"
            << "Ann" << QString(48, 'b') << 0 << "7,Ann," + QString(48, 'b') + ",subject";
        // A line taken from a file with Windows line ends keeps its carriage return. It belongs to
        // the last field and is dropped there, so the type still reads as operator. The accented
        // names need this source to be stored as UTF-8.
        QTest::newRow("carriage return at end") << "42,Zoë,Ørsted,operator\r" << true << "42"
                                                << "Zoë"
                                                << "Ørsted" << 1 << "42,Zoë,Ørsted,operator";
    }
    void readsCsvLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QString, id);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFETCH(int, type);
        QFETCH(QString, csv);

        TUser user;
        QCOMPARE(user.FromCsvLine(line), valid);
        QCOMPARE(user.IsValid(), valid);
        QCOMPARE(user.ID(), id);
        QCOMPARE(user.FirstName(), firstName);
        QCOMPARE(user.LastName(), lastName);
        QCOMPARE(user.Type(), type);
        // Invalid rows expect an empty text here, so the check also shows that a refused user is
        // not written out.
        QCOMPARE(user.ToCsv(), csv);
    }

    void lineWithoutFourFieldsLeavesUserAlone()
    {
        // A new user holds the single character U+FFFF as its id, not an empty text. The id is
        // within the length limit, but the user has no name and so is not valid.
        TUser fresh;
        QVERIFY(!fresh.FromCsvLine("1234,Ann,Lee"));
        QCOMPARE(fresh.ID(), QString(QChar(0xFFFF)));
        QVERIFY(!fresh.IsValid());

        // The field count is checked before anything is stored: with three fields the call fails
        // and the user keeps its old values.
        TUser known("9", "Ann", "Lee", TUser::Operator);
        QVERIFY(!known.FromCsvLine("1234,Bob,Ray"));
        QCOMPARE(known.ID(), QString("9"));
        QCOMPARE(known.FirstName(), QString("Ann"));
        QCOMPARE(known.Type(), int(TUser::Operator));
    }

    void writesUnknownTypeName()
    {
        // The constructor takes any number as the type, and 7 has no name. The user is still valid
        // and gets written, since the type plays no part in validity.
        const TUser user("5", "Ann", "Lee", 7);
        QCOMPARE(user.TypeName(), QString("unknown"));
        QCOMPARE(user.ToCsv(), QString("5,Ann,Lee,unknown"));
        QCOMPARE(user.ToJson().value("Type").toString(), QString("unknown"));

        // The type does not survive this round trip: "unknown" is read back as a subject, not as
        // 7.
        TUser back;
        QVERIFY(back.FromCsvLine(user.ToCsv()));
        QCOMPARE(back.Type(), int(TUser::Subject));
    }

    void setsTypeOnlyFromExactNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("subject") << "subject" << 0;
        QTest::newRow("operator") << "operator" << 1;
        QTest::newRow("Operator") << "Operator" << 7;
        QTest::newRow("admin") << "admin" << 7;
        QTest::newRow("empty") << "" << 7;
    }
    void setsTypeOnlyFromExactNames()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        // Starting at 7, which no name stands for, makes it visible whether the call left the type
        // alone. Only the two exact names change it; even "Operator", which CSV reads as a
        // subject, does nothing here.
        TUser user("5", "Ann", "Lee", 7);
        user.SetTypeFromName(name);
        QCOMPARE(user.Type(), expected);
    }

    void settersCutNamesButNotIds()
    {
        TUser user;
        user.SetID(QString(30, 'x'));
        user.SetFirstName(QString(51, 'f'));
        user.SetLastName(QString(80, 'l'));
        QCOMPARE(user.ID().size(), 30);
        QCOMPARE(user.FirstName(), QString(50, 'f'));
        QCOMPARE(user.LastName(), QString(50, 'l'));

        // The constructor stores names as given, so 60 characters stay 60. The limit of 50 holds
        // only for names that come in through the setters or a reader.
        const TUser unchecked("1", QString(60, 'f'), QString(60, 'l'), 1);
        QCOMPARE(unchecked.FirstName().size(), 60);
    }

    void jsonRoundTripsThroughIndependentText()
    {
        // The id has leading zeros, which would be lost if it were written as a JSON number, and
        // the names hold an apostrophe and accented letters that must come through the text
        // unchanged.
        const TUser user("0042", "Zoë", "O'Brien-Núñez", TUser::Operator);
        const QByteArray text = QJsonDocument(user.ToJson()).toJson();
        const QJsonObject parsed = QJsonDocument::fromJson(text).object();
        // The keys come back in alphabetical order, as QJsonObject sorts them, so this compares
        // the set of keys and not the order of writing.
        QCOMPARE(parsed.keys(), (QStringList{"FirstName", "ID", "LastName", "Type"}));
        QCOMPARE(parsed.value("ID").toString(), QString("0042"));
        QCOMPARE(parsed.value("Type").toString(), QString("operator"));

        TUser back;
        QVERIFY(back.FromJson(parsed));
        QCOMPARE(back.ID(), user.ID());
        QCOMPARE(back.FirstName(), user.FirstName());
        QCOMPARE(back.LastName(), user.LastName());
        QCOMPARE(back.Type(), user.Type());
    }

    void readsJsonLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("firstNameLength");
        QTest::addColumn<int>("type");
        // The type stays 1, the operator it was before the call, because "admin" is not a known
        // name. A missing type behaves the same.
        QTest::newRow("type admin keeps type")
            << QByteArray(R"({"ID":"1","FirstName":"A","Type":"admin"})") << true << "1" << 1 << 1;
        QTest::newRow("type missing keeps type")
            << QByteArray(R"({"ID":"1","LastName":"B"})") << true << "1" << 0 << 1;
        QTest::newRow("subject") << QByteArray(R"({"ID":"1","FirstName":"A","Type":"subject"})")
                                 << true << "1" << 1 << 0;
        // The number 12 is not turned into text; the id becomes empty, which makes the user
        // invalid.
        QTest::newRow("numeric id is no string")
            << QByteArray(R"({"ID":12,"FirstName":"A"})") << false << "" << 1 << 1;
        QTest::newRow("long first name cut")
            << QByteArray(R"({"ID":"1","FirstName":")") + QByteArray(70, 'n') + QByteArray(R"("})")
            << true << "1" << 50 << 1;
        QTest::newRow("no names") << QByteArray(R"({"ID":"1"})") << false << "1" << 0 << 1;
    }
    void readsJsonLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, id);
        QFETCH(int, firstNameLength);
        QFETCH(int, type);
        // The old values show what a missing key does: id and names are emptied, only the type is
        // kept. The row without names is invalid for that reason, as neither "Old" nor "Name" is
        // left over.
        TUser user("old", "Old", "Name", TUser::Operator);
        QCOMPARE(user.FromJson(QJsonDocument::fromJson(json).object()), valid);
        QCOMPARE(user.ID(), id);
        QCOMPARE(user.FirstName().size(), firstNameLength);
        QCOMPARE(user.Type(), type);
    }
};

QTEST_GUILESS_MAIN(TestUser)
#include "tst_user.moc"
