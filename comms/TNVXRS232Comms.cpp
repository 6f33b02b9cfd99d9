/*
 * Opens and closes a serial port with fixed framing, reports its loss, and lists the ports
 * present. Loss is noticed in two ways: a queued error from the open port, or a poll that finds
 * its name gone from the list. Listings come from the system or from a replaceable source, and are
 * cached against the modification time of a watched folder. That cache and the source are shared
 * by all objects of the process, each behind its own mutex.
 */
#include "comms/TNVXRS232Comms.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace Kestrova {

namespace {

// Guards the source and its watched folder, so that the two are read and replaced as a pair.
QMutex sourceMutex;

TNVXRS232Comms::TPortListSource &Source()
{
    static TNVXRS232Comms::TPortListSource source;
    return source;
}

QString &WatchedFolder()
{
    static QString folder;
    return folder;
}

// Where the system keeps its serial ports' device files.
const char *const kDeviceFolder = "/dev";
// How long after the last change of the folder a listing is read again at every ask.
constexpr qint64 kSettleNanoseconds = 5'000'000'000;

// Widened before multiplying, so a 32-bit seconds field cannot overflow: 2 s and 5 ns give
// 2000000005.
qint64 Nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What a look at the folder tells of its entries: any file added, removed or renamed in it
// changes its modification time.
struct TFolderStamp
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modified = 0;

    static TFolderStamp Of(const QString &folder)
    {
        TFolderStamp stamp;
        struct stat status
        {};
        // When the folder cannot be read the stamp stays invalid.
        if (::stat(QFile::encodeName(folder).constData(), &status) == 0) {
            stamp.valid = true;
            stamp.device = status.st_dev;
            stamp.inode = status.st_ino;
            stamp.modified = Nanoseconds(status.st_mtim);
        }
        return stamp;
    }
    // An invalid stamp equals nothing, itself included, so an unreadable folder never lets a
    // cached listing be used.
    bool operator==(const TFolderStamp &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode
               && modified == other.modified;
    }
};

// The last listing of the ports, with the look at the folder taken just before it.
struct TPortListing
{
    QMutex mutex;
    QString folder;
    TFolderStamp stamp;
    bool settled = false;
    QList<TSerialPortInfo> ports;

    // Returns the cached list or reads a new one. The lock is held while the source runs, so a
    // source used with a watched folder must not ask for the available ports itself: it would wait
    // on its own lock.
    QList<TSerialPortInfo> Ports(const QString &watched,
                                 const TNVXRS232Comms::TPortListSource &list)
    {
        QMutexLocker lock(&mutex);
        const TFolderStamp now = TFolderStamp::Of(watched);
        // All three must hold: the same folder, a settled listing, and a folder unchanged since
        // that listing.
        if (watched == folder && settled && now == stamp)
            return ports;
        // Taken before the listing, so that a change while it runs is seen at the next ask.
        timespec clock{};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        folder = watched;
        stamp = now;
        // Two changes close together may leave the same modification time, so a fresh one is not
        // relied on. Changed at 10 s and listed at 12 s is 2 s old, not settled, and read again at
        // the next ask; listed at 15 s it settles. A clock set back gives a negative age, which is
        // not settled either.
        settled = now.valid && Nanoseconds(clock) - now.modified >= kSettleNanoseconds;
        ports = list();
        return ports;
    }
    // The cleared settled flag alone forces the next ask to list again.
    void Forget()
    {
        QMutexLocker lock(&mutex);
        folder.clear();
        settled = false;
        ports.clear();
    }
};

TPortListing &Listing()
{
    static TPortListing listing;
    return listing;
}

QList<TSerialPortInfo> SystemPorts()
{
    QList<TSerialPortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << TSerialPortInfo(info);
    return ports;
}

// Compares by position, so the same names in another order count as a change.
bool SameNames(const QList<TSerialPortInfo> &a, const QList<TSerialPortInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).portName() != b.at(i).portName())
            return false;
    }
    return true;
}

bool HasName(const QList<TSerialPortInfo> &ports, const QString &name)
{
    return std::any_of(ports.cbegin(), ports.cend(),
                       [&name](const TSerialPortInfo &port) { return port.portName() == name; });
}

} // namespace

TNVXRS232Comms::TNVXRS232Comms(QObject *parent) : QSerialPort(parent), pollTimer(this)
{
    setPortName(QStringLiteral("COM1"));
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<TSerialPortInfo>("TSerialPortInfo");
    qRegisterMetaType<QList<TSerialPortInfo>>("QList<TSerialPortInfo>");
    pollTimer.setInterval(1000);
    connect(&pollTimer, &QTimer::timeout, this, &TNVXRS232Comms::Poll);
}

TNVXRS232Comms::~TNVXRS232Comms()
{
    if (isOpen())
        close();
}

bool TNVXRS232Comms::Open()
{
    // The opening flag turns away a second call made while open is still running.
    if (isOpen() || opening)
        return false;
    opening = true;
    const bool opened = open(openMode);
    if (opened) {
        setBaudRate(baud, QSerialPort::AllDirections);
        setDataBits(QSerialPort::Data8);
        setParity(QSerialPort::NoParity);
        setStopBits(QSerialPort::OneStop);
        setFlowControl(QSerialPort::NoFlowControl);
        // The previous connection goes first, so that reopening does not have each error handled
        // twice.
        disconnect(errorConnection);
        errorConnection = connect(this, &QSerialPort::errorOccurred, this, &TNVXRS232Comms::OnError,
                                  Qt::QueuedConnection);
    }
    // Cleared before the signal, so a slot told of a failure can try again at once.
    opening = false;
    emit OpenComplete(opened);
    return opened;
}

void TNVXRS232Comms::close()
{
    // Disconnected first, so that an error raised by the closing itself is not taken for a lost
    // port.
    if (errorConnection)
        disconnect(errorConnection);
    QSerialPort::close();
}

void TNVXRS232Comms::OnError(QSerialPort::SerialPortError error)
{
    // Errors queued before the port was closed arrive after it; the loss was reported once.
    if (error == QSerialPort::NoError || !isOpen())
        return;
    // Emitted before closing, so directly connected slots still see the port open.
    emit PortNoLongerAvailable();
    close();
}

void TNVXRS232Comms::Poll()
{
    const QList<TSerialPortInfo> current = AvailablePorts();
    if (SameNames(current, knownPorts))
        return;
    const QList<TSerialPortInfo> previous = knownPorts;
    // Stored before any signal goes out, so a slot that leads back here finds nothing changed.
    knownPorts = current;
    emit PortsChanged();

    QList<TSerialPortInfo> added;
    for (const TSerialPortInfo &port : current) {
        if (!HasName(previous, port.portName()))
            added << port;
    }
    if (!added.isEmpty())
        emit PortsChangedNew(added);

    const QString own = portName();
    // Needs the name in the previous list, so a loss is reported once, and never for a port that
    // was not listed. With COM1 and COM3 before, COM3 and COM4 now, and COM3 our own, COM4 is
    // announced as new and no loss is reported.
    if (HasName(previous, own) && !HasName(current, own))
        emit PortNoLongerAvailable();
}

void TNVXRS232Comms::SetPortListSource(TPortListSource source, const QString &watchedFolder)
{
    {
        QMutexLocker lock(&sourceMutex);
        Source() = std::move(source);
        WatchedFolder() = watchedFolder;
    }
    // A listing from the former source must not answer for the new one, even when the folder is
    // the same.
    Listing().Forget();
}

QList<TSerialPortInfo> TNVXRS232Comms::AvailablePorts()
{
    // Copied under the lock and called after its release, so a replacement cannot destroy the
    // source while it runs.
    TPortListSource source;
    QString folder;
    {
        QMutexLocker lock(&sourceMutex);
        source = Source();
        folder = WatchedFolder();
    }
    // A source without a folder has nothing to tell a change by, so it is asked every time and
    // bypasses the cache.
    if (source && folder.isEmpty())
        return source();
    if (!source)
        return Listing().Ports(QString::fromLatin1(kDeviceFolder), SystemPorts);
    return Listing().Ports(folder, source);
}

QStringList TNVXRS232Comms::PortNames()
{
    QStringList names;
    for (const TSerialPortInfo &port : AvailablePorts())
        names << port.portName();
    // Sorted as text, not by number: COM10 comes before COM2.
    names.sort(Qt::CaseSensitive);
    return names;
}

bool TNVXRS232Comms::IsPortAvailable(const QString &name)
{
    return HasName(AvailablePorts(), name);
}

// The loop does not stop at a match, so the last of several wins; with none the result is a
// default-constructed entry.
TSerialPortInfo TNVXRS232Comms::FindPortByIds(quint16 vendorId, quint16 productId)
{
    TSerialPortInfo found;
    for (const TSerialPortInfo &port : AvailablePorts()) {
        if (port.vendorIdentifier() == vendorId && port.productIdentifier() == productId)
            found = port;
    }
    return found;
}

QList<TSerialPortInfo> TNVXRS232Comms::PortsWithIds(const QList<quint16> &vendorIds,
                                                    const QList<quint16> &productIds)
{
    QList<TSerialPortInfo> ports;
    for (const TSerialPortInfo &port : AvailablePorts()) {
        // The two lists are matched independently, not in pairs: vendors 1 and 2 with products 10
        // and 20 also accept vendor 1 with product 20. An empty list matches no port.
        if (vendorIds.contains(port.vendorIdentifier())
            && productIds.contains(port.productIdentifier()))
            ports << port;
    }
    return ports;
}

} // namespace Kestrova
