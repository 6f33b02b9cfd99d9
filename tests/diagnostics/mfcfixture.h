#pragma once

#include "comms/TNVXRS232Comms.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

// The flow controller's stand-in libraries in a folder of the test's own, named by the
// program's settings in another, with the calls they receive recorded in a file; the serial
// ports the program sees are the fixture's. The stand-ins find a controller only on the ports
// the test plugs an adapter into.
class MfcFixture
{
public:
    // Unmarked: both, the protocol library without the stand-in's mark, as the maker's has none.
    enum Libraries { Both, ProtocolOnly, IncompleteController, None, Unmarked };

    // extraIni: further lines of the settings file.
    explicit MfcFixture(Libraries libraries = Both, const QString &folderSetting = QString(),
                        const QStringList &serials = {QStringLiteral("FT4R5U78A")},
                        const QByteArray &extraIni = QByteArray())
        : previous(Kestrova::GetSettings())
    {
        const QString folder = Folder();
        QDir().mkpath(folder);
        if (libraries == Unmarked)
            QFile::copy(QStringLiteral(KV_SHDLC_UNMARKED_LIBRARY),
                        folder + QStringLiteral("/libShdlcDriver.so"));
        else if (libraries != None)
            QFile::copy(QStringLiteral(KV_SHDLC_LIBRARY),
                        folder + QStringLiteral("/libShdlcDriver.so"));
        if (libraries == Both || libraries == Unmarked)
            QFile::copy(QStringLiteral(KV_SFC_LIBRARY),
                        folder + QStringLiteral("/libSFC5xxxDriver.so"));
        if (libraries == IncompleteController)
            QFile::copy(QStringLiteral(KV_SFC_INCOMPLETE_LIBRARY),
                        folder + QStringLiteral("/libSFC5xxxDriver.so"));

        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly)) {
            QTextStream out(&ini);
            out << "[misc]\nmfcLibraryFolder=" << (folderSetting.isNull() ? folder : folderSetting)
                << "\n";
            out << "mfcAdapterSerials=" << serials.join(QLatin1Char(',')) << "\n" << extraIni;
        }
        ini.close();
        settings = std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup,
                                                            dir.path() + QStringLiteral("/docs"));
        Kestrova::SetSettings(settings);

        record = dir.path() + QStringLiteral("/calls.txt");
        qputenv("KV_MFC_STANDIN_RECORD", record.toLocal8Bit());
        qunsetenv("KV_MFC_STANDIN_FAIL");
        qunsetenv("KV_MFC_STANDIN_ADAPTERS");
        Kestrova::TNVXRS232Comms::SetPortListSource([this] { return ports; });
    }
    ~MfcFixture()
    {
        Kestrova::TNVXRS232Comms::SetPortListSource(nullptr);
        qunsetenv("KV_MFC_STANDIN_RECORD");
        qunsetenv("KV_MFC_STANDIN_FAIL");
        qunsetenv("KV_MFC_STANDIN_ADAPTERS");
        Kestrova::SetSettings(previous);
    }

    MfcFixture(const MfcFixture &) = delete;
    MfcFixture &operator=(const MfcFixture &) = delete;

    QString Folder() const { return dir.path() + QStringLiteral("/drivers"); }

    // The calls recorded since the last look, one line each.
    QStringList Calls()
    {
        QFile file(record);
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromLocal8Bit(file.readAll())
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        file.remove();
        return lines;
    }

    static void Fail(const QString &entryPoints)
    {
        qputenv("KV_MFC_STANDIN_FAIL", entryPoints.toLocal8Bit());
    }

    // An adapter with a controller behind it, listed among the serial ports.
    void Plug(const QString &port, const QString &serial = QStringLiteral("FT4R5U78A"))
    {
        ports << Kestrova::TSerialPortInfo(port, 0x0403, 0x6001, serial);
        AttachController(port);
    }
    // A controller behind a port the list holds already: the stand-in opens it by its device
    // path, as the maker's library does.
    void AttachController(const QString &port)
    {
        controllers << Kestrova::TSerialPortInfo(port).systemLocation();
        qputenv("KV_MFC_STANDIN_ADAPTERS", controllers.join(QLatin1Char(',')).toLocal8Bit());
    }
    // Nothing plugged in.
    void Unplug()
    {
        ports.clear();
        controllers.clear();
        qunsetenv("KV_MFC_STANDIN_ADAPTERS");
    }

    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings;
    QList<Kestrova::TSerialPortInfo> ports;
    QStringList controllers;
    QString record;

private:
    std::shared_ptr<Kestrova::TKVUSettings> previous;
};
