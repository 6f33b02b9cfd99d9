/*
 * Checks that a text protected under a key file comes back unchanged, and that altered values,
 * foreign values and unusable keys are refused with the expected message. Each case builds its own
 * KeyPlace, so the first Protect on a non-empty text creates the key there, and later calls read
 * it. The refusal tests start from a good value, damage either the value or the key's place, and
 * then look at the returned text, the reason and what is left on disk. The last test checks the
 * modes and names of what gets created beside a settings file.
 */
#include "foundation/TProtectedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Kestrova::TProtectedValue;

namespace {

// A key folder below a setup folder in a temporary folder.
struct KeyPlace
{
    // Members are initialised in the order of declaration, and each one below uses those above it,
    // so the order must stay. Apart from the temporary folder these are only paths; the tests or
    // Protect create what lies there. The temporary folder is destroyed last and takes the key
    // with it.
    QTemporaryDir dir;
    QString setup = dir.path() + QStringLiteral("/setup");
    QString folder = setup + QLatin1Char('/') + TProtectedValue::KeyFolderName();
    QString file = folder + QLatin1Char('/') + TProtectedValue::KeyFileName();
    TProtectedValue protector{folder};
};

// Uses lstat, so a link would show its own mode and not its target's; -1 stands for a failed call.
int Mode(const QString &path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// What lies at the path, without following a link: kind, owner, mode and content.
QString Describe(const QString &path)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    QFile file(path);
    // Opening a link would read its target, so only a regular file's bytes are taken. For other
    // kinds, or when opening fails, the content part stays empty.
    const QByteArray content
        = S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(int(info.st_mode & S_IFMT), 0, 8)
        .arg(info.st_uid)
        .arg(int(info.st_mode & 07777), 0, 8)
        .arg(QString::fromLatin1(content.toHex()), QFileInfo(path).symLinkTarget());
}

// The file is closed before chmod, so buffered bytes are written out first. The comma expression
// lets this happen inside the chain, and a failure at an earlier step skips it.
bool WriteFile(const QString &path, const QByteArray &bytes, int mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size()
           && (file.close(), ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

// The stored form with its Base64 body replaced.
QString Rebuild(const QByteArray &body)
{
    return TProtectedValue::Mark() + QString::fromLatin1(body.toBase64());
}

// The inverse of Rebuild: takes off the mark and decodes the rest to the raw bytes, which the
// tests can then measure or alter.
QByteArray Body(const QString &stored)
{
    return QByteArray::fromBase64(stored.mid(TProtectedValue::Mark().size()).toLatin1());
}

// Sets the process's file mode mask for one test and puts the old one back.
class UmaskScope
{
public:
    // The mask belongs to the whole process. Restoring it in the destructor also covers a QVERIFY
    // that leaves the test early.
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }

private:
    mode_t old;
};

// The first five alter the decoded body; the last three replace the finished string after the body
// has been rebuilt.
enum Change { NonceByte, TagByte, TextByte, CutShort, TooShort, NotBase64, MarkOnly, OtherKey };
enum Fault {
    Missing,
    TooShortKey,
    TooLongKey,
    OpenToOthers,
    OpenToGroup,
    KeyIsLink,
    KeyIsFolder,
    KeyOfAnother,
    FolderIsLink,
    FolderOfAnother
};

} // namespace

// Lets the enums travel through test data columns and QFETCH. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Fault)

class TestProtectedValue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the one of the same name ending in _data, which fills the
    // table, and then runs the test once for each row.
    void roundTripsTextsUnderOneKey_data();
    void roundTripsTextsUnderOneKey();
    void refusesChangedOrForeignValues_data();
    void refusesChangedOrForeignValues();
    void refusesUnusableKeyAndLeavesItAlone_data();
    void refusesUnusableKeyAndLeavesItAlone();
    void makesKeyForOwnerOnlyInAFolderOfItsOwn_data();
    void makesKeyForOwnerOnlyInAFolderOfItsOwn();
};

void TestProtectedValue::roundTripsTextsUnderOneKey_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("digits") << "46813";
    // Separators, quotes, percent signs and backslashes have a meaning in INI files or in their
    // escapes, so they must come back exactly.
    QTest::newRow("characters of the INI form") << "p4ss;w=rd,\"%\\";
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("Пароль-密码-🔑");
    QTest::newRow("long") << QString(3000, QLatin1Char('x'));
    // Must be enciphered like other texts, not passed through because of how it begins.
    QTest::newRow("looks protected itself") << "protected:abc";
}

void TestProtectedValue::roundTripsTextsUnderOneKey()
{
    QFETCH(QString, plain);
    KeyPlace place;
    QString stored;
    QString again;
    QString error;
    QVERIFY2(place.protector.Protect(plain, stored, &error), qPrintable(error));
    // The same text under the same key must give a different result the second time; equal results
    // would mean that the nonce was used again.
    QVERIFY(place.protector.Protect(plain, again));
    QVERIFY(TProtectedValue::IsProtected(stored));
    QVERIFY(stored != again);
    QVERIFY(!stored.mid(TProtectedValue::Mark().size()).contains(plain));
    // Nonce, tag and the enciphered UTF-8 text.
    QCOMPARE(Body(stored).size(), 24 + 16 + plain.toUtf8().size());

    QString read;
    QVERIFY2(place.protector.Unprotect(stored, read, &error), qPrintable(error));
    QCOMPARE(read, plain);
    // A new object knows just the folder, so it has to find the key in the file the first object
    // left there.
    QVERIFY(TProtectedValue(place.folder).Unprotect(again, read));
    QCOMPARE(read, plain);

    // Nothing to hide: an empty text stays empty and needs no key.
    KeyPlace empty;
    QVERIFY(empty.protector.Protect(QString(), stored));
    QVERIFY(stored.isEmpty());
    QVERIFY(!QFileInfo::exists(empty.folder));
}

void TestProtectedValue::refusesChangedOrForeignValues_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("error");
    // Two messages are told apart. A value whose form is wrong, being too short or not Base64, is
    // damaged; one of proper form that fails the check against the key counts as changed.
    const QString changed
        = QStringLiteral("The protected value was changed, or was protected under another key");
    const QString damaged = QStringLiteral("The protected value is damaged");
    QTest::newRow("one byte of the nonce") << NonceByte << changed;
    QTest::newRow("one byte of the tag") << TagByte << changed;
    QTest::newRow("one byte of the text") << TextByte << changed;
    // The text has 15 bytes, so the body shrinks from 55 to 54. That is still longer than nonce
    // and tag, so the check has to catch it, not the length test.
    QTest::newRow("last byte cut off") << CutShort << changed;
    QTest::newRow("shorter than nonce and tag") << TooShort << damaged;
    QTest::newRow("not Base64") << NotBase64 << damaged;
    QTest::newRow("the mark alone") << MarkOnly << damaged;
    QTest::newRow("protected under another key") << OtherKey << changed;
}

void TestProtectedValue::refusesChangedOrForeignValues()
{
    QFETCH(Change, change);
    QFETCH(QString, error);
    KeyPlace place;
    QString stored;
    QVERIFY(place.protector.Protect(QStringLiteral("Secret-Password"), stored));
    QByteArray body = Body(stored);
    QString tampered;
    // Bytes 0 to 23 of the body are the nonce, 24 to 39 the tag, and the text starts at 40. Each
    // XOR flips a single bit, so the byte is certain to differ.
    switch (change) {
    case NonceByte:
        body[0] = char(body[0] ^ 0x01);
        break;
    case TagByte:
        body[24] = char(body[24] ^ 0x80);
        break;
    case TextByte:
        body[body.size() - 1] = char(body[body.size() - 1] ^ 0x10);
        break;
    case CutShort:
        body.chop(1);
        break;
    case TooShort:
        // One byte less than the 24 + 16 that nonce and tag need.
        body.truncate(39);
        break;
    // The remaining changes leave the body as it is; the string built from it is replaced below.
    default:
        break;
    }
    tampered = Rebuild(body);
    // The asterisk is not in the Base64 alphabet. It takes the place of one character, so the
    // string keeps its length.
    if (change == NotBase64)
        tampered = stored.left(20) + QLatin1Char('*') + stored.mid(21);
    if (change == MarkOnly)
        tampered = TProtectedValue::Mark();
    if (change == OtherKey) {
        // Another temporary folder means another key. The text is the same, so the key is what
        // makes this value foreign.
        KeyPlace other;
        QVERIFY(other.protector.Protect(QStringLiteral("Secret-Password"), tampered));
    }

    // Filled beforehand to show that a refusal empties the result and does not leave an old text
    // for the caller to use.
    QString plain = QStringLiteral("left over");
    QString reason;
    QVERIFY(!place.protector.Unprotect(tampered, plain, &reason));
    QVERIFY(plain.isEmpty());
    QCOMPARE(reason, error);
    // The untouched value still opens, so the refusal spoiled neither the key nor the object.
    QVERIFY(place.protector.Unprotect(stored, plain));
    QCOMPARE(plain, QStringLiteral("Secret-Password"));
}

void TestProtectedValue::refusesUnusableKeyAndLeavesItAlone_data()
{
    // The paths are known only once a row runs, so the messages carry {file} and {folder}, which
    // the test fills in.
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("lost") << Missing << "The key file \"{file}\" is missing";
    QTest::newRow("damaged, too short") << TooShortKey << "The key file \"{file}\" is damaged";
    QTest::newRow("damaged, too long") << TooLongKey << "The key file \"{file}\" is damaged";
    QTest::newRow("mode 644")
        << OpenToOthers
        << "The key file \"{file}\" is open to other users (mode 644); it is used only when its "
           "owner alone may read it (mode 600)";
    QTest::newRow("mode 640")
        << OpenToGroup
        << "The key file \"{file}\" is open to other users (mode 640); it is used only when its "
           "owner alone may read it (mode 600)";
    QTest::newRow("a link to a good key")
        << KeyIsLink << "The key file \"{file}\" is a link; it is not used";
    QTest::newRow("a folder") << KeyIsFolder
                              << "The key file \"{file}\" is not a plain file; it is not used";
    QTest::newRow("of another owner")
        << KeyOfAnother << "The key file \"{file}\" belongs to another user; it is not used";
    QTest::newRow("key folder is a link")
        << FolderIsLink << "The key folder \"{folder}\" is a link or not a folder; it is not used";
    QTest::newRow("key folder of another owner")
        << FolderOfAnother << "The key folder \"{folder}\" belongs to another user; it is not used";
}

void TestProtectedValue::refusesUnusableKeyAndLeavesItAlone()
{
    QFETCH(Fault, fault);
    QFETCH(QString, error);
    KeyPlace place;
    QString stored;
    // Creates the key that the cases below spoil, and a value that was readable until then.
    QVERIFY(place.protector.Protect(QStringLiteral("Secret"), stored));
    QFile key(place.file);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray good = key.readAll();
    key.close();

    const QString elsewhere = place.dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    // An owner id that differs from the one the test runs under; it is turned back into a number
    // for chown.
    const QByteArray otherOwner = QByteArray::number(::geteuid() + 12345);
    // Skips just this row, before anything has been changed.
    if ((fault == KeyOfAnother || fault == FolderOfAnother) && ::geteuid() != 0)
        QSKIP("Only root can give a file to another user");
    switch (fault) {
    case Missing:
        QVERIFY(QFile::remove(place.file));
        break;
    case TooShortKey:
        // The good key has 32 bytes. This row leaves 31 and the next makes 33, both with mode
        // 0600, so the length alone is at fault.
        QVERIFY(WriteFile(place.file, good.left(31), 0600));
        break;
    case TooLongKey:
        QVERIFY(WriteFile(place.file, good + 'x', 0600));
        break;
    case OpenToOthers:
        QVERIFY(::chmod(QFile::encodeName(place.file).constData(), 0644) == 0);
        break;
    case OpenToGroup:
        QVERIFY(::chmod(QFile::encodeName(place.file).constData(), 0640) == 0);
        break;
    case KeyIsLink:
        // The moved key keeps its content and mode, so being reached through a link is the one
        // reason left to refuse it.
        QVERIFY(QFile::rename(place.file, elsewhere + QStringLiteral("/good.key")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/good.key"), place.file));
        break;
    case KeyIsFolder:
        QVERIFY(QFile::remove(place.file) && QDir().mkdir(place.file));
        break;
    case KeyOfAnother:
        // A group of -1 tells chown to leave the group as it is.
        QVERIFY(::chown(QFile::encodeName(place.file).constData(), uid_t(otherOwner.toUInt()),
                        gid_t(-1))
                == 0);
        break;
    case FolderIsLink:
        // The whole folder moves with its good key inside, so the key would still be found through
        // the link.
        QVERIFY(QDir().rename(place.folder, elsewhere + QStringLiteral("/keys")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/keys"), place.folder));
        break;
    case FolderOfAnother:
        QVERIFY(::chown(QFile::encodeName(place.folder).constData(), uid_t(otherOwner.toUInt()),
                        gid_t(-1))
                == 0);
        break;
    }
    const QString expected = QString(error)
                                 .replace(QStringLiteral("{file}"), place.file)
                                 .replace(QStringLiteral("{folder}"), place.folder);
    // Taken after the fault is in place and before the calls under test, so the comparison at the
    // end shows only what those calls did.
    const QString before = Describe(place.file) + Describe(place.folder);

    QString plain = QStringLiteral("left over");
    QString reason;
    QVERIFY(!place.protector.Unprotect(stored, plain, &reason));
    QVERIFY(plain.isEmpty());
    QCOMPARE(reason, expected);

    // Protecting makes a new key only where none is; any other key file stays as it is.
    QString fresh;
    // With a new key in place the old value is no longer refused for a missing key but as
    // protected under another one. The row ends here because the key file is meant to have
    // changed.
    if (fault == Missing) {
        QVERIFY(place.protector.Protect(QStringLiteral("New"), fresh));
        QVERIFY(!place.protector.Unprotect(stored, plain, &reason));
        QCOMPARE(
            reason,
            QStringLiteral("The protected value was changed, or was protected under another key"));
        return;
    }
    // With any other fault Protect must fail for the same reason as Unprotect, return no text and
    // leave key and folder as they were.
    QVERIFY(!place.protector.Protect(QStringLiteral("New"), fresh, &reason));
    QVERIFY(fresh.isEmpty());
    QCOMPARE(reason, expected);
    QCOMPARE(Describe(place.file) + Describe(place.folder), before);
}

void TestProtectedValue::makesKeyForOwnerOnlyInAFolderOfItsOwn_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("new key folder, permissive umask") << false;
    QTest::newRow("key folder already open to others") << true;
}

void TestProtectedValue::makesKeyForOwnerOnlyInAFolderOfItsOwn()
{
    QFETCH(bool, folderExists);
    KeyPlace place;
    // With nothing masked, a mode left to the system's defaults would show up as too open in the
    // checks below.
    const UmaskScope mask(0);
    QVERIFY(QDir().mkpath(place.setup));
    QVERIFY(::chmod(QFile::encodeName(place.setup).constData(), 0775) == 0);
    // The second row starts with a folder open to everyone, which Protect has to close to 0700
    // before the check below.
    if (folderExists)
        QVERIFY(QDir().mkdir(place.folder)
                && ::chmod(QFile::encodeName(place.folder).constData(), 0777) == 0);

    QSettings settings(place.setup + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
    const TProtectedValue protector = TProtectedValue::ForSettings(settings);
    // The key's place follows from the settings file: a key folder beside the INI file, the same
    // path KeyPlace puts together.
    QCOMPARE(protector.KeyFilePath(), place.file);
    QString stored;
    QVERIFY(protector.Protect(QStringLiteral("Secret"), stored));

    // The setup folder is not the key's own, so its mode must stay untouched.
    QCOMPARE(Mode(place.setup), 0775);
    QCOMPARE(Mode(place.folder), 0700);
    QCOMPARE(Mode(place.file), 0600);
    QCOMPARE(QFileInfo(place.file).size(), qint64(32));
    // The key must be the sole entry, hidden ones included, so a temporary or lock file left
    // behind would fail here.
    QCOMPARE(QDir(place.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({TProtectedValue::KeyFileName()}));
    // Nothing was set in the settings object, so no INI file is expected beside the key folder.
    QCOMPARE(QDir(place.setup).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({TProtectedValue::KeyFolderName()}));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProtectedValue)
#include "tst_protectedvalue.moc"
