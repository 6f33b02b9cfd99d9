#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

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

TLogRow RowNamingPhotos(const QString &image1, const QString &image2 = QString(),
                        const QString &image3 = QString())
{
    return TLogRow(QString("2024-03-05,08:00:00,00012345,Normal Test,ok,.045,a,b,%1,%2,%3,36000")
                       .arg(image1, image2, image3));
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

    void replacesExistingFilesWholly()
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
        QCOMPARE(ReadBytes(folder + "/IM1.JPG"), PhotoBytes(qRgb(5, 5, 5)));
        QCOMPARE(ReadBytes(path), log.ToCsv().toLocal8Bit());
    }

    // A log whose photos cannot all be written replaces nothing: an earlier log of that name
    // and its photos stay together, and no temporary file is left behind.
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
        } else {
            QVERIFY(QDir().mkpath(folder + "/" + blocked)); // a folder in the photo's place
        }
        TLogRow first = RowNamingPhotos("A1.JPG", "A2.JPG");
        first.SetImage(0, TLogImage("A1.JPG", PhotoBytes(qRgb(1, 0, 0))));
        first.SetImage(1, TLogImage("A2.JPG", PhotoBytes(qRgb(2, 0, 0))));
        TLogRow second = RowNamingPhotos("B1.JPG");
        second.SetImage(0, TLogImage("B1.JPG", PhotoBytes(qRgb(3, 0, 0))));
        TLog log;
        log.AppendRow(first);
        log.AppendRow(second);

        QString failed;
        QVERIFY(!log.WriteFile(path, folder, {}, &failed));
        QCOMPARE(failed, blocked.isEmpty() ? folder : folder + "/" + blocked);
        QCOMPARE(ReadBytes(path), QByteArray("earlier log\n"));
        QCOMPARE(ReadBytes(earlier + "/A1.JPG"), QByteArray("earlier A1"));
        QCOMPARE(QDir(earlier).entryList(QDir::Files), QStringList{"A1.JPG"});

        // A log naming no photo needs no photo folder.
        if (blocked.isEmpty()) {
            TLog withoutPhotos(QString(), "2024-03-05,08:00:00,1,T,ok,1,a,b");
            QVERIFY(withoutPhotos.WriteFile(path, folder));
            QCOMPARE(ReadBytes(path), withoutPhotos.ToCsv().toLocal8Bit());
        }
    }

    // The log file cannot take its place once the photos have taken theirs: every photo it
    // replaced is put back, the new ones go, and nothing of the run is left in the folder.
    // The files of names kept free by photos not written go back too, a link as the link.
    void logThatCannotTakeItsPlacePutsThePhotosBack()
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
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"A1.JPG", "IM40.JPG", "LINK.JPG"}));
        QCOMPARE(ReadBytes(folder + "/A1.JPG"), QByteArray("earlier A1"));
        QCOMPARE(ReadBytes(folder + "/IM40.JPG"), QByteArray("earlier IM40"));
        QCOMPARE(QFileInfo(folder + "/LINK.JPG").symLinkTarget(), folder + "/A1.JPG");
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

    // Every name the file gives is its row's own photo or no file of the folder. A row whose
    // photo is not written (none stored, or bytes that fail the image check) names no file: no
    // photo of the log takes its name, a photo written before it gives it the next numbered
    // name, and a file an earlier log left under it goes. A link an earlier log's folder holds
    // is replaced, never written through into another name's file. Names differing only in
    // case are one name, as on the computers the program runs on.
    void everyNameIsItsRowsPhotoOrNoFile_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("photos");   // 0 none, -1 bytes that fail the image check
        QTest::addColumn<QStringList>("earlier"); // files an earlier log left; "A>B" links A to B
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("no photo before a written photo of its name")
            << QStringList{"IM1.JPG", "IM1.JPG"} << QList<int>{0, 1} << QStringList()
            << QStringList{"IM1.JPG", "IM1_2.JPG"} << QStringList{"IM1_2.JPG"};
        QTest::newRow("no photo after a written photo of its name, another photo after it")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM1.JPG", "IM1.JPG"} << QList<int>{1, 0, 0, 2}
            << QStringList() << QStringList{"IM1.JPG", "IM1_2.JPG", "IM1_2.JPG", "IM1_3.JPG"}
            << QStringList{"IM1.JPG", "IM1_3.JPG"};
        QTest::newRow("photo that fails the image check")
            << QStringList{"IM1.JPG", "IM1.JPG", "IM2.JPG"} << QList<int>{-1, 1, -1}
            << QStringList{"IM2.JPG"} << QStringList{"IM1.JPG", "IM1_2.JPG", "IM2.JPG"}
            << QStringList{"IM1_2.JPG"};
        QTest::newRow("files and links an earlier log left")
            << QStringList{"IM40.JPG", "IM41.JPG", "IM1.JPG"} << QList<int>{0, 0, 1}
            << QStringList{"IM40.JPG", "im40.jpg", "IM41.JPG>OLD.JPG", "OLD.JPG", "IM1.JPG"}
            << QStringList{"IM40.JPG", "IM41.JPG", "IM1.JPG"} << QStringList{"IM1.JPG", "OLD.JPG"};
        QTest::newRow("link to another photo's name")
            << QStringList{"IM1.JPG", "IM2.JPG"} << QList<int>{1, 2}
            << QStringList{"IM2.JPG>IM1.JPG", "IM1.JPG"} << QStringList{"IM1.JPG", "IM2.JPG"}
            << QStringList{"IM1.JPG", "IM2.JPG"};
        QTest::newRow("link to a name kept free")
            << QStringList{"IM1.JPG", "IM4.JPG"} << QList<int>{0, 1}
            << QStringList{"IM1.JPG", "IM4.JPG>IM1.JPG"} << QStringList{"IM1.JPG", "IM4.JPG"}
            << QStringList{"IM4.JPG"};
        QTest::newRow("names that differ only in case")
            << QStringList{"IM1.JPG", "im1.jpg", "Im1.Jpg"} << QList<int>{1, 0, 1} << QStringList()
            << QStringList{"IM1.JPG", "im1_2.jpg", "IM1.JPG"} << QStringList{"IM1.JPG"};
    }

    void everyNameIsItsRowsPhotoOrNoFile()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, photos);
        QFETCH(QStringList, earlier);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, files);
        const QString folder = m_dir.filePath("photos");
        QVERIFY(QDir().mkpath(folder));
        for (const QString &file : earlier) {
            if (file.contains('>'))
                QVERIFY(QFile::link(file.section('>', 1), folder + "/" + file.section('>', 0, 0)));
            else
                QVERIFY(WriteBytes(folder + "/" + file, "earlier " + file.toLatin1()));
        }
        const auto bytes = [](int photo) {
            return photo > 0 ? PhotoBytes(qRgb(photo, 0, 0)) : QByteArray("not a photo");
        };
        TLog log;
        for (int r = 0; r < names.size(); ++r) {
            TLogRow row = RowNamingPhotos(names.at(r));
            if (photos.at(r) != 0)
                row.SetImage(0, TLogImage("sd:/IMAGES/" + names.at(r), bytes(photos.at(r))));
            log.AppendRow(row);
        }
        const QString path = m_dir.filePath("log.csv");
        QVERIFY(log.WriteFile(path, folder));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot,
                                        QDir::Name),
                 files);

        TLog read;
        QVERIFY(read.ReadFile(path, folder));
        QCOMPARE(read.Size(), names.size());
        for (int r = 0; r < names.size(); ++r) {
            const QString column = read.Row(r).Column(TLogRow::ImageName1Column);
            QCOMPARE(column, columns.at(r));
            const QFileInfo named(folder + "/" + column);
            if (photos.at(r) > 0) {
                QCOMPARE(read.Row(r).ImageSlot(0).Data(), bytes(photos.at(r)));
            } else {
                QVERIFY(read.Row(r).ValidImages().empty());
                QVERIFY2(!named.exists() && !named.isSymLink(), qPrintable(column));
            }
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

QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
