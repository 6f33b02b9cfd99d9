/*
 * Drives a flow controller through two vendor libraries loaded at run time. Constructing a
 * controller loads both libraries and resolves their functions into one process-wide table, which
 * later controllers reuse under a user count. The first SetFlow opens the serial port, and
 * ReadFlow gives 0.0 until that has succeeded. Close sends a zero setpoint, closes the port and
 * gives up the controller's share of the libraries; the last share unloads them. A closed
 * controller can't be reopened.
 */
#include "diagnostics/TMFCController.h"

#include "comms/TNVXRS232Comms.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

#include <array>

namespace Kestrova::Utility {

namespace {

using OpenPortFunction = int (*)(unsigned char, const char *, quint32 *);
using ClosePortFunction = int (*)(quint32);
using SetSetpointFunction = int (*)(quint32, unsigned char, float, unsigned char);
using ReadMeasuredValueFunction = int (*)(quint32, unsigned char, unsigned char, float *);

// Resolved from library 0. These fill table indexes 0 to 12, so a name added here shifts the index
// of each controller entry.
const char *const ProtocolEntryPoints[]
    = {"OpenPort",         "ClosePort",        "GetDeviceInfo",       "GetPortInformation",
       "GetVersionString", "GetVersionNbr",    "GetDeviceErrorState", "DeviceReset",
       "FactoryReset",     "GetDeviceAddress", "SetDeviceAddress",    "GetBaudrate",
       "SetBaudrate"};

// Resolved from library 1 and stored after the protocol names: SetSetpoint, third here, sits at
// index 13 + 2 = 15.
const char *const ControllerEntryPoints[] = {"TranslateErrorCode",
                                             "ReadMeasuredValue",
                                             "SetSetpoint",
                                             "GetSetpoint",
                                             "ReadMeasuredValueBuffered",
                                             "GetCurrentCalibInfo",
                                             "LoadAndSelectCalibration",
                                             "SetSetpointAndReadMeasuredValue",
                                             "SetSetpointAndReadMeasuredValues2Sensors",
                                             "ValveSetInputSource",
                                             "ValveSetUserDefinedValue",
                                             "ValveGetUserDefinedValue",
                                             "SetUserDefinedMediumUnit",
                                             "GetUserDefinedMediumUnit",
                                             "GetUserDefinedMediumFullscale",
                                             "GetSensorTemperatureInCelsius",
                                             "GetUserControllerGain",
                                             "SetUserControllerGain",
                                             "GetUsePressureDependentGain",
                                             "SetUsePressureDependentGain",
                                             "GetInletPressure",
                                             "SetInletPressure",
                                             "GetUseGasTemperatureCompensation",
                                             "SetUseGasTemperatureCompensation",
                                             "GetInletGasTemperature",
                                             "SetInletGasTemperature"};

constexpr int ProtocolCount = int(std::size(ProtocolEntryPoints));
// 13 + 26 = 39 names. All of them must resolve before a load counts as complete, including those
// this code doesn't call.
constexpr int EntryPointCount = ProtocolCount + int(std::size(ControllerEntryPoints));

const char *const LibraryNames[] = {"ShdlcDriver", "SFC5xxxDriver"};

// The process-wide state the controllers share.
struct TLibraries
{
    // A filled slot means that library loaded; a failed load leaves its slot null.
    std::array<std::unique_ptr<QLibrary>, 2> libraries;
    std::array<QFunctionPointer, EntryPointCount> entryPoints{};
    int found = 0;
    // Counts load calls not yet matched by an unload, failed loads included.
    int users = 0;
    bool standIn = false;

    bool Complete() const { return found == EntryPointCount; }
    // F must match the library's real signature, as the cast checks nothing. An unlisted name, or
    // one not resolved, gives nullptr.
    template <typename F>
    F Function(const char *name) const
    {
        for (int i = 0; i < EntryPointCount; ++i) {
            const char *entry = i < ProtocolCount ? ProtocolEntryPoints[i]
                                                  : ControllerEntryPoints[i - ProtocolCount];
            if (qstrcmp(entry, name) == 0)
                return reinterpret_cast<F>(entryPoints[i]);
        }
        return nullptr;
    }
};

TLibraries &Libraries()
{
    static TLibraries state;
    return state;
}

// An empty or relative setting falls back to the program's own folder, so the result doesn't
// depend on the current directory.
QString LibraryFolder()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const QString folder = settings ? settings->MFCLibraryFolder() : QString();
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        return QDir::cleanPath(folder);
    return QCoreApplication::applicationDirPath();
}

} // namespace

// 0 picks the protocol library, any other value the controller library. Index 0 gives
// "ShdlcDriver.dll" on Windows and "libShdlcDriver.so" elsewhere.
QString MFCLibraryPath(int library)
{
    const QString name = QString::fromLatin1(LibraryNames[library == 0 ? 0 : 1]);
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".dll");
#else
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
#endif
    return LibraryFolder() + QLatin1Char('/') + file;
}

// Returns 0 when every name is resolved, -2 when a library doesn't load and -1 when a name is
// missing. The folder setting matters only for a library not yet loaded.
int LoadMFCLibraries()
{
    TLibraries &state = Libraries();
    // Counted before anything can fail, so each call needs one UnloadMFCLibraries whatever it
    // returned.
    ++state.users;
    if (state.Complete())
        return 0;
    for (int library = 0; library < 2; ++library) {
        std::unique_ptr<QLibrary> &loaded = state.libraries[library];
        // Kept from an earlier attempt that failed further on.
        if (loaded)
            continue;
        auto candidate = std::make_unique<QLibrary>(MFCLibraryPath(library));
        if (!candidate->load()) {
            qDebug().noquote() << candidate->errorString();
            return -2;
        }
        loaded = std::move(candidate);
    }
    // An earlier attempt may have stopped part way. Had it left found at 15, counting on from
    // there would end at 54, and Complete() would never see 39.
    state.entryPoints.fill(nullptr);
    state.found = 0;
    // The controller library runs on the protocol library: the stand-in of one needs the other.
    state.standIn = state.libraries[0]->resolve("KestrovaStandInDriver") != nullptr;
    for (int i = 0; i < EntryPointCount; ++i) {
        const bool protocol = i < ProtocolCount;
        const char *name
            = protocol ? ProtocolEntryPoints[i] : ControllerEntryPoints[i - ProtocolCount];
        state.entryPoints[i] = state.libraries[protocol ? 0 : 1]->resolve(name);
        if (!state.entryPoints[i])
            return -1;
        ++state.found;
    }
    return 0;
}

void UnloadMFCLibraries()
{
    TLibraries &state = Libraries();
    // An extra call leaves the count at zero rather than driving it negative.
    if (state.users > 0)
        --state.users;
    if (state.users > 0)
        return;
    // The pointers lead into the libraries, so they are dropped before the code behind them goes.
    state.entryPoints.fill(nullptr);
    state.found = 0;
    state.standIn = false;
    for (std::unique_ptr<QLibrary> &library : state.libraries) {
        if (library) {
            // Destroying a QLibrary doesn't unload it, hence the explicit call before the reset.
            library->unload();
            library.reset();
        }
    }
}

bool MFCLibraryLoaded(int library)
{
    const std::unique_ptr<QLibrary> &loaded = Libraries().libraries[library == 0 ? 0 : 1];
    return loaded && loaded->isLoaded();
}

// After a load that met a missing name, this is the number resolved before it.
int MFCEntryPointsFound()
{
    return Libraries().found;
}

bool MFCStandInLoaded()
{
    return Libraries().standIn;
}

TMFCController::TMFCController() : handle(std::make_unique<tHandle>())
{
    // A failed load still holds a user count, which Close gives back.
    available = LoadMFCLibraries() == 0;
    if (!available)
        qDebug() << "Failed to load mfc dll";
}

TMFCController::~TMFCController()
{
    Close();
}

bool TMFCController::IsStandIn() const
{
    return available && !closed && MFCStandInLoaded();
}

QString TMFCController::StandInNotice()
{
    return QStringLiteral(
               "No air flows: the flow controller's driver in %1 is the stand-in that comes with "
               "this program, not the maker's. Put the maker's %2 and %3 in that folder, or name "
               "the folder that holds them in the setting misc/mfcLibraryFolder.")
        .arg(QDir::toNativeSeparators(LibraryFolder()), QFileInfo(MFCLibraryPath(0)).fileName(),
             QFileInfo(MFCLibraryPath(1)).fileName());
}

// Returns the first port whose serial number is in the settings list, matched by exact case, or an
// empty string when none is.
QString TMFCController::FindAdapterPort()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const QStringList accepted = settings ? settings->MFCAdapterSerials() : QStringList();
    for (const TSerialPortInfo &port : TNVXRS232Comms::AvailablePorts()) {
        if (accepted.contains(port.serialNumber(), Qt::CaseSensitive)) {
#ifdef Q_OS_WIN
            return port.portName();
#else
            // A bare "ttyUSB0" is no file the library can open.
            return port.systemLocation();
#endif
        }
    }
    return QString();
}

// The setpoint goes out as a fraction of full scale: half of FullScaleSLM is sent as 0.5.
bool TMFCController::SetFlow(double slm)
{
    if (!available || closed)
        return false;
    const TLibraries &state = Libraries();
    // The port opens on first use and stays open; after a failed open the next call looks for the
    // adapter and tries again.
    if (!handle->open) {
        const QByteArray settings
            = (FindAdapterPort() + QStringLiteral(", 115200, ECHOOFF")).toLocal8Bit();
        const auto openPort = state.Function<OpenPortFunction>("OpenPort");
        handle->open = openPort(0, settings.constData(), &handle->port) == 0;
        if (!handle->open)
            return false;
    }
    const auto setSetpoint = state.Function<SetSetpointFunction>("SetSetpoint");
    return setSetpoint(handle->port, 0, float(slm / FullScaleSLM), 0) == 0;
}

// A failed read also gives 0.0, so the result alone can't tell it from no flow.
double TMFCController::ReadFlow()
{
    if (!available || closed || !handle->open)
        return 0.0;
    float value = 0.0f;
    const auto readMeasuredValue
        = Libraries().Function<ReadMeasuredValueFunction>("ReadMeasuredValue");
    if (readMeasuredValue(handle->port, 0, 0, &value) != 0)
        return 0.0;
    return double(value) * FullScaleSLM;
}

// The destructor calls this too, so a second call must do nothing: it would otherwise take another
// controller's user count and use the released handle.
void TMFCController::Close()
{
    if (closed)
        return;
    closed = true;
    if (available && handle->open) {
        const TLibraries &state = Libraries();
        // The setpoint needs the open port, and both calls need the libraries, so unloading comes
        // last.
        state.Function<SetSetpointFunction>("SetSetpoint")(handle->port, 0, 0.0f, 0);
        state.Function<ClosePortFunction>("ClosePort")(handle->port);
        handle->open = false;
    }
    UnloadMFCLibraries();
    handle.reset();
}

} // namespace Kestrova::Utility
