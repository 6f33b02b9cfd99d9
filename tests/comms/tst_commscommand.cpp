/*
 * Checks the text that a TCommsCommand builds under its transport's length limit. Each bound
 * command gets a LimitOnly transport, takes a text or arguments, and is then asked for its text
 * and validity; nothing is sent, so no connection comes into it. Ordinary values are cut to the
 * room left, though not inside an escape, while a value that must go whole makes the command
 * invalid if it does not fit.
 */
#include "comms/TCommsBase.h"
#include "comms/TCommsCommand.h"

#include <QtTest>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;

namespace {

// Only the limit of a transport matters to a command.
class LimitOnly : public TCommsBase
{
public:
    explicit LimitOnly(int limit) : limit(limit) {}
    int MaxCommandLength() const override { return limit; }

protected:
    void OpenConnectionActual() override {}
    void CloseConnectionActual() override {}
    void WriteCommand(const TCommsCommand &) override {}

private:
    int limit;
};

} // namespace

class TestCommsCommand : public QObject
{
    Q_OBJECT

private slots:
    void bindingAppliesTheCgiRuleAndTheLimit_data();
    void bindingAppliesTheCgiRuleAndTheLimit();
    void unboundCommandsStayEmptyAndInvalid();
    void argumentsAreCutUnderTheLimitWithoutSplittingEscapes_data();
    void argumentsAreCutUnderTheLimitWithoutSplittingEscapes();
    void wholeValuesThatDoNotFitInvalidateTheCommand_data();
    void wholeValuesThatDoNotFitInvalidateTheCommand();
    void loggableTextHidesPasswordValues_data();
    void loggableTextHidesPasswordValues();
};

// A valid text has ".cgi" in either case, with a name before it and a question mark after it. If
// the text ends at ".cgi", the question mark is added.
void TestCommsCommand::bindingAppliesTheCgiRuleAndTheLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("result");

    // 8 + 62 = 70 characters, 7 more than the short limit allows.
    const QString seventy = QStringLiteral("log.cgi?") + QString(62, QLatin1Char('x'));
    QTest::newRow("bare name gets its ?") << 63 << "status.cgi" << true << "status.cgi?";
    QTest::newRow("any case") << 63 << "STATUS.CGI?x" << true << "STATUS.CGI?x";
    QTest::newRow("name at index 0") << 63 << ".cgi?x" << false << ".cgi?x";
    QTest::newRow("no .cgi") << 63 << "statuscgi?" << false << "statuscgi?";
    QTest::newRow("other character after") << 63 << "log.cgiX" << false << "log.cgiX";
    QTest::newRow("valid text cut to the limit") << 63 << seventy << true << seventy.left(63);
    QTest::newRow("extended limit keeps it whole") << 507 << seventy << true << seventy;
    // 69 characters against a limit of 5. The text fails the CGI rule, so it is kept as given and
    // the limit is not applied.
    QTest::newRow("invalid text is never cut") << 5 << seventy.mid(1).replace("cgi", "cgx") << false
                                               << seventy.mid(1).replace("cgi", "cgx");
}

void TestCommsCommand::bindingAppliesTheCgiRuleAndTheLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, result);

    LimitOnly transport(limit);
    const TCommsCommand bound(&transport, text);
    QCOMPARE(bound.IsValid(), valid);
    QCOMPARE(bound.Text(), result);

    // SetText runs the same rule again.
    TCommsCommand changed(&transport, QStringLiteral("x.cgi?"));
    changed.SetText(text);
    QCOMPARE(changed.IsValid(), valid);
    QCOMPARE(changed.Text(), result);
}

// Without a transport, texts and arguments are ignored, and the getters still give their defaults.
void TestCommsCommand::unboundCommandsStayEmptyAndInvalid()
{
    TCommsCommand command;
    command.SetText(QStringLiteral("status.cgi"));
    command.AddArgument(QStringLiteral("a"), QStringLiteral("b"), false);
    QVERIFY(!command.IsValid());
    QVERIFY(command.Text().isEmpty());
    QCOMPARE(command.Timeout(), 10000);
    QCOMPARE(command.Retries(), 0);
    QCOMPARE(command.MaxLength(), 63);

    LimitOnly transport(63);
    // Bound, but without ".cgi": adding an argument to an invalid command leaves its text alone,
    // so no "a=b" appears.
    TCommsCommand invalid(&transport, QStringLiteral("nothing"));
    invalid.AddArgument(QStringLiteral("a"), QStringLiteral("b"), false);
    QCOMPARE(invalid.Text(), QStringLiteral("nothing"));
}

// After a split, the last value holds what was appended, in encoded form if encoding was asked
// for. The rest holds what was left out in the form it was given, so it can be passed to a further
// call without being encoded twice.
void TestCommsCommand::argumentsAreCutUnderTheLimitWithoutSplittingEscapes_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("keysAndValues"); // key, value, key, value...
    QTest::addColumn<bool>("encode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("appended"); // of the last value
    QTest::addColumn<QString>("rest");     // of the last value

    QTest::newRow("one argument") << 63 << "x.cgi?" << QStringList{"a", "b"} << false << "x.cgi?a=b"
                                  << "b"
                                  << "";
    // The & goes between arguments; straight after the question mark there is none.
    QTest::newRow("two arguments")
        << 63 << "x.cgi?" << QStringList{"a", "b", "c", "d"} << false << "x.cgi?a=b&c=d"
        << "d"
        << "";
    QTest::newRow("bare word") << 63 << "x.cgi?" << QStringList{"", "b"} << false << "x.cgi?b"
                               << "b"
                               << "";
    QTest::newRow("encoded") << 63 << "x.cgi?" << QStringList{"", "a b/c"} << true
                             << "x.cgi?a%20b%2Fc"
                             << "a%20b%2Fc"
                             << "";
    QTest::newRow("non-ASCII as UTF-8")
        << 63 << "x.cgi?" << QStringList{"m", "\u00e9~-._"} << true << "x.cgi?m=%C3%A9~-._"
        << "%C3%A9~-._"
        << "";
    // "x.cgi?" is 6 characters: limits 11, 10 and 9 leave 5, 4 and 3 for "ab%2Fcd".
    QTest::newRow("escape fits whole")
        << 11 << "x.cgi?" << QStringList{"", "ab/cd"} << true << "x.cgi?ab%2F"
        << "ab%2F"
        << "cd";
    // Room for 3 characters would end at "ab%", so the cut goes back to "ab". The rest is "/cd",
    // from the value before encoding, and not "2Fcd".
    QTest::newRow("escape cut after %")
        << 9 << "x.cgi?" << QStringList{"", "ab/cd"} << true << "x.cgi?ab"
        << "ab"
        << "/cd";
    QTest::newRow("escape cut after %2")
        << 10 << "x.cgi?" << QStringList{"", "ab/cd"} << true << "x.cgi?ab"
        << "ab"
        << "/cd";
    // A value passed unencoded gets the same care: 4 characters would end at "ab%2".
    QTest::newRow("raw % is kept whole too")
        << 10 << "x.cgi?" << QStringList{"", "ab%2Fcd"} << false << "x.cgi?ab"
        << "ab"
        << "%2Fcd";
    // A character's escapes stay together, so the kiosk never gets half a character.
    QTest::newRow("two-byte character not split")
        << 10 << "x.cgi?" << QStringList{"", "a\u00e9b"} << true << "x.cgi?a"
        << "a"
        << "\u00e9b";
    // The character's four UTF-8 bytes take 12 characters. After the x there is room for 9,
    // exactly three escapes, but they go together or not at all.
    QTest::newRow("four-byte character not split")
        << 16 << "x.cgi?" << QStringList{"", "x\U0001F600"} << true << "x.cgi?x"
        << "x"
        << "\U0001F600";
    // The two escapes need 6 characters and there are 4, so the value comes back empty and all of
    // it is in the rest.
    QTest::newRow("no room for the first character")
        << 10 << "x.cgi?" << QStringList{"", "\u00e9"} << true << "x.cgi?"
        << ""
        << "\u00e9";
    QTest::newRow("character fits whole")
        << 13 << "x.cgi?" << QStringList{"", "a\u00e9b"} << true << "x.cgi?a%C3%A9"
        << "a%C3%A9"
        << "b";
    // Without encoding, the link between escapes and characters is not considered: "a%C3" fills
    // the 4 characters exactly, and a cut between two escapes is allowed even within a UTF-8
    // character.
    QTest::newRow("raw value cut at any escape")
        << 10 << "x.cgi?" << QStringList{"", "a%C3%A9b"} << false << "x.cgi?a%C3"
        << "a%C3"
        << "%A9b";
    // The text is already at its limit of 9. The key is still added, which makes 12, but the value
    // is not. Neither the value nor the remainder is written to, unlike in the row with no room
    // for the first character.
    QTest::newRow("full text drops the value")
        << 9 << "x.cgi?abc" << QStringList{"k", "v"} << false << "x.cgi?abc&k="
        << "v"
        << "untouched";
}

// Runs AddArgument and AddArgumentSplit side by side on equal commands. Both must build the same
// text; the split form also reports what went in and what was left out.
void TestCommsCommand::argumentsAreCutUnderTheLimitWithoutSplittingEscapes()
{
    QFETCH(int, limit);
    QFETCH(QString, start);
    QFETCH(QStringList, keysAndValues);
    QFETCH(bool, encode);
    QFETCH(QString, text);
    QFETCH(QString, appended);
    QFETCH(QString, rest);

    LimitOnly transport(limit);
    TCommsCommand plain(&transport, start);
    TCommsCommand split(&transport, start);
    QString value;
    // Tells a remainder that the call cleared from one it did not touch.
    QString remainder = QStringLiteral("untouched");
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2) {
        plain.AddArgument(keysAndValues.at(i), keysAndValues.at(i + 1), encode);
        // The call changes this value in place, so it is set anew for each pair; after the loop it
        // belongs to the last one.
        value = keysAndValues.at(i + 1);
        split.AddArgumentSplit(keysAndValues.at(i), value, &remainder, encode);
    }
    QCOMPARE(plain.Text(), text);
    QCOMPARE(split.Text(), text);
    QCOMPARE(value, appended);
    QCOMPARE(remainder, rest);
}

// "FR.cgi?P=" is 9 characters and the encoded value 17, so a limit of 26 fits exactly and 25 does
// not. The value is then left out altogether, since a path cut short would name something else.
void TestCommsCommand::wholeValuesThatDoNotFitInvalidateTheCommand_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    QTest::newRow("fits") << 63 << "sd:/A B.CSV" << true << "FR.cgi?P=sd%3A%2FA%20B.CSV";
    QTest::newRow("fits exactly") << 26 << "sd:/A B.CSV" << true << "FR.cgi?P=sd%3A%2FA%20B.CSV";
    QTest::newRow("one character short") << 25 << "sd:/A B.CSV" << false << "FR.cgi?P=";
}

void TestCommsCommand::wholeValuesThatDoNotFitInvalidateTheCommand()
{
    QFETCH(int, limit);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    LimitOnly transport(limit);
    TCommsCommand command(&transport, QStringLiteral("FR.cgi"));
    command.AddWholeArgument(QStringLiteral("P"), value, true);
    QCOMPARE(command.IsValid(), valid);
    QCOMPARE(command.Text(), text);
    // Holds whether or not the value fitted, as the limit can still change between building the
    // command and sending it.
    QVERIFY(command.MustGoWhole());
}

// The value is masked up to the next & or the end of the text, wherever the argument stands. The
// mask is three stars for one digit as for five, so the length does not show.
void TestCommsCommand::loggableTextHidesPasswordValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("loggable");

    QTest::newRow("login") << "login.cgi?hashed&password=48213"
                           << "login.cgi?hashed&password=***";
    QTest::newRow("first argument") << "login.cgi?password=7&x=1"
                                    << "login.cgi?password=***&x=1";
    QTest::newRow("nothing to hide") << "config.cgi?getAllItems"
                                     << "config.cgi?getAllItems";
}

// LoggableText is static and works on the bare text, so no transport or command is needed.
void TestCommsCommand::loggableTextHidesPasswordValues()
{
    QFETCH(QString, text);
    QFETCH(QString, loggable);
    QCOMPARE(TCommsCommand::LoggableText(text), loggable);
}

QTEST_GUILESS_MAIN(TestCommsCommand)
#include "tst_commscommand.moc"
