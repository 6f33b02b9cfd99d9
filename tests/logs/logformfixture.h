#pragma once

// The log page against an emulated kiosk over loopback TCP: settings and working folders in a
// temporary folder, the kiosk's log ring, SD card and configuration, a request catalogue on the
// link, and the status and diagnostics the page reads, set by the test.

#include "comms/TCommsAPI.h"
#include "database/TKVDatabase.h"
#include "logs/TLogForm.h"
#include "logs/tLogTableModelInterface.h"
#include "records/TDiagnostics.h"
#include "records/TStatus.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/sqlfixture.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QImage>
#include <QLabel>

#include <memory>

// A database at the current version holding the fixture kiosk's Devices row, made once and
// copied for every test.
inline bool MakeKioskTemplateDatabase(const QString &file)
{
    SettingsFixture settings;
    Kestrova::Database::TKVDatabase initial(settings.settings, SqliteSettings(file));
    const bool made
        = initial.Initialise(true).IsOk()
          && initial.SQL()
                 .Execute("INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)")
                 .IsOk();
    initial.Close();
    return made;
}

class LogFormFixture
{
public:
    explicit LogFormFixture(const QString &serial = QStringLiteral("00012345"))
        : serial(serial),
          kiosk(std::make_unique<TKioskEmulator>()),
          state(std::make_unique<TEmulatedKiosk>(*kiosk)),
          ring(std::make_unique<TEmulatedKioskLog>(*kiosk, serial)),
          card(std::make_unique<TEmulatedSDCard>(*kiosk)),
          api(std::make_shared<Kestrova::TCommsAPI>())
    {
        state->SetConfigValue(6, 10);
        Kestrova::TCommsManagerSettings link(128, QString(),
                                             Kestrova::TCommsManagerSettings::LinkEthernet);
        link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        connected = kiosk->IsReady() && api->SetConfig(link) && api->OpenConnectionBlocking();
    }
    ~LogFormFixture()
    {
        form.reset();
        api.reset();
        card.reset();
        ring.reset();
        state.reset();
    }

    LogFormFixture(const LogFormFixture &) = delete;
    LogFormFixture &operator=(const LogFormFixture &) = delete;

    // Built after the test has registered (or not) the application database.
    Kestrova::Utility::TLogForm &MakeForm()
    {
        form = std::make_unique<Kestrova::Utility::TLogForm>();
        form->SetComms({api, [this] { return Kestrova::TStatus(serial); },
                        [this] {
                            Kestrova::TDiagnostics diagnostics;
                            QByteArray body = ring->DiagnosticsBody(firmware);
                            if (currentRecord != kFromRing)
                                body.replace(QByteArray("<LogRecord value=\"")
                                                 + QByteArray::number(ring->WritePosition()),
                                             QByteArray("<LogRecord value=\"")
                                                 + QByteArray::number(currentRecord));
                            QByteArray clock;
                            if (kioskClock.isValid())
                                clock = "<Date value=\"" + kioskClock.toString("dd/MM/yy").toUtf8()
                                        + "\"/><Time value=\""
                                        + kioskClock.toString("hh:mm:ss").toUtf8() + "\"/>";
                            body.replace(QByteArray("</diagnostics.cgi>"),
                                         clock + "<StatusFlags value=\""
                                             + QByteArray::number(statusFlags)
                                             + "\"/></diagnostics.cgi>");
                            diagnostics.ParseXml(body);
                            return diagnostics;
                        },
                        [this] { return logsPending; }});
        return *form;
    }

    // The same kiosk over its serial line, answering at the line's rate.
    bool UseSerialLine()
    {
        kiosk->SetLineRate(115200);
        Kestrova::TCommsManagerSettings link(128, QString(),
                                             Kestrova::TCommsManagerSettings::LinkComPort);
        link.SetSerialPortName(kiosk->SerialPath());
        return api->CloseConnectionBlocking() && api->SetConfig(link)
               && api->OpenConnectionBlocking();
    }

    // The requests of one CGI received so far, as their texts.
    QStringList Requests(const QString &cgi) const
    {
        QStringList texts;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.cgi == cgi)
                texts << request.text;
        }
        return texts;
    }

    // The kiosk's photos of records 0 to count - 1.
    void AddPhotos(int count)
    {
        for (int photo = 0; photo < count; ++photo)
            card->AddFile(Kestrova::TCommsAPI::ImagePathFolders(photo), Jpeg(photo));
    }

    // A photo that is still a whole JPEG, with bytes after its end that look like the kiosk's
    // answers: its diagnostics and its status, then the next record's photo as a file read's
    // whole reply.
    static QByteArray PlantedJpeg(int seed)
    {
        const QByteArray xml = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
        const QByteArray next = Jpeg(seed + 1);
        return Jpeg(seed) + xml + "<diagnostics.cgi><success value=\"1\"/></diagnostics.cgi>" + xml
               + "<status.cgi><success value=\"1\"/></status.cgi>"
               + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
               + QByteArray::number(next.size(), 16) + "\r\n" + next + "\r\n0\r\n\r\n";
    }

    static QByteArray Jpeg(int seed)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    int ShownRows() const { return form->Model()->ViewModel()->rowCount(); }
    QString Source() const
    {
        return form->findChild<QLabel *>(QStringLiteral("lLogSource"))->text();
    }
    QString LogsFolder() const { return settings.settings->LogsPath(); }

    static constexpr int kFromRing = -2;

    SettingsFixture settings;
    TScriptedDialogAnswerer answers;
    QString serial;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedKioskLog> ring;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsAPI> api;
    std::unique_ptr<Kestrova::Utility::TLogForm> form;
    bool connected = false;

    QString firmware = QStringLiteral("1.0900");
    // The kiosk's current record number as its diagnostics give it; the ring's write position
    // unless set.
    int currentRecord = kFromRing;
    quint64 statusFlags = 0;
    // The kiosk's clock as its diagnostics read, when set.
    QDateTime kioskClock;
    bool logsPending = false;
};
