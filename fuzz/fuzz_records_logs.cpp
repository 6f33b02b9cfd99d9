// Feeds arbitrary bytes to the readers of kiosk log text, user-list lines and the platform reply,
// and checks that the rows they keep are whole and that sorting and de-duplication keep or drop
// exactly the rows they should, whatever order the rows' dates and numbers make.
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"
#include "records/TPlatform.h"
#include "records/TUser.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool Setup()
{
    // Local times then always exist, so every valid row has a readable local date-time.
    qputenv("TZ", "UTC");
    qInstallMessageHandler(Quiet);
    TKVSettingsBase::SetClock(
        [] { return QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::LocalTime); });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Setup();
    Q_UNUSED(ready);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    TLog log(QString(), text);
    for (const TLogRow &row : log) {
        Require(row.IsValid());
        Require(row.RecordNo().Value() >= -1 && row.RecordNo().Value() < TLogRecordNo::RingSize);
    }
    const int rows = log.Size();
    log.SortRows(true);
    log.SortForDatabase();
    Require(log.Size() == rows);

    const TLog stored = log;
    log.RemoveStoredDuplicates(stored);
    Require(log.Size() == 0);

    for (const QString &line : text.split(QLatin1Char('\n'))) {
        TUser user;
        if (user.FromCsvLine(line))
            Require(!user.ToCsv().isEmpty() && user.ID().size() <= TUser::MaxIdLength);
    }

    TPlatform platform;
    platform.ParseXml(bytes);
    Require(platform.type >= 0 && platform.type <= 4);
    return 0;
}
