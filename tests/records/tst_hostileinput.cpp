// Input made to hurt: replies, files, images, links and names that once crashed, hung, ate the
// memory or planted data. Each case gives its clear error or its sound result, and every file
// that stood before it stands as it was.
#include "foundation/TKVSettingsBase.h"
#include "foundation/filesandhosts.h"
#include "foundation/sharedfunctions.h"
#include "records/TLog.h"
#include "records/TMessageList.h"
#include "records/TUserList.h"
#include "records/TXmlReplyReader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Kestrova;

// Makes the case's own files; the snapshot of earlier files is taken after it.
using TPrepare = std::function<void(const QDir &)>;
// The hostile step; its outcome as a text whose start the case's row gives.
using TAct = std::function<QString(const QDir &)>;
// The test table keeps its cells as meta-type values, so both function types must be registered
// before a column can hold them or a row can fetch them. The macro has to stand at global scope,
// ahead of the anonymous namespace.
Q_DECLARE_METATYPE(TPrepare)
Q_DECLARE_METATYPE(TAct)

namespace {

// Five days after the date in the sample row, so a result that depends on the clock does not
// change with the day of the run.
const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
// One log row with its line end, so rows can be joined as they are. The ninth field takes the
// photo's file name; an empty argument gives a row without a photo.
const QString kRow
    = QStringLiteral("2024-03-05,08:00:00,00012345,Normal Test,ok,.045,Ann,Lee,%1,,,36000\n");

// Creates the parent folders first, which is how "photos" and "readonly" come into being. An
// existing file is replaced; a failed open or a short write gives false.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened distinct from an empty one.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A file of the size that reads as zeros and takes no room on disk.
void SparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    // A failed check here returns from this helper alone; the test function learns of it through
    // currentTestFailed() once the preparation is over.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

QByteArray Png(int width, int height)
{
    // One bit a pixel keeps even a huge image cheap to make here.
    QImage image(width, height, QImage::Format_Mono);
    // QImage leaves new pixels uninitialised. One constant value makes the bytes repeatable and
    // lets 16000 x 16000 pixels, 32 MB in memory, compress to a small PNG.
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The depth counts every element open around the text and must be at least 2. Depth 3 gives r,
// message and one b; depth 2 puts the text straight into the message.
QByteArray Nested(int depth, const QByteArray &text)
{
    // The reply and the message take the first two levels.
    return "<r><message value=\"0\">" + QByteArray("<b>").repeated(depth - 2) + text
           + QByteArray("</b>").repeated(depth - 2) + "</message></r>";
}

QString Bool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs the body through both readers: the message list gives the verdict and message 0, then a
// separate reader walks the same bytes to obtain the error text. The result reads
// "read|message|error", so a sound reply ends in an empty third part.
QString ReadMessage(const QByteArray &body)
{
    TMessageList messages;
    const bool read = messages.ParseXml(body);
    TXmlReplyReader reader(body);
    // The walk goes on until the reader stops, at the end or at an error, so that a fault behind
    // the first message is reached too.
    while (reader.ReadNextElement()) {
        QString text;
        if (reader.IsNamed(QLatin1String("message")))
            reader.ReadText(text);
    }
    // The three texts go in with one arg() call; a percent sign inside a message is then not taken
    // for a placeholder.
    return QStringLiteral("%1|%2|%3").arg(Bool(read), messages.Message(0), reader.ErrorString());
}

// Joins verdict and detail as "true|detail". The temporary folder has another name in each run, so
// its path becomes "<dir>" to let the rows state whole error messages.
QString Outcome(bool result, const QString &detail, const QDir &dir)
{
    QString text = QStringLiteral("%1|%2").arg(Bool(result), detail);
    return text.replace(dir.path(), QStringLiteral("<dir>"));
}

// What a case must not change: every regular file with its size and, for all but the huge
// ones, its bytes.
QMap<QString, QByteArray> Snapshot(const QDir &dir)
{
    QMap<QString, QByteArray> files;
    // Links are left out, but a target inside the folder is listed under its own name, so a write
    // through a link still shows. FIFOs are left out as well because QDir::System is not asked
    // for; opening one to hash it would block.
    QDirIterator it(dir.path(), QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The size always counts, and below 16 MB a hash follows: "not a photo" gives "11 " and 40
        // hex digits. The 1 GB sparse files are compared by size alone, which spares reading them.
        QByteArray state = QByteArray::number(info.size());
        if (info.size() < 16 * 1024 * 1024)
            state
                += ' '
                   + QCryptographicHash::hash(ReadBytes(info.filePath()), QCryptographicHash::Sha1)
                         .toHex();
        files.insert(info.filePath(), state);
    }
    return files;
}

// Folder permissions do not bind root: the case then runs as nobody.
class TAsUnprivileged
{
public:
    // Only the effective user changes. The real user stays root, which is what allows the
    // destructor to switch back.
    TAsUnprivileged() : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot)
            m_dropped = ::seteuid(65534) == 0;
    }
    ~TAsUnprivileged()
    {
        // Going on without root would run all later cases with the wrong rights, so a failed
        // return ends the whole program.
        if (m_wasRoot && m_dropped && ::seteuid(0) != 0)
            qFatal("cannot return to root");
    }
    // True if the process was not root to begin with or the switch worked; false only for a root
    // process that could not drop its rights.
    bool Effective() const { return !m_wasRoot || m_dropped; }

private:
    bool m_wasRoot;
    bool m_dropped = false;
};

// Lists each user as "ID First Last", parted by semicolons, then the error. A refused load thus
// shows as "false||error" when no user was kept.
QString UserListOutcome(const TUserList &users, bool result, const QString &error, const QDir &dir)
{
    QStringList ids;
    for (const TUser &user : users)
        ids << user.ID() + QLatin1Char(' ') + user.FirstName() + QLatin1Char(' ') + user.LastName();
    return Outcome(result, ids.join(QLatin1Char(';')) + QLatin1Char('|') + error, dir);
}

} // namespace

// A table-driven test: the _data slot fills the rows, and Qt Test calls the slot of the same name
// once for each. A new case needs a new row only, unless it wants other files in the common
// folder.
class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void givesClearErrorOrSoundResult_data();
    void givesClearErrorOrSoundResult();
};

// Qt Test finds this slot by its _data suffix and runs it before the test itself. Every row must
// stream its cells in the order of the columns: preparation, step, expected start of the outcome.
void TestHostileInput::givesClearErrorOrSoundResult_data()
{
    // Cells are matched by exact type, so a lambda has to be wrapped in TPrepare or TAct before it
    // goes into a row.
    QTest::addColumn<TPrepare>("prepare");
    QTest::addColumn<TAct>("act");
    QTest::addColumn<QString>("outcome");

    const TPrepare nothing = [](const QDir &) {};

    // Kiosk replies.
    QTest::newRow("reply nested to the depth limit is read") << nothing << TAct([](const QDir &) {
        // The deepest b element is exactly at the limit, and this row and the next pin the limit
        // from both sides.
        return ReadMessage(Nested(TXmlReplyReader::kMaxDepth, "hi"));
    }) << "true|hi|";
    QTest::newRow("reply nested one deeper is malformed") << nothing << TAct([](const QDir &) {
        return ReadMessage(Nested(TXmlReplyReader::kMaxDepth + 1, "hi"));
    }) << "false||Elements nested too deeply";
    QTest::newRow("reply nested ten thousand deep is malformed")
        << nothing << TAct([](const QDir &) { return ReadMessage(Nested(10000, "hi")); })
        << "false||Elements nested too deeply";
    QTest::newRow("reply of the largest size is read") << nothing << TAct([](const QDir &) {
        // The body takes 45 bytes and spaces fill the rest. White space after the root element is
        // legal XML, so only the size can decide this case and the next.
        const QByteArray body = Nested(3, "hi");
        return ReadMessage(body + QByteArray(TXmlReplyReader::kMaxBodyBytes - body.size(), ' '));
    }) << "true|hi|";
    QTest::newRow("reply one byte larger is refused") << nothing << TAct([](const QDir &) {
        const QByteArray body = Nested(3, "hi");
        return ReadMessage(body
                           + QByteArray(TXmlReplyReader::kMaxBodyBytes + 1 - body.size(), ' '));
    }) << "false||Reply too large";

    // Log and user-list files.
    QTest::newRow("log file of 1 GB") << TPrepare([](const QDir &dir) {
        // Four times the log limit of 256 MB. The expected size of 0 shows that no row was taken
        // before the refusal.
        SparseFile(dir.filePath("huge.log"), qint64(1) << 30);
    }) << TAct([](const QDir &dir) {
        TLog log;
        QString error;
        const bool read = log.ReadFile(dir.filePath("huge.log"), QString(), &error);
        return Outcome(read, QString::number(log.Size()) + '|' + error, dir);
    }) << "false|0|<dir>/huge.log is too large to read (more than 256 MB)";
    // The log writer writes a row whatever its length; only the file's size bounds a line.
    QTest::newRow("log file with a row of 64K and one character") << TPrepare([](const QDir &dir) {
        // The middle row's first name has 65537 characters. A count of 3 shows that the long row
        // is neither split nor dropped and that its neighbours survive.
        WriteBytes(
            dir.filePath("long.log"),
            (kRow.arg("") + kRow.arg("").replace("Ann", QString(64 * 1024 + 1, 'a')) + kRow.arg(""))
                .toLatin1());
    }) << TAct([](const QDir &dir) {
        TLog log;
        QString error;
        const bool read = log.ReadFile(dir.filePath("long.log"), QString(), &error);
        return Outcome(read, QString::number(log.Size()) + '|' + error, dir);
    }) << "true|3|";
    QTest::newRow("log file with a line of 64K, CR LF ended") << TPrepare([](const QDir &dir) {
        // The row loses its line feed and is padded with spaces to exactly 65536 bytes, so CR LF
        // begins right behind the 64K mark. The ending must not count as a row of its own: two
        // rows are expected.
        QByteArray line = kRow.arg("").toLatin1();
        line.chop(1);
        WriteBytes(dir.filePath("long.log"), line + QByteArray(64 * 1024 - line.size(), ' ')
                                                 + "\r\n" + kRow.arg("").toLatin1());
    }) << TAct([](const QDir &dir) {
        TLog log;
        QString error;
        const bool read = log.ReadFile(dir.filePath("long.log"), QString(), &error);
        return Outcome(read, QString::number(log.Size()) + '|' + error, dir);
    }) << "true|2|";
    QTest::newRow("user list of 1 GB") << TPrepare([](const QDir &dir) {
        SparseFile(dir.filePath("huge.txt"), qint64(1) << 30);
    }) << TAct([](const QDir &dir) {
        TUserList users;
        QString error;
        const bool read = users.LoadFromFile(dir.filePath("huge.txt"), &error);
        return UserListOutcome(users, read, error, dir);
    }) << "false||<dir>/huge.txt is too large to read (more than 16 MB)";
    QTest::newRow("user list with a line too long after a good one") << TPrepare(
        [](const QDir &dir) {
            WriteBytes(dir.filePath("long.txt"),
                       "1,Ann,Lee,subject\n2,Bob," + QByteArray(70000, 'b') + ",subject\n");
        }) << TAct([](const QDir &dir) {
        TUserList users;
        QString error;
        const bool read = users.LoadFromFile(dir.filePath("long.txt"), &error);
        return UserListOutcome(users, read, error, dir);
    }) << "false||<dir>/long.txt has a line longer than 65536 characters (line 2)";

    // Images and the photo folder.
    QTest::newRow("PNG declaring 16000 x 16000 pixels") << nothing << TAct([](const QDir &dir) {
        // 256 million pixels would take about 1 GB at four bytes each, although the file itself is
        // small. The size in bytes alone therefore does not reveal the cost.
        return Outcome(IsImageDataValid(Png(16000, 16000)), "", dir);
    }) << "false|";
    QTest::newRow("PNG of as many pixels as allowed") << nothing << TAct([](const QDir &dir) {
        // 5000 x 5000 is 25,000,000 pixels, the most that passes; the next case adds one row of
        // 5000 and must fail.
        return Outcome(IsImageDataValid(Png(5000, 5000)), "", dir);
    }) << "true|";
    QTest::newRow("PNG of one row more") << nothing << TAct([](const QDir &dir) {
        return Outcome(IsImageDataValid(Png(5000, 5001)), "", dir);
    }) << "false|";
    QTest::newRow("link named like a photo leads out of the folder") << TPrepare(
        [](const QDir &dir) {
            // The "photos" folder already exists, as the test function puts IM000001.JPG there
            // before it calls the preparation.
            QVERIFY(QFile::link(dir.filePath("secret.txt"), dir.filePath("photos/IM000002.JPG")));
        }) << TAct([](const QDir &dir) {
        // Saving must fail rather than write through the link. The final snapshot comparison
        // proves it, since secret.txt is one of the files recorded.
        const bool saved = TLogImage("IM000002.JPG", Png(4, 3)).SaveFile(dir.filePath("photos"));
        // The same link is tried for reading: a log row naming it must not load the outside file
        // as its photo.
        TLog log;
        log.AppendRow(TLogRow(kRow.arg("IM000002.JPG")));
        return Outcome(saved, Bool(log.Front().LoadImages(dir.filePath("photos"))), dir);
    }) << "false|false";
    QTest::newRow("link named like a photo leads to a photo in the folder") << TPrepare(
        [](const QDir &dir) {
            QVERIFY(QFile::link(dir.filePath("photos/IM000001.JPG"),
                                dir.filePath("photos/IM000004.JPG")));
        }) << TAct([](const QDir &dir) {
        // A link that stays within the folder is accepted, and the slot keeps the link's name,
        // IM000004.JPG, not that of its target.
        TLog log;
        const bool read
            = WriteBytes(dir.filePath("linked.log"), kRow.arg("IM000004.JPG").toLatin1())
              && log.ReadFile(dir.filePath("linked.log"), dir.filePath("photos"));
        return Outcome(read, log.Front().ImageSlot(0).FileName(), dir);
    }) << "true|IM000004.JPG";
    QTest::newRow("FIFO named like a photo") << TPrepare([](const QDir &dir) {
        // Opening a FIFO with nobody at the other end blocks, so a reader that does not look at
        // the kind of file first would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("photos/IM000003.JPG")).constData(), 0644),
                 0);
        WriteBytes(dir.filePath("fifo.log"), kRow.arg("IM000003.JPG").toLatin1());
    }) << TAct([](const QDir &dir) {
        // Expected parts in order: the log is read, it has one row, its photo is not valid, the
        // save is refused, and the FIFO has not been replaced by a regular file. A bad photo thus
        // does not cost the log row.
        TLog log;
        const bool read = log.ReadFile(dir.filePath("fifo.log"), dir.filePath("photos"));
        const bool saved = TLogImage("IM000003.JPG", Png(4, 3)).SaveFile(dir.filePath("photos"));
        const bool stillFifo = QFileInfo(dir.filePath("photos/IM000003.JPG")).isFile() == false;
        return Outcome(read,
                       QStringLiteral("%1|%2|%3|%4")
                           .arg(QString::number(log.Size()),
                                Bool(log.Front().ImageSlot(0).IsValid()), Bool(saved),
                                Bool(stillFifo)),
                       dir);
    }) << "true|1|false|false|true";
    QTest::newRow("FIFO given as a log file") << TPrepare([](const QDir &dir) {
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.log")).constData(), 0644), 0);
    }) << TAct([](const QDir &dir) {
        TLog log;
        QString error;
        const bool read = log.ReadFile(dir.filePath("pipe.log"), QString(), &error);
        return Outcome(read, error, dir);
    }) << "false|<dir>/pipe.log is not a regular file";

    // File copy.
    QTest::newRow("copy over a writable target in a read-only folder") << TPrepare(
        [](const QDir &dir) {
            // The order matters: the file must be written before its folder loses write
            // permission. Mode 0666 lets the unprivileged user write the target itself, while 0555
            // forbids creating or renaming anything beside it.
            QVERIFY(WriteBytes(dir.filePath("readonly/target.qzf"), "old configuration"));
            QCOMPARE(
                ::chmod(QFile::encodeName(dir.filePath("readonly/target.qzf")).constData(), 0666),
                0);
            QCOMPARE(::chmod(QFile::encodeName(dir.filePath("readonly")).constData(), 0555), 0);
        }) << TAct([](const QDir &dir) {
        // Stays in force until this function returns, so root is back before the test function
        // restores the folder's mode and takes its second snapshot.
        TAsUnprivileged unprivileged;
        if (!unprivileged.Effective())
            return QStringLiteral("skip");
        QString error;
        // The copy must fail and leave "old configuration" in place. The expected text stops after
        // the colon because the system's reason follows there.
        const bool copied = CopyFileContents(dir.filePath("new.qzf"),
                                             dir.filePath("readonly/target.qzf"), &error);
        return Outcome(copied, error, dir);
    }) << "false|Cannot write <dir>/readonly/target.qzf: ";

    // Users and user lists.
    QTest::newRow("comma in a name given to the constructor")
        << nothing << TAct([](const QDir &dir) {
               // One bad field makes the whole user invalid: the expected text shows that neither
               // the ID "12" nor the given first name was kept.
               const TUser user("12", "Ann,99", "Lee", TUser::Subject);
               return Outcome(user.IsValid(),
                              user.ID() + user.FirstName() + '|' + user.InputError(), dir);
           })
        << "false|\xEF\xBF\xBF|The first name must not hold \",\" or a line break.";
    QTest::newRow("line feed in a name given to a setter") << nothing << TAct([](const QDir &dir) {
        TUser user("12", "Ann", "Lee", TUser::Subject);
        // Written out as it is, this name would end the line and plant a second user, an operator.
        // The setter refuses it and the old name stays.
        const bool set = user.SetLastName("Lee\n99,Eve,Ray,operator");
        return Outcome(set, user.LastName() + '|' + user.InputError(), dir);
    }) << "false|Lee|The last name must not hold \",\" or a line break.";
    QTest::newRow("carriage return in an ID read from JSON")
        << nothing << TAct([](const QDir &dir) {
               TUser user("12", "Ann", "Lee", TUser::Subject);
               // Only the ID is bad, yet the first name remains "Ann" as well: the fields are
               // taken together or not at all.
               const bool read = user.FromJson(QJsonObject{{"ID", "12\r99"},
                                                           {"FirstName", "Eve"},
                                                           {"LastName", "Ray"},
                                                           {"Type", "operator"}});
               return Outcome(read, user.ID() + user.FirstName() + '|' + user.InputError(), dir);
           })
        << "false|12Ann|The ID must not hold \",\" or a line break.";
    QTest::newRow("carriage return inside a line of a user-list file") << TPrepare(
        [](const QDir &dir) {
            // The line with the stray carriage return yields no user, while the load still
            // succeeds with the sound second line.
            WriteBytes(dir.filePath("cr.txt"), "1,Ann\r99,Lee,subject\n2,Bob,Ray,operator\n");
        }) << TAct([](const QDir &dir) {
        TUserList users;
        QString error;
        const bool read = users.LoadFromFile(dir.filePath("cr.txt"), &error);
        return UserListOutcome(users, read, error, dir);
    }) << "true|2 Bob Ray|";
    QTest::newRow("database user with a comma is not written to a list")
        << nothing << TAct([](const QDir &dir) {
               TUserList users;
               users.Append(TUser("1", "Ann", "Lee", TUser::Subject));
               TUser stored;
               // This way in accepts what the constructor refuses, comma and line break included,
               // so the check has to happen again on writing: ToCsv() gives an empty text.
               stored.SetStoredFields("12", "Ann,99", "Lee\r\n");
               users.Append(stored);
               QString error;
               // The file users.txt already exists. One user that cannot be written stops the
               // whole save, and the snapshot shows that the earlier list is still intact. The
               // message prints the CR LF as two spaces.
               const bool saved = users.SaveToFile(dir.filePath("users.txt"), &error);
               return Outcome(saved,
                              stored.ID() + stored.FirstName() + '|' + stored.ToCsv() + '|' + error,
                              dir);
           })
        << "false|12Ann,99||User 12 (Ann,99 Lee  ) cannot be written to a user list: its ID or a "
           "name holds \",\" "
           "or a line break.";
    QTest::newRow("name beyond Latin-1 is saved in UTF-8") << nothing << TAct([](const QDir &dir) {
        TUserList users;
        // The first letter has no place in Latin-1. The outcome checks both the round trip and the
        // first three bytes of the file, the UTF-8 byte-order mark.
        users.Append(TUser("1", QString::fromUtf8("Łucja"), "Lee", TUser::Subject));
        const QString path = dir.filePath("polish.txt");
        TUserList read;
        const bool saved = users.SaveToFile(path) && read.LoadFromFile(path);
        return UserListOutcome(read, saved, QString::fromLatin1(ReadBytes(path).left(3).toHex()),
                               dir);
    }) << QString::fromUtf8("true|1 Łucja Lee|efbbbf");
    QTest::newRow("ID that would read as a byte-order mark in Latin-1")
        << nothing << TAct([](const QDir &dir) {
               TUserList users;
               // The literal is split because a hex escape takes in every hex digit that follows,
               // and the "1" would become part of it. The expected text is built with fromLatin1()
               // since a plain literal in a row is read as UTF-8.
               users.Append(TUser(QString::fromLatin1("\xFF\xFE"
                                                      "1"),
                                  "Ann", "Lee", TUser::Subject));
               const QString path = dir.filePath("marked.txt");
               TUserList read;
               const bool saved = users.SaveToFile(path) && read.LoadFromFile(path);
               return UserListOutcome(read, saved, QString(), dir);
           })
        << QString::fromLatin1("true|\xFF\xFE"
                               "1 Ann Lee|");
}

// Runs one row: common files, the row's preparation, a snapshot, the hostile step, then the
// outcome and the files. The folder is new for each row and removed at the end, so no case sees
// what another left.
void TestHostileInput::givesClearErrorOrSoundResult()
{
    QFETCH(TPrepare, prepare);
    QFETCH(TAct, act);
    QFETCH(QString, outcome);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir dir(temporary.path());
    // Open to every user, for the case that runs unprivileged.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QVERIFY(WriteBytes(dir.filePath("secret.txt"), "not a photo"));
    QVERIFY(WriteBytes(dir.filePath("photos/IM000001.JPG"), Png(4, 3)));
    QVERIFY(WriteBytes(dir.filePath("users.txt"), "1,Ann,Lee,subject\n"));
    QVERIFY(WriteBytes(dir.filePath("new.qzf"), "new configuration"));
    prepare(dir);
    // A check that fails inside the preparation leaves only that function, so without this test
    // the step would run on a half-made setup.
    if (QTest::currentTestFailed())
        return;
    // Taken after the preparation, so that the case's own files are guarded along with the common
    // ones.
    const QMap<QString, QByteArray> before = Snapshot(dir);

    const QString result = act(dir);
    // Writable again, so that the folder can be removed.
    if (QFileInfo(dir.filePath("readonly")).isDir())
        ::chmod(QFile::encodeName(dir.filePath("readonly")).constData(), 0755);
    // Must come before the comparison, as "skip" is not the outcome that the row expects.
    if (result == QLatin1String("skip"))
        QSKIP("cannot leave the privileges that let folder permissions pass");
    // Only the start is compared, which leaves room for a system message at the end; a failure
    // prints the full result.
    QVERIFY2(result.startsWith(outcome), qPrintable(result));

    const QMap<QString, QByteArray> after = Snapshot(dir);
    // Only files from the first snapshot are checked, so a step may add new ones. A file that
    // vanished gives an empty value, which never equals a recorded state because that holds at
    // least the size.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
}

// Starts the test with a core application and no display; QImage can encode and decode pictures
// without a GUI.
QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
