#pragma once

#include "comms/TCommsAPI.h"
#include "comms/TDirectoryListing.h"
#include "database/TDeviceStateTable.h"
#include "records/TDiagnostics.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"
#include "records/TLogRecordKey.h"
#include "tests/comms/keyphrasefixture.h"
#include "tests/database/storefixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <memory>

namespace Kestrova::logsync {

inline const QString kSerial = QStringLiteral("00012345");
inline const QDateTime kFirst(QDate(2024, 1, 10), QTime(8, 0, 0));

inline QByteArray Jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

inline QStringList Texts(const QList<TEmulatorRequest> &requests, const QString &cgi = QString())
{
    QStringList texts;
    for (const TEmulatorRequest &request : requests) {
        if (cgi.isEmpty() || request.cgi == cgi)
            texts << request.text;
    }
    return texts;
}

// A kiosk emulator with a log ring and an SD card, a store, and a link to the kiosk over
// loopback TCP, for the log synchronisation tests; SetUp and TearDown run around each test.
class TLogSyncFixture
{
protected:
    std::unique_ptr<TStoreFixture> store;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedKioskLog> ring;
    std::unique_ptr<TEmulatedSDCard> card;
    std::unique_ptr<TCommsAPI> api;

    TDiagnostics Diagnostics(const QString &firmware = QStringLiteral("1.0900")) const
    {
        TDiagnostics diagnostics;
        diagnostics.ParseXml(ring->DiagnosticsBody(firmware));
        return diagnostics;
    }

    // The bookmark of the kiosk, as the store writes it.
    bool SetBookmark(int recordNo, const QDateTime &when)
    {
        TLastLogRecord bookmark;
        bookmark.recordNo = recordNo;
        bookmark.date = when.date();
        bookmark.time = when.time();
        return store->database->DeviceStateTable()
            .SetJsonColumn(bookmark.ToJson(), 9, QStringLiteral("serial"), kSerial)
            .IsOk();
    }

    int StoredRows() const
    {
        return store->Read("SELECT count(*) FROM DeviceLogs;").trimmed().toInt();
    }
    // (Re)opens the link to the kiosk over loopback TCP or its pseudo-terminal.
    bool Connect(const QString &kind)
    {
        api->CloseConnectionBlocking();
        TCommsManagerSettings settings(128, QString(),
                                       kind == "tcp" ? TCommsManagerSettings::LinkEthernet
                                                     : TCommsManagerSettings::LinkComPort);
        if (kind == "tcp")
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        else
            settings.SetSerialPortName(kiosk->SerialPath());
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }

    // The rows stored: as many as expected, none twice, each with its photo, the file whole,
    // and the bookmark on the last row the synchronisations delivered.
    void VerifyStored(int rows, const TLog &delivered)
    {
        QCOMPARE(StoredRows(), rows);
        QCOMPARE(DistinctStoredRows(), rows);
        QCOMPARE(store
                     ->Read("SELECT count(*) FROM DeviceLogs WHERE imageName1 <> 'IM_None' AND "
                            "DeviceLogsID NOT IN "
                            "(SELECT DeviceLogsID FROM DeviceImages);")
                     .trimmed(),
                 QString("0"));
        QCOMPARE(store->Read("PRAGMA integrity_check;").trimmed(), QString("ok"));
        // Service-log rows carry no record number: their bookmark is the newest stored row.
        const TLastLogRecord bookmark = store->database->GetLastLogRecord(kSerial);
        if (delivered.Size() == 0)
            QVERIFY(!bookmark.date.isValid());
        else
            QVERIFY(bookmark.Key().Matches(TLogRecordKey::Of(delivered.Back())));
    }

    // Twelve records with photos: in the internal log (pieces of five on SQLite, photos 0 to
    // 11), or in three service-log files of four records each (photos 100 to 111).
    void AddLogsWithPhotos(bool sdCard)
    {
        if (sdCard) {
            for (int file = 0; file < 3; ++file) {
                QByteArray text;
                for (int i = 0; i < 4; ++i)
                    text += TEmulatedKioskLog::Line(kSerial, kFirst.addDays(file).addSecs(i * 60),
                                                    100 + file * 4 + i)
                                .toUtf8()
                            + "\r\n";
                card->AddFile(QStringLiteral("sd:\\SVCLOGS\\2024\\2024_%1.CSV").arg(10 + file),
                              text);
            }
        } else {
            ring->AddRecords(12, kFirst, 60, true);
        }
        for (int photo = 0; photo < 112; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
    }

    TCommsManagerResult SyncWithPhotos(bool sdCard, TLog &log)
    {
        return sdCard ? api->SyncSDCardLogs(*store->database, Diagnostics(), log, 0xFFFF, {})
                      : api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {});
    }

    int DistinctStoredRows() const
    {
        return store
            ->Read("SELECT count(*) FROM (SELECT DISTINCT recordNo, date, time FROM DeviceLogs);")
            .trimmed()
            .toInt();
    }

    void SetUp()
    {
        store = std::make_unique<TStoreFixture>();
        QVERIFY(store->initialised);
        QVERIFY(store->Exec({"INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)"}));
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetConfigValue(6, 10);
        ring = std::make_unique<TEmulatedKioskLog>(*kiosk, kSerial);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        api = std::make_unique<TCommsAPI>();
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        QVERIFY(api->SetConfig(settings) && api->OpenConnectionBlocking());
    }

    void TearDown()
    {
        api.reset();
        card.reset();
        ring.reset();
        state.reset();
        kiosk.reset();
        store.reset();
    }
};

} // namespace Kestrova::logsync
