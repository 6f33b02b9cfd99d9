/*
 * Makes a SQLite file of invented log rows, or reuses one from an earlier run, and offers it
 * through a single shared object. The constructor derives the file name from the row count and
 * stops there if the file exists. Otherwise Generate fills a file with a .part suffix, which gets
 * its final name after success, so an interrupted run is not taken for a finished one. Generate
 * lets the database class create the tables, closes it, and then inserts devices, logs and photos
 * with prepared statements. Callers need to look at error before they use file.
 */
#pragma once

// A database of stored logs as a busy fleet leaves it, for the log benchmarks: 40 kiosks over
// two years, 1,000,000 rows by default (KV_BENCH_LOG_ROWS scales it down for a quick run), the
// largest kiosk with about 23 % of them, about 30 % of rows naming one to three 640 x 480 camera
// photos of about 19 KB each. The schema is the program's own, made by its database code; the
// rows go in through the SQLite C interface in one transaction. At full size the file takes
// about 11 GB, so it is made once and kept in the build folder under a name that carries the
// generator's version and the row count; making a new one removes any other.

#include "bench/benchsettings.h"

#include "database/TKVDatabase.h"
#include "foundation/TNVXSQLSettings.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QStringList>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

// The constructor is private and Shared() calls it. After a failure error holds the reason, while
// file still names the path that was intended.
class TBenchLogData
{
public:
    // Part of the file name. Raise it whenever the generated content changes, or a file made by
    // the earlier code will be reused.
    static constexpr int kGeneratorVersion = 1;
    // The constants in KioskShares are fitted to this count. With 50 kiosks the small shares would
    // add up to about 1.14 and leave kiosk 0 a negative one. The count is not in the file name, so
    // a change here also needs a new generator version.
    static constexpr int kKiosks = 40;

    QString file;
    // Empty when the file was made or was already there.
    QString error;
    // Initialised before the constructor body runs, which Generate relies on when it opens the
    // database.
    std::shared_ptr<TBenchSettings> settings = std::make_shared<TBenchSettings>();
    // The kiosk with the most rows, and one of the smallest.
    QString largestSerial = Serial(0);
    QString smallSerial = Serial(kKiosks - 1);
    int rows = 0;

    // Built on the first call and kept until the program ends. That call may generate the whole
    // database, so make it outside any timed section.
    static const TBenchLogData &Shared()
    {
        static const TBenchLogData data;
        return data;
    }

    // Kiosk 0 is 40010000 and kiosk 39 is 40010039. The device rows and the log rows both take
    // their serial from here, which keeps them matching.
    static QString Serial(int kiosk) { return QString::number(40010000 + kiosk); }

    static TNVXSQLSettings Connection(const QString &file, const QString &name)
    {
        TNVXSQLSettings connection;
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetConnectionName(name);
        connection.SetDatabaseName(file);
        return connection;
    }

    // Camera-like photos: a lit wall, a few objects, a face, sensor noise; saved at the JPEG
    // quality that comes closest to 19 KB.
    static QByteArray Photo(int seed)
    {
        // Adding 1 keeps seed 0 from starting the generator at zero. Unsigned arithmetic wraps, so
        // the large products are well defined.
        quint32 random = 2654435761u * quint32(seed + 1);
        const auto next = [&random](int range) {
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped before the remainder is taken. A range of 11 gives 0 to 10.
            random = random * 1664525u + 1013904223u;
            return int((random >> 8) % quint32(range));
        };
        QImage image(640, 480, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient wall(0, 0, 640, 480);
        wall.setColorAt(0, QColor::fromHsv(next(360), 50, 170 + next(60)));
        wall.setColorAt(1, QColor::fromHsv(next(360), 40, 70 + next(40)));
        painter.fillRect(image.rect(), wall);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            painter.setBrush(QColor::fromHsv(next(360), next(140), 50 + next(170)));
            painter.drawRect(next(640), next(480), 40 + next(260), 40 + next(260));
        }
        const QPointF face(260 + next(120), 200 + next(60));
        QRadialGradient skin(face, 150);
        skin.setColorAt(0, QColor(220 + next(30), 170 + next(30), 140 + next(20)));
        skin.setColorAt(1, QColor(120, 80, 60));
        painter.setBrush(skin);
        painter.drawEllipse(face, 105 + next(20), 135 + next(20));
        painter.setBrush(QColor(35, 25, 25));
        painter.drawEllipse(face + QPointF(-40, -25), 14, 8);
        painter.drawEllipse(face + QPointF(40, -25), 14, 8);
        painter.drawRect(QRectF(face + QPointF(-30, 55), QSizeF(60, 8)));
        // The painter has to let go of the image before its pixels are changed directly.
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // From -5 to 5, and the same for all three channels, so the noise changes
                // brightness and not colour. The bounds keep a channel from wrapping, for example
                // 253 + 5 becomes 255.
                const int n = next(11) - 5;
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                               qBound(0, qBlue(c) + n, 255));
            }
        }
        QByteArray best;
        // Tries 13 qualities, from 30 to 90 in steps of 5, and keeps the result nearest to 19,500
        // bytes: 18,900 is 600 away and beats 20,300, which is 800 away. On a tie the lower
        // quality stays.
        for (int quality = 30; quality <= 90; quality += 5) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPG", quality);
            if (best.isEmpty() || qAbs(bytes.size() - 19500) < qAbs(best.size() - 19500)) {
                best = bytes;
            }
        }
        return best;
    }

private:
    TBenchLogData()
    {
        const QByteArray scaled = qgetenv("KV_BENCH_LOG_ROWS");
        // Unset or empty means the full million. Text that is not a number converts to 0.
        rows = scaled.isEmpty() ? 1000000 : scaled.toInt();
        const QString folder = QStringLiteral(KV_BENCH_DATA_DIR);
        QDir().mkpath(folder);
        // The default run gives logs-v1-1000000.db. With the row count in the name, a scaled-down
        // file is not mistaken for the full one.
        file = QStringLiteral("%1/logs-v%2-%3.db").arg(folder).arg(kGeneratorVersion).arg(rows);
        // Existence is the whole test; the content is not looked at.
        if (QFile::exists(file)) {
            return;
        }
        // Only one such database is kept.
        for (const QString &old : QDir(folder).entryList({"logs-*.db*"}, QDir::Files)) {
            // The pattern also matches a .part file left by an interrupted run.
            QFile::remove(folder + "/" + old);
        }
        QElapsedTimer timer;
        timer.start();
        const QString part = file + ".part";
        error = Generate(part);
        // Renaming comes last because the final name is what marks the data as complete.
        if (error.isEmpty() && !QFile::rename(part, file)) {
            error = "cannot rename " + part;
        }
        // Goes to stderr, which keeps it out of the results on standard output.
        std::fprintf(stderr, "log data of %d rows made in %.0f s: %s\n", rows,
                     timer.elapsed() / 1000.0,
                     error.isEmpty() ? qPrintable(file) : qPrintable(error));
    }

    // Kiosk k > 0 holds a share falling from about 3.3 % to 0.58 % for the last; kiosk 0 the
    // rest, about 23 %.
    static std::vector<double> KioskShares()
    {
        std::vector<double> shares(kKiosks);
        double others = 0;
        for (int k = 1; k < kKiosks; ++k) {
            // Kiosk 39 gets 0.005843 and kiosk 1 gets 0.005843 + 38 * 0.00072658 = 0.03345. The 39
            // shares add up to about 0.766.
            shares[std::size_t(k)] = 0.005843 + (kKiosks - 1 - k) * 0.00072658;
            others += shares[std::size_t(k)];
        }
        // Taking the remainder, about 0.234, makes the shares add up to 1, as the random pick in
        // Generate expects.
        shares[0] = 1.0 - others;
        return shares;
    }

    // Returns an empty string on success and a message otherwise. The constructor decides by that
    // whether to rename the file.
    QString Generate(const QString &path) const
    {
        QFile::remove(path);
        {
            // The inner block destroys the database object before the file is opened a second time
            // through the C interface.
            Kestrova::Database::TKVDatabase database(settings, Connection(path, "Bench Data"));
            if (!database.Initialise(true).IsOk()) {
                return "cannot make the schema in " + path;
            }
        }
        sqlite3 *db = nullptr;
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
            return "cannot open " + path;
        }
        const auto run = [db](const char *sql) {
            return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        // Gives up protection against a crash in exchange for speed. That is acceptable here
        // because a half-written .part file is deleted and made again.
        run("PRAGMA journal_mode = OFF");
        run("PRAGMA synchronous = OFF");
        // A negative value is a size in KiB, so this is a cache of 256 MiB.
        run("PRAGMA cache_size = -262144");
        // Without one enclosing transaction SQLite would commit after every insert.
        run("BEGIN");
        QString failure;
        sqlite3_stmt *device = nullptr;
        sqlite3_stmt *log = nullptr;
        sqlite3_stmt *photo = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Devices (DevicesID, serial, connected) VALUES (?, ?, 0)",
                           -1, &device, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, time, "
                           "serial, type, outcome, result, firstName, lastName, imageName1, "
                           "imageName2, imageName3, offsetFromUTC) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, 0)",
                           -1, &log, nullptr);
        sqlite3_prepare_v2(
            db,
            "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) VALUES "
            "(?, ?, ?, ?)",
            -1, &photo, nullptr);
        // SQLITE_TRANSIENT makes SQLite take its own copy. Most texts passed in are temporaries
        // that are gone before the statement is stepped.
        const auto bindText = [](sqlite3_stmt *statement, int at, const QByteArray &text) {
            sqlite3_bind_text(statement, at, text.constData(), text.size(), SQLITE_TRANSIENT);
        };
        for (int k = 0; k < kKiosks && failure.isEmpty(); ++k) {
            // Device IDs start at 1, and the log rows below use the same kiosk + 1 to refer to
            // them.
            sqlite3_bind_int(device, 1, k + 1);
            bindText(device, 2, Serial(k).toUtf8());
            if (sqlite3_step(device) != SQLITE_DONE) {
                failure = sqlite3_errmsg(db);
            }
            // A statement must be reset before it can take new values and run again.
            sqlite3_reset(device);
        }
        // A pool of 32 photos serves all rows. Drawing one for every image would mean 13 JPEG
        // encodings each time.
        std::vector<QByteArray> photos;
        for (int seed = 0; seed < 32; ++seed) {
            photos.push_back(Photo(seed));
        }
        // One kind of log row: the text stored, how often it occurs, and whether it may carry
        // photos.
        struct TType
        {
            const char *name;
            double share;
            bool test;
        };
        // The shares add up to 0.99. The missing 0.01 falls to the last entry, which therefore
        // gets about 4.5 % of the rows. Kinds marked as tests make up 0.68.
        const TType types[] = {
            {"Normal Test", 0.36, true},
            {"Manual Test", 0.10, true},
            {"Formal Test", 0.08, true},
            {"Formal Test Started", 0.02, true},
            {"QA Test", 0.03, true},
            {"Raw Test Values", 0.05, true},
            {"Dry Manual Test", 0.04, true},
            {"Calibration", 0.02, false},
            {"Calibration Check", 0.02, false},
            {"Fake Calibration", 0.005, false},
            {"Turned On", 0.08, false},
            {"Coin Inserted", 0.08, false},
            {"Error Flags", 0.03, false},
            {"Config Written", 0.02, false},
            {"MULTI", 0.02, false},
            {"Blow Skipped", 0.035, false},
        };
        const std::vector<double> shares = KioskShares();
        std::array<int, kKiosks> recordNo{};
        quint32 random = 12345;
        // Gives a value from 0 up to but not including 1, in steps of 1 / 2^24. The fixed start
        // value above makes the sequence the same in each run.
        const auto next = [&random] {
            random = random * 1664525u + 1013904223u;
            return double(random >> 8) / double(1u << 24);
        };
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // 731 days, as 2024 is a leap year, or 63,158,400 seconds. UTC keeps changes of summer
        // time out of the sum.
        const double span
            = double(start.secsTo(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)));
        qint64 photoCount = 0;
        for (int i = 0; i < rows && failure.isEmpty(); ++i) {
            double pick = next();
            int kiosk = 0;
            // Subtracts shares until the pick falls inside one: 0.25 is past the 0.234 of kiosk 0,
            // and the 0.016 left over lands in kiosk 1. Stopping at the last kiosk covers rounding
            // in the sum.
            while (kiosk < kKiosks - 1 && pick >= shares[std::size_t(kiosk)]) {
                pick -= shares[std::size_t(kiosk)];
                ++kiosk;
            }
            pick = next();
            const TType *type = &types[0];
            for (const TType &candidate : types) {
                // Assigned before the comparison, so that a pick beyond all the shares ends on the
                // last kind.
                type = &candidate;
                if (pick < candidate.share) {
                    break;
                }
                pick -= candidate.share;
            }
            // Spreads the rows evenly and in rising time order, about 63 seconds apart at full
            // size. Row 500,000 falls on 31 December 2024 at 12:00. The span is a double, so the
            // product does not overflow.
            const QDateTime at = start.addSecs(qint64(span * i / rows));
            const bool calibration = QByteArray(type->name).contains("Calibration");
            // A test row has photos with probability 0.434, and 0.68 * 0.434 is about 0.295 of all
            // rows. Of these 40 % get one photo, 0.6 * 0.667 = 40 % get two and 20 % get three.
            const int photosOfRow
                = type->test && next() < 0.434 ? (next() < 0.4 ? 1 : (next() < 0.667 ? 2 : 3)) : 0;
            // Counts per kiosk and starts again at 0 after 7695, so a kiosk with many rows repeats
            // its record numbers. The row ID below is what stays unique.
            const int number = recordNo[std::size_t(kiosk)]++ % 7696;
            const qint64 id = i + 1;
            sqlite3_bind_int64(log, 1, id);
            sqlite3_bind_int(log, 2, kiosk + 1);
            sqlite3_bind_int(log, 3, number);
            bindText(log, 4, at.date().toString(Qt::ISODate).toUtf8());
            bindText(log, 5, at.time().toString("HH:mm:ss").toUtf8());
            bindText(log, 6, Serial(kiosk).toUtf8());
            bindText(log, 7, type->name);
            bindText(log, 8, calibration ? "Calibration Passed" : "Test Successful");
            bindText(log, 9, QByteArray::number(double(i % 157) / 1000.0, 'f', 3) + " g/210L");
            bindText(log, 10,
                     calibration
                         ? QByteArray::number(1000 + i % 13)
                         : "P" + QByteArray::number((i * 7919) % 100000).rightJustified(5, '0'));
            bindText(log, 11,
                     calibration ? QByteArray::number(990 + i % 31)
                                 : "Name" + QByteArray::number(i % 211));
            QByteArray names[3];
            for (int n = 0; n < 3; ++n) {
                // Record 12 with one photo gives IMG_12_0.jpg, and the two unused columns get
                // IM_None.
                names[n] = n < photosOfRow ? QByteArray("IMG_%1_%2.jpg")
                                                 .replace("%1", QByteArray::number(number))
                                                 .replace("%2", QByteArray::number(n))
                                           : QByteArray("IM_None");
                bindText(log, 12 + n, names[n]);
            }
            if (sqlite3_step(log) != SQLITE_DONE) {
                failure = sqlite3_errmsg(db);
            }
            sqlite3_reset(log);
            for (int n = 0; n < photosOfRow && failure.isEmpty(); ++n) {
                // A row with several photos takes neighbours from the pool, so they differ: row 5
                // starts at 35 % 32 = 3 and goes on to 4 and 5.
                const QByteArray &bytes = photos[std::size_t((i * 7 + n) % photos.size())];
                sqlite3_bind_int64(photo, 1, id);
                sqlite3_bind_int(photo, 2, n);
                bindText(photo, 3, names[n]);
                // No copy is needed here, unlike for the texts, because the pool stays unchanged
                // until all rows are in.
                sqlite3_bind_blob(photo, 4, bytes.constData(), bytes.size(), SQLITE_STATIC);
                if (sqlite3_step(photo) != SQLITE_DONE) {
                    failure = sqlite3_errmsg(db);
                }
                sqlite3_reset(photo);
                ++photoCount;
            }
        }
        // Statements must be finalised before the close, since SQLite refuses to close a
        // connection that still has some.
        sqlite3_finalize(device);
        sqlite3_finalize(log);
        sqlite3_finalize(photo);
        if (!run(failure.isEmpty() ? "COMMIT" : "ROLLBACK") && failure.isEmpty()) {
            failure = sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        std::fprintf(stderr, "%lld photos stored\n", static_cast<long long>(photoCount));
        return failure;
    }
};
