#include "foundation/TFileLock.h"
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"
#include "records/TLogFileWriter.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Kestrova;

namespace {

const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);

// A small image file's bytes; the colour makes photos of different rows differ.
QByteArray PhotoBytes(QRgb colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A photo larger than the file size limit below: noise does not compress.
QByteArray LargePhotoBytes(int seed)
{
    QImage image(160, 160, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

constexpr rlim_t kFileSizeLimit = 32 * 1024;

// While it lives, no file of the process grows past the limit (0: no change): a write past it
// fails, for root as for anyone.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        if (bytes == 0 || ::getrlimit(RLIMIT_FSIZE, &m_before) != 0)
            return;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

// Every entry under the folder by its path there, links not followed: a file by its bytes, a
// link by where it leads, a folder as such.
QMap<QString, QString> Contents(const QString &folder)
{
    QMap<QString, QString> contents;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        const QString name = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            contents.insert(name, "link to " + info.symLinkTarget());
        else if (info.isDir())
            contents.insert(name, "folder");
        else
            contents.insert(name, QString::fromLatin1(ReadBytes(path).toHex()));
    }
    return contents;
}

QStringList Entries(const QString &folder)
{
    return Contents(folder).keys();
}

// Makes the files an earlier log or a user left: "NAME" holds "earlier NAME", "NAME=N" photo
// N, "NAME>TARGET" is a link; names may have folders. Gives what the folder then holds.
QMap<QString, QString> MakeFiles(const QString &folder, const QStringList &files,
                                 const std::function<QByteArray(int)> &photo)
{
    QDir().mkpath(folder);
    for (const QString &file : files) {
        if (file.contains('>'))
            QFile::link(file.section('>', 1), folder + "/" + file.section('>', 0, 0));
        else if (file.contains('='))
            WriteBytes(folder + "/" + file.section('=', 0, 0), photo(file.section('=', 1).toInt()));
        else
            WriteBytes(folder + "/" + file, "earlier " + file.toLatin1());
    }
    return Contents(folder);
}

TLogRow RowNamingPhotos(const QString &image1, const QString &image2 = QString(),
                        const QString &image3 = QString())
{
    return TLogRow(QString("2024-03-05,08:00:00,00012345,Normal Test,ok,.045,a,b,%1,%2,%3,36000")
                       .arg(image1, image2, image3));
}

// The log a killed writer writes: "earlier" has a photo on every row; "later" other photos of
// the same names on even rows and none on odd ones.
constexpr int kKilledLogRows = 120;

TLog KilledLog(const QString &variant)
{
    TLog log;
    for (int r = 0; r < kKilledLogRows; ++r) {
        const QString name = QString("IM%1.JPG").arg(r, 6, 10, QChar('0'));
        TLogRow row = RowNamingPhotos(name);
        if (variant == "earlier")
            row.SetImage(0, TLogImage(name, PhotoBytes(qRgb(r % 256, r / 256, 1))));
        else if (r % 2 == 0)
            row.SetImage(0, TLogImage(name, PhotoBytes(qRgb(r % 256, r / 256, 2))));
        log.AppendRow(row);
    }
    return log;
}

// The child process of killedExportLeavesOneWholeLog: writes the log, saying on its output how
// far it is, so that its parent can kill it there.
int WriteExportToBeKilled(const QString &path, const QString &folder, const QString &variant)
{
    const auto say = [](const char *text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    };
    TLogFileWriter writer(path, folder, {});
    if (!writer.Open())
        return 1;
    int rows = 0;
    for (const TLogRow &row : KilledLog(variant)) {
        if (!writer.Append(row))
            return 1;
        say(QString("row %1\n").arg(++rows).toLatin1().constData());
    }
    say("commit\n");
    if (!writer.Commit([&say] { say("committing\n"); }))
        return 1;
    say("done\n");
    return 0;
}

} // namespace

class TestLogFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }
    void init()
    {
        m_temporary.reset(new QTemporaryDir);
        QVERIFY(m_temporary->isValid());
        m_dir.setPath(m_temporary->path());
    }

    void makesSlotsOnlyFromNameAndGoodBytes()
    {
        const QByteArray photo = PhotoBytes(qRgb(1, 2, 3));
        QVERIFY(TLogImage("IM1.JPG", photo).IsValid());
        QVERIFY(TLogImage("", photo).Data().isEmpty());
        QVERIFY(TLogImage("IM1.JPG", QByteArray()).FileName().isEmpty());

        const TLogImage broken("IM2.JPG", "not an image");
        QVERIFY(!broken.IsValid());
        QCOMPARE(broken.FileName(), QString("IM2.JPG"));
        QCOMPARE(broken.Data(), QByteArray("not an image"));

        TLogImage image("IM1.JPG", photo);
        QVERIFY(!image.Set("IM3.JPG", QByteArray()));
        QCOMPARE(image.FileName(), QString("IM1.JPG"));
        QCOMPARE(image.Data(), photo);
        QVERIFY(!image.IsValid());
    }

    void loadsPhotoFilesByTheirName()
    {
        const QString path = m_dir.filePath("sub/IM000123.JPG");
        QVERIFY(WriteBytes(path, PhotoBytes(qRgb(9, 9, 9))));
        TLogImage image;
        QVERIFY(image.LoadFile(path));
        QCOMPARE(image.FileName(), QString("IM000123.JPG"));
        QCOMPARE(image.Data(), PhotoBytes(qRgb(9, 9, 9)));

        QVERIFY(WriteBytes(m_dir.filePath("empty.JPG"), QByteArray()));
        QVERIFY(!image.LoadFile(m_dir.filePath("empty.JPG")));
        QVERIFY(image.Data().isEmpty());
        QCOMPARE(image.FileName(), QString("IM000123.JPG"));

        QVERIFY(!image.LoadFile(m_dir.filePath("missing.JPG")));
    }

    void handlesSlotsByNumberAndColumn()
    {
        TLogRow row = RowNamingPhotos("IM1.JPG");
        const TLogImage photo("IM1.JPG", PhotoBytes(qRgb(1, 1, 1)));
        row.SetImage(3, photo);
        row.SetImage(-1, photo);
        row.SetImageByColumn(7, photo);
        row.SetImageByColumn(11, photo);
        QVERIFY(row.ValidImages().empty());

        row.SetImageByColumn(9, photo);
        QVERIFY(row.ImageSlot(1).IsValid());
        QVERIFY(!row.ImageSlot(3).IsValid() && !row.ImageSlot(-1).IsValid());
        row.SetImage(0, TLogImage("IM0.JPG", PhotoBytes(qRgb(2, 2, 2))));
        QCOMPARE(row.ImageSlot(3).FileName(), QString("IM0.JPG"));

        TLogImage out("untouched", PhotoBytes(qRgb(3, 3, 3)));
        QVERIFY(!row.ImageByColumn(7, out));
        QCOMPARE(out.FileName(), QString("untouched"));
        QVERIFY(row.ImageByColumn(10, out));
        QVERIFY(out.FileName().isEmpty() && !out.IsValid());

        const auto valid = row.ValidImages();
        QCOMPARE(int(valid.size()), 2);
        QCOMPARE(valid[0].get().FileName(), QString("IM0.JPG"));
        QCOMPARE(valid[1].get().FileName(), QString("IM1.JPG"));
        QVERIFY(row.IsValid()); // photo changes leave the row's columns and validity alone
    }

    void loadsRowPhotosFromFolder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("any case of extension, third not a photo")
            << QStringList{"IM000123.JPG", "im000124.jpg", "IM_None"} << true
            << QStringList{"IM000123.JPG", "im000124.jpg", ""};
        QTest::newRow("subfolders inside the folder")
            << QStringList{"IF000000/IM000125.JPG", "IF000000\\IM000125.JPG", ""} << true
            << QStringList{"IM000125.JPG", "IM000125.JPG", ""};
        QTest::newRow("missing and empty files fail")
            << QStringList{"IM999999.JPG", "empty.JPG", "IM000123.JPG"} << false
            << QStringList{"", "", "IM000123.JPG"};
        QTest::newRow("broken photo fails")
            << QStringList{"broken.JPG", "", ""} << false << QStringList{"", "", ""};
        QTest::newRow("no photos named")
            << QStringList{"", "", ""} << true << QStringList{"", "", ""};
    }
    void loadsRowPhotosFromFolder()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, result);
        QFETCH(QStringList, loaded);
        const QString folder = m_dir.filePath("photos");
        QVERIFY(WriteBytes(folder + "/IM000123.JPG", PhotoBytes(qRgb(1, 0, 0))));
        QVERIFY(WriteBytes(folder + "/im000124.jpg", PhotoBytes(qRgb(2, 0, 0))));
        QVERIFY(WriteBytes(folder + "/IF000000/IM000125.JPG", PhotoBytes(qRgb(3, 0, 0))));
        QVERIFY(WriteBytes(folder + "/empty.JPG", QByteArray()));
        QVERIFY(WriteBytes(folder + "/broken.JPG", "not a photo"));

        TLogRow row = RowNamingPhotos(names[0], names[1], names[2]);
        QCOMPARE(row.LoadImages(folder), result);
        for (int slot = 0; slot < 3; ++slot) {
            QCOMPARE(row.ImageSlot(slot).FileName(), loaded[slot]);
            QCOMPARE(row.ImageSlot(slot).IsValid(), !loaded[slot].isEmpty());
        }
    }

    void rejectsPhotoNameOutsideFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "../x.JPG";
        QTest::newRow("absolute path")
            << QString(); // filled in with the real path of the outside file
        QTest::newRow("climbing out of a subfolder") << "a/../../x.JPG";
        QTest::newRow("backslash parent folder") << "..\\x.JPG";
        QTest::newRow("leading backslash") << "\\x.JPG";
        QTest::newRow("drive letter") << "C:x.JPG";
        QTest::newRow("kiosk drive") << "sd:/IMAGES/x.JPG";
        QTest::newRow("link leading out") << "link.JPG";
        QTest::newRow("linked folder leading out") << "linkdir/x.JPG";
    }
    void rejectsPhotoNameOutsideFolder()
    {
        QFETCH(QString, name);
        // x.JPG lies beside the photo folder, where a name must not reach.
        const QString outside = m_dir.filePath("x.JPG");
        QVERIFY(WriteBytes(outside, PhotoBytes(qRgb(6, 6, 6))));
        const QString folder = m_dir.filePath("photos");
        QVERIFY(QDir().mkpath(folder + "/a"));
        QFile::link(outside, folder + "/link.JPG");
        QFile::link(m_dir.path(), folder + "/linkdir");
        if (name.isEmpty())
            name = outside;

        TLogRow row = RowNamingPhotos(name);
        QVERIFY(!row.LoadImages(folder));
        QVERIFY(!row.ImageSlot(0).IsValid());
        QVERIFY(row.ImageSlot(0).Data().isEmpty());
        QVERIFY(TLogImage::PathInFolder(folder, name).isEmpty());
    }

    void writesPhotosOnlyIntoTheFolder_data()
    {
        QTest::addColumn<QString>("slotName");
        QTest::addColumn<QString>("written");
        QTest::newRow("kiosk path") << "sd:/IMAGES/IF000007/IM007691.JPG"
                                    << "IM007691.JPG";
        QTest::newRow("parent folder") << "../evil.JPG"
                                       << "evil.JPG";
        QTest::newRow("absolute path") << "/tmp/evil.JPG"
                                       << "evil.JPG";
        QTest::newRow("climbing out") << "a/../../evil.JPG"
                                      << "evil.JPG";
        QTest::newRow("backslashes") << "..\\..\\evil.JPG"
                                     << "evil.JPG";
    }
    void writesPhotosOnlyIntoTheFolder()
    {
        QFETCH(QString, slotName);
        QFETCH(QString, written);
        const QString folder = m_dir.filePath("out/photos");
        const TLogImage image(slotName, PhotoBytes(qRgb(4, 4, 4)));
        QVERIFY(image.IsValid());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.SaveFile(folder));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{written});
        QCOMPARE(QDir(m_dir.filePath("out")).entryList(QDir::Files), QStringList{});
    }

    void refusesPhotoNamesWithoutFileName()
    {
        for (const char *name : {"..", ".", "IMAGES/", "x.JPG:stream"}) {
            const TLogImage image(name, PhotoBytes(qRgb(4, 4, 4)));
            QVERIFY(!image.SaveFile(m_dir.path()));
        }
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{});
    }

    // A new photo is made as any new file is, under the umask; one written over keeps its mode.
    void photoModeFollowsTheUmaskOrTheOldFile()
    {
        const QString folder = m_dir.filePath("modes");
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("IM000001.JPG");
        const auto mode = [&path] {
            struct stat info
            {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777
                                                                           : 0u;
        };
        const mode_t before = ::umask(077);
        const bool saved = TLogImage("IM000001.JPG", PhotoBytes(qRgb(4, 4, 4))).SaveFile(folder);
        ::umask(before);
        QVERIFY(saved);
        QCOMPARE(mode(), 0600u);

        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const QByteArray again = PhotoBytes(qRgb(8, 8, 8));
        QVERIFY(TLogImage("IM000001.JPG", again).SaveFile(folder));
        QCOMPARE(mode(), 0640u);
        QCOMPARE(ReadBytes(path), again);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"IM000001.JPG"});
    }

    void writesAndReadsLogWithPhotos()
    {
        TLog log;
        TLogRow first = RowNamingPhotos("IM000001.JPG", "IM000002.JPG", "IM_None");
        first.SetImage(0,
                       TLogImage("sd:/IMAGES/IF000000/IM000001.JPG", PhotoBytes(qRgb(10, 0, 0))));
        first.SetImage(1,
                       TLogImage("sd:/IMAGES/IF000000/IM000002.JPG", PhotoBytes(qRgb(20, 0, 0))));
        log.AppendRow(first);
        log.AppendRow(TLogRow("2024-03-05,08:01:00,00012345,Coin Inserted,Zoë,1,,,,,,36000"));
        TLogRow third = RowNamingPhotos("", "", "IM000003.JPG");
        third.SetImage(2, TLogImage("IM000003.JPG", PhotoBytes(qRgb(30, 0, 0))));
        third.SetImage(0, TLogImage("IM_bad.JPG", "not a photo")); // never written
        log.AppendRow(third);

        const QString path = m_dir.filePath("logs/00012345.csv");
        QDir().mkpath(m_dir.filePath("logs"));
        const QString folder = m_dir.filePath("logs/00012345 photos/new");
        QVERIFY(log.WriteFile(path, folder));
        QCOMPARE(
            ReadBytes(path),
            QString("2024-03-05,08:00:00,00012345,Normal "
                    "Test,ok,0.045,a,b,IM000001.JPG,IM000002.JPG,IM_None,36000\n"
                    "2024-03-05,08:01:00,00012345,Coin Inserted,Zoë,1,,,,,,36000\n"
                    "2024-03-05,08:00:00,00012345,Normal Test,ok,0.045,a,b,,,IM000003.JPG,36000\n")
                .toLocal8Bit());
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"IM000001.JPG", "IM000002.JPG", "IM000003.JPG"}));

        TLog read("old name");
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Name(), QString("00012345"));
        QCOMPARE(read.ToCsv(), log.ToCsv());
        QCOMPARE(read.Row(0).ImageSlot(0).Data(), PhotoBytes(qRgb(10, 0, 0)));
        QCOMPARE(read.Row(0).ImageSlot(1).FileName(), QString("IM000002.JPG"));
        QVERIFY(!read.Row(0).ImageSlot(2).IsValid());
        QVERIFY(read.Row(1).ValidImages().empty());
        QCOMPARE(read.Row(2).ImageSlot(2).Data(), PhotoBytes(qRgb(30, 0, 0)));

        TLog withoutPhotos;
        QVERIFY(withoutPhotos.ReadFile(path));
        QVERIFY(withoutPhotos.Row(0).ValidImages().empty());
    }

    void writesChosenColumnsWithoutPhotos()
    {
        TLog log;
        for (int i = 0; i < 3; ++i) {
            TLogRow row = RowNamingPhotos("IM1.JPG");
            row.SetImage(0, TLogImage("IM1.JPG", PhotoBytes(qRgb(1, 1, 1))));
            log.AppendRow(row);
        }
        const QString path = m_dir.filePath("qa.csv");
        QVERIFY(log.WriteFile(path, QString(), {0, 1, 5}));
        QCOMPARE(ReadBytes(path), QByteArray("2024-03-05,08:00:00,0.045\n2024-03-05,08:00:00,0."
                                             "045\n2024-03-05,08:00:00,0.045\n"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"qa.csv"});
    }

    // The log file is replaced wholly; a photo file of an earlier log stays as it was.
    void replacesTheLogFileWhollyAndKeepsEarlierPhotos()
    {
        const QString folder = m_dir.filePath("photos");
        QVERIFY(WriteBytes(folder + "/IM1.JPG", QByteArray(100000, 'x')));
        const QString path = m_dir.filePath("log.csv");
        QVERIFY(WriteBytes(path, QByteArray(100000, 'y')));

        TLogRow row = RowNamingPhotos("IM1.JPG");
        row.SetImage(0, TLogImage("IM1.JPG", PhotoBytes(qRgb(5, 5, 5))));
        TLog log;
        log.AppendRow(row);
        QVERIFY(log.WriteFile(path, folder));
        QCOMPARE(ReadBytes(folder + "/IM1.JPG"), QByteArray(100000, 'x'));
        QCOMPARE(ReadBytes(folder + "/IM1_2.JPG"), PhotoBytes(qRgb(5, 5, 5)));
        row.SetColumn(TLogRow::ImageName1Column, "IM1_2.JPG");
        QCOMPARE(ReadBytes(path), TLog::CsvLine(row).toLocal8Bit());
    }

    // A log whose photos cannot all be written replaces nothing: an earlier log of that name
    // and its photos stay together, and no file of the run is left behind. A photo write is
    // made to fail by the process's file size limit, which binds root too.
    void failedPhotoLeavesTheEarlierLogWhole_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("photo folder cannot be made") << QString();
        QTest::newRow("second photo cannot be written") << "A2.JPG";
        QTest::newRow("photo of the next row cannot be written") << "B1.JPG";
    }

    void failedPhotoLeavesTheEarlierLogWhole()
    {
        QFETCH(QString, blocked);
        const QString path = m_dir.filePath("log.csv");
        const QString earlier = m_dir.filePath("photos");
        QVERIFY(WriteBytes(path, "earlier log\n"));
        QVERIFY(WriteBytes(earlier + "/A1.JPG", "earlier A1"));
        QString folder = earlier;
        if (blocked.isEmpty()) {
            QVERIFY(WriteBytes(m_dir.filePath("blocker"), "a file where the folder should be"));
            folder = m_dir.filePath("blocker/photos");
        }
        const auto bytes = [&blocked](const QString &name, int colour) {
            return name == blocked ? LargePhotoBytes(colour) : PhotoBytes(qRgb(colour, 0, 0));
        };
        TLogRow first = RowNamingPhotos("A1.JPG", "A2.JPG");
        first.SetImage(0, TLogImage("A1.JPG", bytes("A1.JPG", 1)));
        first.SetImage(1, TLogImage("A2.JPG", bytes("A2.JPG", 2)));
        TLogRow second = RowNamingPhotos("B1.JPG");
        second.SetImage(0, TLogImage("B1.JPG", bytes("B1.JPG", 3)));
        TLog log;
        log.AppendRow(first);
        log.AppendRow(second);

        QString failed;
        {
            const TFileSizeLimit limit(blocked.isEmpty() ? 0 : kFileSizeLimit);
            QVERIFY(!log.WriteFile(path, folder, {}, &failed));
        }
        QCOMPARE(failed, blocked.isEmpty() ? folder : folder + "/" + blocked);
        QCOMPARE(ReadBytes(path), QByteArray("earlier log\n"));
        QCOMPARE(ReadBytes(earlier + "/A1.JPG"), QByteArray("earlier A1"));
        QCOMPARE(Entries(earlier), QStringList{"A1.JPG"});

        // A log naming no photo needs no photo folder.
        if (blocked.isEmpty()) {
            TLog withoutPhotos(QString(), "2024-03-05,08:00:00,1,T,ok,1,a,b");
            QVERIFY(withoutPhotos.WriteFile(path, folder));
            QCOMPARE(ReadBytes(path), withoutPhotos.ToCsv().toLocal8Bit());
        }
    }

    // The log file cannot take its place once the photos have taken theirs: the photos of the
    // run go, and the folder is exactly as it was.
    void logThatCannotTakeItsPlaceLeavesTheFolderAsItWas()
    {
        const QString folder = m_dir.filePath("photos");
        QVERIFY(WriteBytes(folder + "/A1.JPG", "earlier A1"));
        QVERIFY(WriteBytes(folder + "/IM40.JPG", "earlier IM40"));
        QVERIFY(QFile::link("A1.JPG", folder + "/LINK.JPG"));
        TLogRow row = RowNamingPhotos("A1.JPG", "C1.JPG");
        row.SetImage(0, TLogImage("A1.JPG", PhotoBytes(qRgb(1, 0, 0))));
        row.SetImage(1, TLogImage("C1.JPG", PhotoBytes(qRgb(3, 0, 0))));
        const QString path = m_dir.filePath("log.csv");
        TLogFileWriter writer(path, folder, {});
        QVERIFY(writer.Open());
        QVERIFY(writer.Append(row));
        QVERIFY(writer.Append(RowNamingPhotos("IM40.JPG", "LINK.JPG")));
        QVERIFY(QDir().mkpath(path)); // a folder where the log file should go
        QVERIFY(!writer.Commit());
        QCOMPARE(writer.FailedPath(), path);
        QCOMPARE(Entries(folder), (QStringList{"A1.JPG", "IM40.JPG", "LINK.JPG"}));
        QCOMPARE(ReadBytes(folder + "/A1.JPG"), QByteArray("earlier A1"));
        QCOMPARE(ReadBytes(folder + "/IM40.JPG"), QByteArray("earlier IM40"));
        QCOMPARE(QFileInfo(folder + "/LINK.JPG").symLinkTarget(), folder + "/A1.JPG");
    }

    // The folders made for the photos of a log that is not written go again.
    void failedLogLeavesNoFolderItMade()
    {
        const QString path = m_dir.filePath("log.csv");
        TLogRow row = RowNamingPhotos("A1.JPG");
        row.SetImage(0, TLogImage("A1.JPG", PhotoBytes(qRgb(1, 0, 0))));
        TLogFileWriter writer(path, m_dir.filePath("Images/run/photos"), {});
        QVERIFY(writer.Open());
        QVERIFY(writer.Append(row));
        QVERIFY(QDir().mkpath(path)); // a folder where the log file should go
        QVERIFY(!writer.Commit());
        QCOMPARE(Entries(m_dir.path()), QStringList{"log.csv"});
    }

    // Every kiosk numbers its photos from 1: in one log, a photo named like one written before
    // with other bytes goes to a name of its own, which its row's column then gives, so that
    // opening the log shows every row its own photos. The same bytes are written once.
    void photosOfOneNameStayWithTheirRows_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("photos"); // equal numbers are equal bytes
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("two kiosks, same names, other photos")
            << QStringList{"IM000001.JPG", "sd:/IMAGES/IF000000/IM000002.JPG", "IM000001.JPG",
                           "sd:/IMAGES/IF000000/IM000002.JPG"}
            << QList<int>{1, 2, 3, 4}
            << QStringList{"IM000001.JPG", "IM000002.JPG", "IM000001_2.JPG", "IM000002_2.JPG"}
            << QStringList{"IM000001.JPG", "IM000001_2.JPG", "IM000002.JPG", "IM000002_2.JPG"};
        QTest::newRow("same name and same photo written once")
            << QStringList{"IM1.JPG", "IM1.JPG"} << QList<int>{1, 1}
            << QStringList{"IM1.JPG", "IM1.JPG"} << QStringList{"IM1.JPG"};
        QTest::newRow("a third of one name matches the second")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM1.JPG"} << QList<int>{1, 2, 2}
            << QStringList{"IM1.JPG", "IM1_2.JPG", "IM1_2.JPG"}
            << QStringList{"IM1.JPG", "IM1_2.JPG"};
        QTest::newRow("a name given to a clash comes again")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM1_2.JPG"} << QList<int>{1, 2, 3}
            << QStringList{"IM1.JPG", "IM1_2.JPG", "IM1_2_2.JPG"}
            << QStringList{"IM1.JPG", "IM1_2.JPG", "IM1_2_2.JPG"};
    }

    void photosOfOneNameStayWithTheirRows()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, photos);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, files);
        TLog log;
        for (int r = 0; r < names.size(); ++r) {
            TLogRow row = RowNamingPhotos(names.at(r).section('/', -1));
            row.SetImage(0, TLogImage(names.at(r), PhotoBytes(qRgb(photos.at(r), 0, 0))));
            log.AppendRow(row);
        }
        const QString path = m_dir.filePath("log.csv");
        const QString folder = m_dir.filePath("photos");
        QVERIFY(log.WriteFile(path, folder));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);

        TLog read;
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Size(), names.size());
        for (int r = 0; r < names.size(); ++r) {
            QCOMPARE(read.Row(r).Column(TLogRow::ImageName1Column), columns.at(r));
            QCOMPARE(read.Row(r).ImageSlot(0).Data(), PhotoBytes(qRgb(photos.at(r), 0, 0)));
        }
    }

    // Every name the file gives, read as the log's reader reads it, is its row's own photo or
    // no file, and no file the log did not write changes or goes. A photo keeps its name where
    // no file has it, reuses a file of its name with its bytes, and otherwise takes the next
    // numbered name. A row whose photo is not written (none stored, or bytes that fail the
    // image check) names its photo's name marked with "~", which no photo is ever written
    // under. Names differing only in case are one name, as on the computers the program runs on.
    void everyNameIsItsRowsPhotoOrNoFile_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("photos");   // 0 none, -1 bytes that fail the image check
        QTest::addColumn<QStringList>("earlier"); // files an earlier log left; "A>B" links A to B
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("written"); // the files this log adds
        QTest::newRow("no photo before a written photo of its name")
            << QStringList{"IM1.JPG", "IM1.JPG"} << QList<int>{0, 1} << QStringList()
            << QStringList{"IM1~.JPG", "IM1.JPG"} << QStringList{"IM1.JPG"};
        QTest::newRow("no photo after a written photo of its name, another photo after it")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM1.JPG", "IM1.JPG"} << QList<int>{1, 0, 0, 2}
            << QStringList() << QStringList{"IM1.JPG", "IM1~.JPG", "IM1~.JPG", "IM1_2.JPG"}
            << QStringList{"IM1.JPG", "IM1_2.JPG"};
        QTest::newRow("photo that fails the image check")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM2.JPG"} << QList<int>{-1, 1, -1}
            << QStringList{"IM2.JPG"} << QStringList{"IM1~.JPG", "IM1.JPG", "IM2~.JPG"}
            << QStringList{"IM1.JPG"};
        QTest::newRow("saved without photos over a log with them")
            << QStringList{"IM1.JPG", "IM2.JPG", "IM3.JPG"} << QList<int>{0, 0, 0}
            << QStringList{"IM1.JPG", "IM2.JPG", "IM3.JPG", "IM3~.JPG"}
            << QStringList{"IM1~.JPG", "IM2~.JPG", "IM3~2.JPG"} << QStringList();
        QTest::newRow("files, a user's file and links an earlier log left")
            << QStringList{"IM40.JPG", "IM41.JPG", "IM1.JPG"} << QList<int>{0, 0, 1}
            << QStringList{"im40.jpg", "IM41.JPG>OLD.JPG", "OLD.JPG", "IM1.JPG"}
            << QStringList{"IM40~.JPG", "IM41~.JPG", "IM1_2.JPG"} << QStringList{"IM1_2.JPG"};
        QTest::newRow("links to other names")
            << QStringList{"IM1.JPG", "IM2.JPG", "IM4.JPG"} << QList<int>{1, 2, 0}
            << QStringList{"IM2.JPG>IM1.JPG", "IM1.JPG", "IM4~.JPG>IM1.JPG"}
            << QStringList{"IM1_2.JPG", "IM2_2.JPG", "IM4~2.JPG"}
            << QStringList{"IM1_2.JPG", "IM2_2.JPG"};
        QTest::newRow("an earlier photo with the same bytes")
            << QStringList{"IM7.JPG", "IM8.JPG"} << QList<int>{7, 8} << QStringList{"IM7.JPG=7"}
            << QStringList{"IM7.JPG", "IM8.JPG"} << QStringList{"IM8.JPG"};
        QTest::newRow("every form of a name the reader resolves")
            << QStringList{"IM1.JPG",  "./IM1.JPG", ".\\IM1.JPG",     ".//IM1.JPG",
                           "IM1.JPG ", "\tIM1.JPG", "IMAGES/IM1.JPG", "IM1.JPG/."}
            << QList<int>{1, 0, 0, 0, 0, 0, 0, 0} << QStringList{"IMAGES/IM1.JPG"}
            << QStringList{"IM1.JPG",  "IM1~.JPG", "IM1~.JPG", "IM1~.JPG",
                           "IM1~.JPG", "IM1~.JPG", "IM1~.JPG", "IM1~.JPG"}
            << QStringList{"IM1.JPG"};
        QTest::newRow("names the reader takes for no photo of the folder")
            << QStringList{"../IM1.JPG", "sd:/IMAGES/IM1.JPG", "IM_None"} << QList<int>{0, 0, 0}
            << QStringList() << QStringList{"../IM1.JPG", "sd:/IMAGES/IM1.JPG", "IM_None"}
            << QStringList();
        QTest::newRow("a photo named like one not written")
            << QStringList{"IM1~.JPG", "IM1.JPG"} << QList<int>{1, 0} << QStringList()
            << QStringList{"IM1~_2.JPG", "IM1~.JPG"} << QStringList{"IM1~_2.JPG"};
        QTest::newRow("names that differ only in case")
            << QStringList{"IM1.JPG", "im1.jpg", "Im1.Jpg"} << QList<int>{1, 0, 1} << QStringList()
            << QStringList{"IM1.JPG", "im1~.jpg", "IM1.JPG"} << QStringList{"IM1.JPG"};
    }

    void everyNameIsItsRowsPhotoOrNoFile()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, photos);
        QFETCH(QStringList, earlier);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, written);
        const QString folder = m_dir.filePath("photos");
        const auto bytes = [](int photo) {
            return photo > 0 ? PhotoBytes(qRgb(photo, 0, 0)) : QByteArray("not a photo");
        };
        const QMap<QString, QString> before = MakeFiles(folder, earlier, bytes);
        TLog log;
        for (int r = 0; r < names.size(); ++r) {
            TLogRow row = RowNamingPhotos("x");
            row.SetColumn(TLogRow::ImageName1Column, names.at(r)); // as a database gives it
            if (photos.at(r) != 0)
                row.SetImage(0, TLogImage("sd:/IMAGES/" + names.at(r).trimmed().section('/', -1),
                                          bytes(photos.at(r))));
            log.AppendRow(row);
        }
        const QString path = m_dir.filePath("log.csv");
        QVERIFY(log.WriteFile(path, folder));
        QMap<QString, QString> after = Contents(folder);
        for (const QString &name : written)
            QVERIFY2(after.remove(name) == 1, qPrintable(name));
        QCOMPARE(after, before);

        TLog read;
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Size(), names.size());
        for (int r = 0; r < names.size(); ++r) {
            const QString column = read.Row(r).Column(TLogRow::ImageName1Column);
            QCOMPARE(column, columns.at(r));
            if (photos.at(r) > 0) {
                QCOMPARE(read.Row(r).ImageSlot(0).Data(), bytes(photos.at(r)));
            } else {
                QVERIFY(read.Row(r).ValidImages().empty());
                const QString named = TLogImage::PhotoInColumn(column);
                const QFileInfo file(folder + "/" + named);
                QVERIFY2(named.isEmpty() || (!file.exists() && !file.isSymLink()),
                         qPrintable(column));
            }
        }
    }

    // A row naming its own photo twice, in any form, shows it in both places.
    void rowNamingItsPhotoTwiceShowsItTwice()
    {
        const QString folder = m_dir.filePath("photos");
        QVERIFY(WriteBytes(folder + "/IM1.JPG", "another log's IM1"));
        TLogRow row = RowNamingPhotos("IM1.JPG", "./im1.jpg", "IM2.JPG");
        row.SetImage(0, TLogImage("IM1.JPG", PhotoBytes(qRgb(1, 0, 0))));
        TLog log;
        log.AppendRow(row);
        const QString path = m_dir.filePath("log.csv");
        QVERIFY(log.WriteFile(path, folder));
        TLog read;
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Row(0).Column(TLogRow::ImageName1Column), QString("IM1_2.JPG"));
        QCOMPARE(read.Row(0).Column(TLogRow::ImageName2Column), QString("IM1_2.JPG"));
        QCOMPARE(read.Row(0).Column(TLogRow::ImageName3Column), QString("IM2~.JPG"));
        QCOMPARE(read.Row(0).ImageSlot(1).Data(), PhotoBytes(qRgb(1, 0, 0)));
        QVERIFY(!read.Row(0).ImageSlot(2).IsValid());
    }

    // Logs of one file name in other folders share one photo folder: whatever order they are
    // written in, and written again, each shows its rows their own photos or none.
    void logsSharingAPhotoFolderKeepTheirPhotos_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::newRow("with photos first") << QStringList{"a", "b", "a", "b"};
        QTest::newRow("without photos first") << QStringList{"b", "a", "b", "a"};
    }

    void logsSharingAPhotoFolderKeepTheirPhotos()
    {
        QFETCH(QStringList, order);
        const QString folder = m_dir.filePath("Images/run");
        // Kiosk a's rows have their photos; kiosk b's first row has one of its own, the others
        // were synchronised without theirs.
        const auto logOf = [](const QString &kiosk) {
            TLog log;
            for (int r = 1; r <= 3; ++r) {
                const QString name = QString("IM00000%1.JPG").arg(r);
                TLogRow row = RowNamingPhotos(name);
                if (kiosk == "a" || r == 1)
                    row.SetImage(
                        0, TLogImage(name, PhotoBytes(qRgb(kiosk == "a" ? r : 10 + r, 0, 0))));
                log.AppendRow(row);
            }
            return log;
        };
        for (const QString &kiosk : order) {
            const QString path = m_dir.filePath(kiosk + "/run.csv");
            QVERIFY(QDir().mkpath(m_dir.filePath(kiosk)));
            QVERIFY(logOf(kiosk).WriteFile(path, folder));
            for (const QString &shown : {QString("a"), QString("b")}) {
                TLog read;
                if (!read.ReadFile(m_dir.filePath(shown + "/run.csv"), folder))
                    continue; // not written yet
                const TLog expected = logOf(shown);
                for (int r = 0; r < 3; ++r)
                    QCOMPARE(read.Row(r).ImageSlot(0).Data(), expected.Row(r).ImageSlot(0).Data());
            }
        }
        QCOMPARE(Entries(folder).size(), 4); // a's three photos, b's one
    }

    // Killed at any moment, a writer leaves at the path the earlier log with all its photos or
    // the new one with all of its own, as the log's reader reads them; the next writer of the
    // folder removes the temporary files it left.
    void killedExportLeavesOneWholeLog_data()
    {
        QTest::addColumn<QString>("killedAt"); // the first line of the writer's output seen
        QTest::newRow("first row") << "row 1";
        QTest::newRow("half way") << QString("row %1").arg(kKilledLogRows / 2);
        QTest::newRow("before the commit") << "commit";
        QTest::newRow("in the commit") << "committing";
        QTest::newRow("after it") << "done";
    }

    void killedExportLeavesOneWholeLog()
    {
        QFETCH(QString, killedAt);
        const QString path = m_dir.filePath("run.csv");
        const QString folder = m_dir.filePath("Images/run");
        // Made once: each photo is checked as it is made, which takes a while.
        static const TLog earlier = KilledLog("earlier");
        static const TLog later = KilledLog("later");
        QVERIFY(earlier.WriteFile(path, folder));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--write-export-to-be-killed", path, folder, "later"});
        QVERIFY(child.waitForStarted(KestrovaTest::Patient(7500)));
        bool seen = false;
        while (!seen && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(KestrovaTest::Patient(7500)))
                break;
            while (!seen && child.canReadLine()) {
                const QString line = QString::fromLatin1(child.readLine()).trimmed();
                seen = line == killedAt || line == "done";
            }
        }
        QVERIFY(seen);
        child.kill();
        QVERIFY(child.waitForFinished(KestrovaTest::Patient(7500)));

        TLog read;
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Size(), kKilledLogRows);
        const bool isLater = read.Row(1).ValidImages().empty();
        const TLog &expected = isLater ? later : earlier;
        for (int r = 0; r < kKilledLogRows; ++r)
            QCOMPARE(read.Row(r).ImageSlot(0).Data(), expected.Row(r).ImageSlot(0).Data());
        if (killedAt == "done")
            QVERIFY(isLater);

        // The earlier log's photos are where they were, whichever log the path holds.
        for (int r = 0; r < kKilledLogRows; ++r) {
            const QString name = earlier.Row(r).Column(TLogRow::ImageName1Column);
            QCOMPARE(ReadBytes(folder + "/" + name), earlier.Row(r).ImageSlot(0).Data());
        }
        QVERIFY(later.WriteFile(m_dir.filePath("again.csv"), folder));
        for (const QString &name : Entries(folder))
            QVERIFY2(!TLogImage::IsTemporaryFileName(name) && !name.endsWith(".lock"),
                     qPrintable(name));
    }

    void nextExportRemovesWhatAStoppedOneLeft_data()
    {
        QTest::addColumn<QString>("lock"); // the folder's lock file
        QTest::newRow("no lock file") << "none";
        QTest::newRow("empty lock file") << "empty";
        QTest::newRow("lock file of another computer") << "other computer";
        QTest::newRow("held by an export that runs") << "held";
    }

    // The temporary files a stopped export left go with the next export of the folder,
    // whatever a lock file left behind holds; they stay while another export holds the lock.
    void nextExportRemovesWhatAStoppedOneLeft()
    {
        QFETCH(QString, lock);
        const QString folder = m_dir.filePath("photos");
        const QString left = folder + "/IM000001.JPG.0123456789abcdef";
        QVERIFY(WriteBytes(left, "half a photo"));
        const QString lockPath = folder + "/.export.lock";
        if (lock == "empty")
            QVERIFY(WriteBytes(lockPath, QByteArray()));
        else if (lock == "other computer")
            QVERIFY(WriteBytes(lockPath, "4242\nKestrovaUtility\nother-computer\n"));
        TFileLock running(lockPath);
        if (lock == "held")
            QCOMPARE(running.TryLock(), TFileLock::Locked);

        TLog log;
        TLogRow row = RowNamingPhotos("IM000002.JPG");
        row.SetImage(0, TLogImage("IM000002.JPG", PhotoBytes(qRgb(1, 2, 3))));
        log.AppendRow(row);
        QVERIFY(log.WriteFile(m_dir.filePath("run.csv"), folder));

        QCOMPARE(ReadBytes(folder + "/IM000002.JPG"), PhotoBytes(qRgb(1, 2, 3)));
        QCOMPARE(QFile::exists(left), lock == "held");
        // An export that has ended leaves no lock file behind.
        QCOMPARE(QFile::exists(lockPath), lock == "held");
    }

    // Every row handed on reaches the file in its place, with its photo, also when more rows or
    // photos are handed on than wait for the writing thread at a time.
    void writesEveryRowHandedOn_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("photoEvery"); // 0: no photos
        // Past the 4,096 rows or the 256 photos that may wait.
        QTest::newRow("rows without photos") << 4500 << 0;
        QTest::newRow("a photo on every row") << 300 << 1;
        QTest::newRow("a photo now and then") << 4500 << 16;
    }

    void writesEveryRowHandedOn()
    {
        QFETCH(int, rows);
        QFETCH(int, photoEvery);
        static const QByteArray photo = PhotoBytes(qRgb(7, 8, 9));
        const QString path = m_dir.filePath("many.csv");
        const QString folder = m_dir.filePath("Images/many");
        const auto hasPhoto = [photoEvery](int r) { return photoEvery > 0 && r % photoEvery == 0; };
        // Made first, so that they are handed on faster than they are written.
        TLog log;
        for (int r = 0; r < rows; ++r) {
            const QString name = QString("IM%1.JPG").arg(r, 6, 10, QChar('0'));
            TLogRow row = RowNamingPhotos(name);
            row.SetColumn(TLogRow::LastNameColumn, QString::number(r));
            if (hasPhoto(r))
                row.SetImage(0, TLogImage(name, photo));
            log.AppendRow(row);
        }
        TLogFileWriter writer(path, folder, {});
        QVERIFY(writer.Open());
        for (const TLogRow &row : log)
            QVERIFY(writer.Append(row));
        QVERIFY(writer.Commit());

        TLog read;
        QVERIFY(read.ReadFile(path));
        QCOMPARE(read.Size(), rows);
        for (int r = 0; r < rows; ++r) {
            QCOMPARE(read.Row(r).Column(TLogRow::LastNameColumn), QString::number(r));
            const QString named = folder + "/" + read.Row(r).Column(TLogRow::ImageName1Column);
            QCOMPARE(ReadBytes(named), hasPhoto(r) ? photo : QByteArray("<unreadable>"));
        }
    }

    // Photos not written name no file only where the file gives their names: a log of other
    // columns leaves the earlier files alone.
    void namesNotWrittenLeaveTheFolderAlone()
    {
        const QString folder = m_dir.filePath("photos");
        QVERIFY(WriteBytes(folder + "/IM40.JPG", "earlier IM40"));
        TLog log;
        log.AppendRow(RowNamingPhotos("IM40.JPG"));
        QVERIFY(log.WriteFile(m_dir.filePath("qa.csv"), folder, {0, 1, 5}));
        QCOMPARE(ReadBytes(folder + "/IM40.JPG"), QByteArray("earlier IM40"));
    }

    void reportsLogFileThatCannotBeWritten()
    {
        TLog log(QString(), "2024-03-05,08:00:00,1,T,ok,1,a,b");
        QVERIFY(!log.WriteFile(m_dir.filePath("no/such/folder/log.csv")));
        QVERIFY(!log.WriteFile(m_dir.path()));
    }

    void readsLogFilesInAnyLineEnding()
    {
        const QString path = m_dir.filePath("windows.csv");
        QVERIFY(WriteBytes(path, "2024-03-05,08:00:00,777,Normal Test,ok,.5,a,b,,,,3600\r\n"
                                 "2024-03-05,08:01:00,777,Normal Test,ok,.6,a,b,,,,3600\r\n"));
        TLog log;
        QVERIFY(log.ReadFile(path));
        QCOMPARE(log.Size(), 2);
        QCOMPARE(log.Back().OffsetText(), QString("3600"));
        QCOMPARE(log.Name(), QString("777"));

        TLog missing("kept?");
        missing.AppendRow(log.Front());
        QVERIFY(!missing.ReadFile(m_dir.filePath("missing.csv")));
        QCOMPARE(missing.Size(), 0);
        QVERIFY(missing.Name().isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_temporary; // a fresh folder for every test
    QDir m_dir;
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--write-export-to-be-killed") == 0)
        return WriteExportToBeKilled(argv[2], argv[3], argv[4]);
    TestLogFiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logfiles.moc"
