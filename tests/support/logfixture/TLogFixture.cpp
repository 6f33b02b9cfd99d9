/*
 * Fills DeviceLogs and DeviceImages with made-up kiosk rows whose content follows from the row
 * number and the options alone. RowAt computes one row; Generate inserts the first block through
 * it, row by row, then has SQLite copy what is already there, doubling the rows until the asked
 * number is reached. The copies agree with RowAt only because its fields repeat after BlockSize
 * rows, apart from key, record number, date and time, which the copying SQL shifts. A change to
 * RowAt must therefore keep that period or be made in the SQL too.
 */
#include "tests/support/logfixture/TLogFixture.h"

#include "sql/TNVXSQLBase.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// RowAt steps through this list by 5, so its length, 18 here, must not become a multiple of 5.
QStringList TLogFixture::EventTypes()
{
    return {"Manual Test",     "QA Test",          "Normal Test",
            "MULTI",           "Formal Test",      "Formal Test Started",
            "Calibration",     "Raw Test Values",  "Turned On",
            "Dry Manual Test", "Fake Calibration", "Calibration Check",
            "Error Flags",     "Config Written",   "Auto Cal STG",
            "qa test",         "Coin Inserted",    "Blow Skipped"};
}

// The seed picks both the hue and the place of one black pixel: seed 10 gives hue 10 and pixel (2,
// 4). It must not be negative, as the remainders would then fall outside the image.
QByteArray TLogFixture::Jpeg(int seed)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    image.setPixel(seed % 8, seed % 6, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

// A whole number of rounds of the serials, the event types and the 16 JPEGs that Generate cycles
// through, so all three start afresh with each block: 3 serials give 3 * 18 * 16 = 864 rows. The
// list of serials must not be empty, since RowAt takes remainders by this size.
int TLogFixture::BlockSize(const TLogFixtureOptions &options)
{
    return int(options.serials.size()) * int(EventTypes().size()) * 16;
}

TLogFixture::TRow TLogFixture::RowAt(int index, const TLogFixtureOptions &options)
{
    const QStringList types = EventTypes();
    // Everything but the key, the record number and the time repeats block by block.
    const int j = index % BlockSize(options);
    TRow row;
    row.id = options.firstId + index;
    row.serial = options.serials.at(j % options.serials.size());
    row.recordNo = index % 7696;
    const QDateTime at = options.first.addSecs(qint64(options.minutesApart) * 60 * index);
    // Counted in j, not index, so the pattern restarts with each block: with 53 and a block of
    // 864, rows 1, 54 and 107 have no date, and neither has row 865.
    const bool undated = options.undatedEvery > 0 && j % options.undatedEvery == 1;
    row.date = undated ? QStringLiteral("") : at.date().toString(Qt::ISODate);
    row.time = at.time().toString("HH:mm:ss");
    // A step prime to the type count, so every serial meets every type.
    row.type = types.at((j * 5 + j / types.size()) % types.size());
    // "Auto Cal STG" lacks the word and so gets the outcome and names of a test.
    const bool calibration = row.type.contains("Calibration", Qt::CaseInsensitive);
    row.outcome = calibration ? "Calibration Passed" : "Test Successful";
    // Padded to three digits: row 100 gives 100 % 97 = 3 and so "0.003 g/210L".
    row.result = QString("0.%1 g/210L").arg(j % 97, 3, 10, QChar('0'));
    // Names in another order than the rows, so a sort by name shows.
    row.firstName = calibration ? QString::number(1000 + j % 13)
                                : QString("P%1").arg((j * 7919) % 100000, 5, 10, QChar('0'));
    row.lastName = calibration ? QString::number(990 + j % 31) : QString("Name%1").arg(j % 11);
    const bool photos = options.photoEvery > 0 && j % options.photoEvery == 0;
    for (int n = 0; n < 3; ++n) {
        row.imageNames[n]
            = photos && n < 2 ? QString("IMG%1_%2.JPG").arg(j).arg(n) : QStringLiteral("IM_None");
    }
    return row;
}

QString TLogFixture::Generate(Kestrova::Database::TKVDatabase &database,
                              const TLogFixtureOptions &options)
{
    TNVXSQLBase &sql = database.SQL();
    if (!sql.BeginTransaction().IsOk()) {
        return "cannot begin a transaction";
    }
    QString error;
    // The text is never empty, because of the " in ", so error.isEmpty() can serve as the flag
    // that the later loops check.
    const auto fail = [&](const QSqlQuery &query) {
        error = query.lastError().text() + " in " + query.lastQuery();
    };
    // One Devices row per kiosk; a serial listed more than once gets that share of the rows.
    QMap<QString, qint64> devices;
    for (const QString &serial : options.serials) {
        if (devices.contains(serial)) {
            continue;
        }
        QSqlQuery device = sql.Prepare("INSERT INTO Devices (serial, connected) VALUES (?, 0)");
        device.addBindValue(serial);
        if (!device.exec()) {
            fail(device);
            break;
        }
        devices.insert(serial, device.lastInsertId().toLongLong());
    }
    QSqlQuery log = sql.Prepare(
        "INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, time, serial, type, "
        "outcome, result, firstName, lastName, imageName1, imageName2, imageName3, "
        "offsetFromUTC) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    QSqlQuery image = sql.Prepare(
        "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) VALUES (?, ?, ?, ?)");
    QList<QByteArray> jpegs;
    for (int seed = 0; seed < 16; ++seed) {
        jpegs << Jpeg(seed);
    }
    const int block = std::min(options.rows, BlockSize(options));
    for (int index = 0; error.isEmpty() && index < block; ++index) {
        const TRow row = RowAt(index, options);
        const QVariantList values{row.id,
                                  devices.value(row.serial),
                                  row.recordNo,
                                  row.date,
                                  row.time,
                                  row.serial,
                                  row.type,
                                  row.outcome,
                                  row.result,
                                  row.firstName,
                                  row.lastName,
                                  row.imageNames[0],
                                  row.imageNames[1],
                                  row.imageNames[2]};
        // Bound by position, so values must keep the order of the column list in the log
        // statement.
        for (int n = 0; n < values.size(); ++n) {
            log.bindValue(n, values.at(n));
        }
        if (!log.exec()) {
            fail(log);
            break;
        }
        for (int n = 0; n < 3; ++n) {
            if (row.imageNames[n] == QLatin1String("IM_None")) {
                continue;
            }
            image.bindValue(0, row.id);
            image.bindValue(1, n);
            image.bindValue(2, row.imageNames[n]);
            image.bindValue(3, jpegs.at((index + n) % jpegs.size()));
            if (!image.exec()) {
                fail(image);
                break;
            }
        }
    }
    // The rest as copies of the rows before, moved on in key, record number and time; a row
    // copied from row j to row i is RowAt(i), since i - j is a whole number of blocks.
    for (int count = block; error.isEmpty() && count < options.rows; count *= 2) {
        // With 3000 rows and a block of 864, the rounds copy 864 and then 1272 rows; the last
        // round is cut to what is still missing.
        const int copied = std::min(count, options.rows - count);
        const QString shift = QString("'+%1 minutes'").arg(qint64(count) * options.minutesApart);
        // Only the upper end of the source is bounded, so the tables must hold no keys below
        // firstId; such rows would be copied along.
        const QString last = QString::number(options.firstId + copied);
        // Date and time are shifted from the same moment, so that passing midnight moves the date.
        // An undated row stays undated while its time still moves on, with 2000-01-01 lent to
        // SQLite as a date to calculate with.
        QSqlQuery rows = sql.Prepare(
            "INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, time, serial, type, "
            "outcome, result, firstName, lastName, imageName1, imageName2, imageName3, "
            "offsetFromUTC) SELECT DeviceLogsID + "
            + QString::number(count) + ", DevicesID, (recordNo + " + QString::number(count)
            + ") % 7696, CASE WHEN date = '' THEN '' ELSE date(date || ' ' || time, " + shift
            + ") END, time(date(CASE WHEN date = '' THEN '2000-01-01' ELSE date END) || ' ' || "
              "time, "
            + shift
            + "), serial, type, outcome, result, firstName, lastName, "
              "imageName1, imageName2, imageName3, offsetFromUTC FROM DeviceLogs WHERE "
              "DeviceLogsID < "
            + last);
        QSqlQuery images
            = sql.Prepare("INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) SELECT "
                          "DeviceLogsID + "
                          + QString::number(count)
                          + ", imageNo, filename, data FROM "
                            "DeviceImages WHERE DeviceLogsID < "
                          + last);
        if (!rows.exec()) {
            fail(rows);
        } else if (!images.exec()) {
            fail(images);
        }
    }
    // EndTransaction is told whether the statements worked; its own error is returned only if none
    // of them failed before.
    const TNVXSQLResult ended = sql.EndTransaction(error.isEmpty() ? TNVXSQLResult::Success()
                                                                   : TNVXSQLResult::Failure(error));
    return error.isEmpty() && !ended.IsOk() ? ended.ErrorText() : error;
}
