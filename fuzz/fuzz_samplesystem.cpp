// Any bytes from the sample-system module: as the reply to one request, served by the request
// engine one byte a tick (with the clock jumping where the input says), the request must end
// with one status and a reply frame that fits its buffer and matches its check. As a firmware
// file, whatever loads must be S3 lines of at most 252 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QStringList>
#include <QTemporaryDir>

#include "samplesystem/TBootloader.h"
#include "samplesystem/TSSClock.h"
#include "samplesystem/sscomms.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// Time moves only when the target says so; ticks are called by hand.
class TManualClock : public Kestrova::SS::TSSClock
{
public:
    qint64 Now() const override { return now; }
    void Sleep(int milliseconds) override { now += milliseconds; }
    void StartRepeating(QObject *, int, std::function<void()>) override {}
    qint64 now = 1000;
};

// The module's side: the input's bytes, readable once the request went out (what comes before
// is dropped by the send), writes taken whole and dropped.
class TInputDevice : public QIODevice
{
public:
    TInputDevice(const uint8_t *data, size_t size)
        : bytes(reinterpret_cast<const char *>(data), static_cast<int>(size))
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return (sent ? bytes.size() - at : 0) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = sent ? qMin<qint64>(maxSize, bytes.size() - at) : 0;
        std::memcpy(data, bytes.constData() + at, static_cast<size_t>(count));
        at += static_cast<int>(count);
        return count;
    }
    // A frame goes out in four writes; the input shows only between frames.
    qint64 writeData(const char *, qint64 size) override
    {
        sent = ++writes % 4 == 0;
        return size;
    }

private:
    QByteArray bytes;
    int at = 0;
    int writes = 0;
    bool sent = false;
};

void CheckEngine(const uint8_t *data, size_t size)
{
    using namespace Kestrova::SS::Comms;
    if (size < 2)
        return;
    TManualClock clock;
    const quint8 command = data[0];
    const quint8 jump = data[1];
    TInputDevice device(data + 2, size - 2);
    tComms comms(&device, clock);
    Request::tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, static_cast<char>(command)));
    comms.queue.push_back(&request);
    // Enough ticks to read every byte and to run out three reply time-outs.
    const qint64 limit = static_cast<qint64>(size) * 4 + 3 * 2100 + 10;
    for (qint64 tick = 0; tick < limit && request.status == Request::tRequestBase::Pending;
         ++tick) {
        ServiceRequests(comms);
        // A byte value of the input lets time jump, to cross the gap inside a frame.
        clock.now += (tick % 7 == 0 && jump > 0xF0) ? 600 : 1;
    }
    Require(request.status != Request::tRequestBase::Pending);
    Require(request.status != Request::tRequestBase::WrongReply);
    Require(request.frame.length >= 0 && request.frame.length <= tFrame::Capacity);
    if (request.status == Request::tRequestBase::Replied
        || request.status == Request::tRequestBase::ErrorReply) {
        Require(request.frame.checkValid);
        Require(request.frame.length >= 1);
        tFrame copy = request.frame;
        const quint8 received = copy.check;
        copy.ComputeCheck();
        Require(copy.check == received);
        Require((request.frame.payload[0] == ReplyError)
                == (request.status == Request::tRequestBase::ErrorReply));
    }
}

void CheckFirmwareFile(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath("KVSS_FUZZ0.S19");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();
    QStringList lines{"before"};
    const bool loaded = Kestrova::Utility::TBootloader::LoadFirmwareFile(QFileInfo(path), lines);
    Require(loaded == !lines.isEmpty());
    for (const QString &line : lines) {
        Require(line.startsWith("S3"));
        Require(line.size() <= 252);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_samplesystem";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size == 0)
        return 0;
    if (data[0] & 1)
        CheckEngine(data + 1, size - 1);
    else
        CheckFirmwareFile(data + 1, size - 1);
    return 0;
}
