#pragma once

// Stored kiosk logs for tests and benchmarks: DeviceLogs and DeviceImages rows in the program's
// schema on SQLite, written in one transaction. Every row is a pure function of its number, so a test
// can say which rows a query must find without reading them back through the program.

#include "database/TKVDatabase.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

struct TLogFixtureOptions
{
    int rows = 500;
    // The rows' kiosks in turn; a serial listed n times holds n shares of the rows.
    QStringList serials{"10000001", "10000002", "10000003"};
    // DeviceLogsID of the first row; the others follow it.
    qint64 firstId = 1;
    // Every n-th row names photos (0: none); its third name is "IM_None".
    int photoEvery = 7;
    // Every n-th row has no date (0: none).
    int undatedEvery = 53;
    QDateTime first{QDate(2023, 11, 1), QTime(6, 0, 0), Qt::UTC};
    int minutesApart = 97;
};

class TLogFixture
{
public:
    // The event types written, in turn: every test, calibration and service event of the
    // kiosk's table, "MULTI" rows, and a lower-case QA test.
    static QStringList EventTypes();
    // A small real JPEG, different for every seed.
    static QByteArray Jpeg(int seed);

    // The stored fields of row i, as "DeviceLogs" holds them.
    struct TRow
    {
        qint64 id;
        QString serial;
        int recordNo;
        QString date;
        QString time;
        QString type;
        QString outcome;
        QString result;
        QString firstName;
        QString lastName;
        QString imageNames[3];
    };
    static TRow RowAt(int index, const TLogFixtureOptions &options);
    // Rows past the first block are written as copies of earlier rows, which keeps a large
    // fixture quick to make. SQLite only.
    static int BlockSize(const TLogFixtureOptions &options);

    // Adds a Devices row per serial and the rows with their photos, in one transaction. Empty
    // on success, else the failing statement's error.
    static QString Generate(Kestrova::Database::TKVDatabase &database,
                            const TLogFixtureOptions &options);
};
