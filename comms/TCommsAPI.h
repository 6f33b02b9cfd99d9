#pragma once

#include "comms/TCommsManager.h"
#include "comms/TCommsManagerResult.h"

#include "records/TConfigItem.h"

#include "records/TLogRecordNo.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

class TConfigItems;
class TDiagnostics;
class TDirectoryListing;
class TLog;
class TLogImage;
class TLogRow;
class TMessageList;
class TPlatform;
class TSSConfig;
class TSampleSystemStatus;
class TStatus;
struct TSSConfigItem;

// What a log download or synchronisation does besides reading the rows.
enum TLogFlags : int {
    LogFlagPhotos = 0x01,    // fetch the photos of every row
    LogFlagShowIndex = 0x02, // internal log: the rows carry their record numbers
    LogFlagVp = 0x04,        // internal log: the kiosk's "vp" argument
    LogFlagUnits = 0x08,     // give the log the kiosk's configured unit of measure
    LogFlagStore = 0x10,     // synchronisation: store the rows in the database
};

// Called after each piece of a synchronisation with the pieces done and their total, and before
// its requests with the progress as it stands (a total of 0 while it is not known yet); setting
// cancel stops there, and a piece not stored whole by then is not stored. An internal run's
// first request, which finds where the run starts, goes unasked.
using TSyncProgressCallback = std::function<void(int done, int total, bool &cancel)>;

// The way a synchronisation reads the kiosk's records, told once it is known and before any of
// them is read.
enum class TSyncWay { InternalMemory, SDCard };
using TSyncWayCallback = std::function<void(TSyncWay way)>;

// Asked by a long job (a download, a synchronisation) before each of its requests: once it has
// said stop, the job sends nothing more and ends with kCancelled, or as its caller's cancel
// ends it.
class TCancelCheck
{
public:
    TCancelCheck() = default;
    explicit TCancelCheck(std::function<bool()> ask) : ask(std::move(ask)) {}

    // Asks, until it has said stop once; true from then on.
    bool Stop()
    {
        if (!stopped && ask)
            stopped = ask();
        return stopped;
    }
    bool Stopped() const { return stopped; }

private:
    std::function<bool()> ask;
    bool stopped = false;
};

// A single-record download that found no record.
extern const QString kLogRowDidntExist;
// An internal chunk whose rows were all stored already.
extern const QString kAllLogsWereDuplicates;
// A job that its cancel check stopped before one of its requests.
extern const QString kCancelled;

// Service-log files ("2021_45.CSV") in the order of the number after the year.
bool ServiceLogFileLess(const QString &a, const QString &b);

// The kiosk's requests, one blocking operation each: it builds the request text, sends it
// through the command manager and turns the reply into a record, or leaves it as a plain
// success or failure. A record is parsed only after a successful send; a reply that does not
// parse fails with the request's own text and keeps the kiosk's error text as delivered. An
// operation that checks its input fails with its own text and sends nothing. Every operation
// may be called from any thread and blocks it until the request has ended.
class TCommsAPI : public TCommsManager
{
    Q_OBJECT

public:
    explicit TCommsAPI(QObject *parent = nullptr);
    TCommsAPI(QObject *parent, int auxValue);

    // Status, diagnostics and platform.
    TCommsManagerResult GetStatus(TStatus &status);
    TCommsManagerResult GetDiagnostics(TDiagnostics &diagnostics);
    TCommsManagerResult GetPlatform(TPlatform &platform);
    void GetStatusAsync(TCommsManagerCompleteCallback callback);
    void GetDiagnosticsAsync(TCommsManagerCompleteCallback callback);
    void FileReadAsync(const QString &path, TCommsManagerCompleteCallback callback);

    // Device commands.
    TCommsManagerResult ClearErrors();
    TCommsManagerResult RestartDevice();
    // The arrow keys only (Qt::Key_Left to Qt::Key_Down); anything else fails with "Invalid key".
    TCommsManagerResult PressButton(int key, bool upperCase);
    TCommsManagerResult Calibrate();
    TCommsManagerResult TestSDCard();
    TCommsManagerResult TestPrinter();
    TCommsManagerResult ClearInternalLog();
    TCommsManagerResult ClearMirroredLog();
    TCommsManagerResult ClearSDCardLog();
    TCommsManagerResult ClearImages();

    // Configuration items, barometer, serial number and clock.
    TCommsManagerResult GetConfigItem(TConfigItem &item, quint32 index);
    TCommsManagerResult GetAllConfigItems(TConfigItems &items);
    // With merge, item 39 keeps the kiosk's bits outside what the effective access level may
    // change (read first; a failed read sends no write).
    TCommsManagerResult SetConfigItem(const TConfigItem &item, bool write, bool merge);
    TCommsManagerResult WriteConfig();
    // Sets each item in turn and then commits them; stops at the first failure, uncommitted.
    // itemsSet gets the number of items the kiosk took (all of them when the commit failed).
    TCommsManagerResult WriteConfigItems(const QList<TConfigItem> &items, int *itemsSet = nullptr);
    TCommsManagerResult SetBarometer(int value);
    TCommsManagerResult SetSerialNumber(const QString &serial);
    TCommsManagerResult SetDateTime(const QDateTime &dateTime, bool calibrate);
    TCommsManagerResult SetRTCCompensation(int value);

    // Messages.
    TCommsManagerResult ReadMessages(TMessageList &messages);
    TCommsManagerResult DefaultMessages();
    TCommsManagerResult WriteMessage(int number, const QString &text);
    // Messages 0 to 14 in turn; stops after the first failed write and returns its result.
    // written gets the number of messages the kiosk took.
    TCommsManagerResult WriteMessages(const TMessageList &messages, int *written = nullptr);
    void ReadMessagesAsync(TCommsManagerCompleteCallback callback);
    void DefaultMessagesAsync(TCommsManagerCompleteCallback callback);
    void WriteMessageAsync(int number, const QString &text, TCommsManagerCompleteCallback callback);
    TCommsCommandLong MakeMessageWriteCommand(int number, const QString &text);

    // E-mail and custom data.
    TCommsManagerResult ReloadEmail();
    TCommsManagerResult DefaultEmail();
    TCommsManagerResult SendSampleOverLimitEmail();
    TCommsManagerResult SendSampleLogDownloadEmail();
    TCommsManagerResult SendSampleFormalTestEmail();
    TCommsManagerResult SendLastResultEmail();
    TCommsManagerResult CustomDataDefault();
    TCommsManagerResult CustomDataTestValid();
    TCommsManagerResult CustomDataTestError();

    // The sample-system module, through the kiosk.
    TCommsManagerResult GetSampleSystemStatus(TSampleSystemStatus &status);
    TCommsManagerResult GetSampleSystemConfigItems(TSSConfig &config);
    // The value is sent as given; clamping it is the caller's.
    TCommsManagerResult SetSampleSystemConfigItem(const TSSConfigItem &item);
    TCommsManagerResult DefaultSampleSystemConfig();
    TCommsManagerResult TakeSample();
    TCommsManagerResult EjectSample();

    // Kiosk files. A path travels whole or not at all: one that does not fit the link's limit
    // fails with "Command Invalid" and nothing is sent.
    TCommsManagerResult FileRead(const QString &path, int retries);
    TCommsManagerResult FileRemove(const QString &path);
    // The bytes travel percent-encoded in pieces of "FW.cgi" requests, enciphered with the link
    // key phrase when asked ("Unable to encrypt file" when that fails; nothing is sent).
    TCommsManagerResult FileWrite(const QString &path, const QByteArray &data, bool encrypt);
    // On success the listing is replaced; on failure it is left as it was.
    TCommsManagerResult ListDirectory(const QString &path, TDirectoryListing &listing);
    // Reads the file and writes it to the local path; "Unable to save file" when the local file
    // cannot be opened or written whole.
    TCommsManagerResult DownloadFileTo(const QString &path, const QString &localPath);
    // The kiosk's errors after which it reads none of its files for now: "SDCard Missing",
    // "Timed Out" and "Access Denied" within its error text. The file asked for may well be
    // there.
    static bool IsFatalFileError(const TCommsManagerResult &result);
    // A read the kiosk refused for that file alone: it holds no such file. Not so for a fatal
    // file error, a read the kiosk did not answer, nor an answer that did not parse.
    static bool FileAbsent(const TCommsManagerResult &read);

    // Photos: the kiosk's file name of a photo number (a state name for a negative one) and
    // its paths in the flat and the folder layout (empty for a negative number).
    static QString ImageFileName(int number);
    static QString ImagePathFlat(int number);
    static QString ImagePathFolders(int number);
    // The layout of the connected kiosk's firmware: folders from "1.0800" on, or before a
    // firmware version is known.
    QString ImagePath(int number) const;
    // Up to retries + 1 reads, none after the link went down; a photo that does not decode
    // fails with "Invalid Image". The slot keeps the last image read.
    TCommsManagerResult DownloadImage(const QString &path, TLogImage &image, int retries,
                                      TCancelCheck *cancel = nullptr);
    // The photos named in the row's image columns. "SDCard Missing", "Timed Out" and "Access
    // Denied" from the kiosk end the batch ("Failed to download images: " and the kiosk's
    // text), and so does a link that is down (lost or not connected, with the link's error).
    // A photo that got no whole reply from the kiosk (silence after its re-sends, a reply cut
    // short, a request the command manager refused) is followed by a status request: unless
    // the kiosk answers that one (its status, or its own error), the batch ends with the
    // photo's failure (the link's, when it went down meanwhile). Any other failure of a photo
    // (the kiosk's own error, "Invalid Image", a photo too large, a kiosk that still answers)
    // leaves that slot empty and goes on, and the result names the photo among its Skipped.
    TCommsManagerResult DownloadRowImages(TLogRow &row, TCancelCheck *cancel = nullptr);
    TCommsManagerResult DownloadLogImages(TLog &log, TCancelCheck *cancel = nullptr);
    // Polls "cameraFinished" every 250 ms until the kiosk says it has finished, the link is
    // down, or the camera wait limit has passed; false unless the camera succeeded. When the
    // wait gave up, gaveUp gets the failure (the link's, or "Timed out waiting for the camera").
    bool WaitCameraFinished(int number, TCommsManagerResult *gaveUp = nullptr);
    // Triggers a photo, waits for the camera and downloads the photo. A camera that finished
    // without a photo is the trigger's success with the slot untouched.
    TCommsManagerResult CameraTest(TLogImage &image, int retries);
    // How long WaitCameraFinished polls at most (milliseconds).
    void SetCameraWaitLimit(int milliseconds);
    int CameraWaitLimit() const;

    // Log downloads into a log; a reply that is not file data leaves the log as it was. With
    // LogFlagUnits, a unit read the kiosk does not answer (silence, a link down, a request the
    // command manager refused) fails the download with that failure; one the kiosk refuses
    // keeps the unit the rows were read with.
    // With a cancel check, a download stopped by it fails with kCancelled. Photos passed over
    // are named in the result's Skipped.
    TCommsManagerResult DownloadInternalLog(TLog &log, TLogRecordNo initial, int size, int flags,
                                            TCancelCheck *cancel = nullptr);
    // kLogRowDidntExist when the kiosk sent no row; the row is untouched on failure.
    TCommsManagerResult DownloadInternalLogRecord(int recordNo, TLogRow &row,
                                                  TCancelCheck *cancel = nullptr);
    TCommsManagerResult DownloadSDCardLog(TLog &log, int flags, TCancelCheck *cancel = nullptr);
    TCommsManagerResult DownloadLogFile(TLog &log, const QString &path, int flags,
                                        TCancelCheck *cancel = nullptr);
    // The record after the kiosk's bookmark when the kiosk still holds the bookmarked record
    // (same number, date and time); invalid otherwise, and then still a success.
    TCommsManagerResult FindSyncStart(Database::TKVDatabase &database, const QString &serial,
                                      TLogRecordNo &start, TCancelCheck *cancel = nullptr);

    // Synchronisation of the kiosk's new log records into the database: from the internal
    // log while it holds the bookmarked record (whatever its date), else from the SD card's
    // service-log files; SyncLogs tells the way it takes.
    // The log receives the new rows of every piece stored during the call. A piece whose photos
    // could not all be read because the link went down or the kiosk stopped answering is not
    // stored: the call ends with the link's error and the bookmark before it. An internal run
    // ends at a piece that brings no record number it has not seen, and asks for no piece once
    // it has received one ring of records and a piece more. A cancel, seen after a piece or
    // before any further request, ends the run with the result of its last piece: the piece
    // under way is not stored and the bookmark stays on the last one stored. Records the kiosk
    // answered that give no readable row (no readable date, or cut short by a NUL byte) do not
    // end an internal run: it goes on after them, and a run that would otherwise succeed fails
    // naming them, as in "Could not read 6 log records: records 35-39 and 42" (with an en
    // dash). The bookmark moves only with rows stored. An internal run that stored rows
    // succeeds though its last piece held only stored ones: "All logs were duplicates" is a run
    // that stored none. A store the database refuses fails with its cause, and logs the
    // database's own text. The photos the stored pieces were stored without are named in the
    // result's Skipped, whatever its success.
    TCommsManagerResult SyncLogs(Database::TKVDatabase &database, const TDiagnostics &diagnostics,
                                 TLog &log, int flags, const TSyncProgressCallback &callback,
                                 const TSyncWayCallback &wayTaken = {});
    TCommsManagerResult SyncInternalLog(Database::TKVDatabase &database,
                                        const TDiagnostics &diagnostics, TLog &log, int flags,
                                        const TSyncProgressCallback &callback);
    TCommsManagerResult SyncInternalLogChunk(Database::TKVDatabase &database,
                                             const TDiagnostics &diagnostics, TLog &chunk, int size,
                                             int flags);
    TCommsManagerResult SyncSDCardLogs(Database::TKVDatabase &database,
                                       const TDiagnostics &diagnostics, TLog &log, int flags,
                                       const TSyncProgressCallback &callback);
    // Appends the listings of the year folders under "sd:\SVCLOGS\" from the year on.
    TCommsManagerResult ListServiceLogFolders(QList<TDirectoryListing> &listings, int year,
                                              TCancelCheck *cancel = nullptr);
    // The paths of the listing's files from the year and day on, in day order.
    static QStringList ListServiceLogFiles(const TDirectoryListing &listing, int year, int day);

    // The drive prefix of the kiosk's SD card, to which callers append a backslash path.
    static QString SDCardRoot();

    // Login: the kiosk's challenge ("login.cgi?getKey"), then the answer computed with the
    // login constants from the link settings' level and PIN. True when the kiosk granted a
    // level; otherwise the error text is the failed request's (empty when the kiosk answered
    // without a challenge or a known level).
    bool Login(QString &errorText);
    // The challenge; empty, with the request's error text, when there is none.
    QString GetLoginKey(QString &errorText);
    // "login.cgi?factory" at level 1, else "login.cgi?hashed", with the answer as "password";
    // the granted level, or 0 with the request's error text.
    int SendLogin(const QString &answer, int level, QString &errorText);
    // The kiosk's server key; empty when the request fails.
    QString GetServerKey();
    // The "value" attribute of the last "getKey", "password" or "getServerKey" element; what
    // was read before a broken part of the body counts.
    static QString ParseGetKey(const QByteArray &body);
    static QString ParseLoginLevel(const QByteArray &body);
    static QString ParseGetServerKey(const QByteArray &body);

    // What a re-login that the kiosk refuses after the program changed the login's own
    // password says.
    static QString ChangedPasswordText();

    // The level the kiosk granted at the last login, kNoGrantedAccessLevel before any; the login
    // stores it in the link's session, and a link that opens or closes forgets it.
    void SetGrantedAccessLevel(int level);
    int GrantedAccessLevel() const;
    // What the item-39 merge and any other gating go by (see EffectiveAccessLevel).
    int EffectiveAccessLevel() const;

signals:
    // A write of the logged-in level's own password item: the kiosk took it (certain), or its
    // outcome is unknown. The link's session logs in with it from now on; the link settings'
    // PIN, which the next connect uses, stays the technician's to change. Manager thread.
    void LoginPasswordWritten(bool certain);

protected:
    // Login's two requests, each sent through the transport's exchange with a callback that
    // takes the next step, with the level and PIN of the session's login; after a write of the
    // login's own password whose outcome is unknown, the value written and then the old one
    // (manager thread).
    void RestoreSession(const TCommsBase::TExchange &exchange,
                        std::function<void(bool granted, QString errorText)> done) override;
    // A write of the login's own password item changes what the session logs in with.
    void Answered(const TCommsCommand &command, const TCommsManagerResult &result) override;

    // A download or synchronisation of the catalogue is under way in some thread: the
    // connection manager's poll keeps off the link meanwhile, so that the job's requests never
    // wait behind it. Any thread.
    bool JobRunning() const { return jobs.loadAcquire() > 0; }

private:
    // Marks a long job under way for its lifetime.
    class TJobScope
    {
    public:
        explicit TJobScope(TCommsAPI &api) : api(api) { api.jobs.ref(); }
        ~TJobScope() { api.jobs.deref(); }
        TJobScope(const TJobScope &) = delete;
        TJobScope &operator=(const TJobScope &) = delete;

    private:
        TCommsAPI &api;
    };
    struct TSyncProgress;

    void InitCatalogue();
    // The answer to the challenge at the level with the PIN, and the login request that
    // carries it.
    static QString LoginAnswerTo(const QString &challenge, int level, const QString &pin);
    TCommsCommand MakeLoginCommand(const QString &answer, int level) const;
    // One login of RestoreSession with the PIN at that place of the list, then the next one
    // while the kiosk refuses.
    void RestoreWith(const TCommsBase::TExchange &exchange, int level, const QStringList &pins,
                     int at, const std::function<void(bool granted, QString errorText)> &done);
    // Registers the records the connection manager's signals carry, once per process.
    static void RegisterRecordTypes();

    // Sends a request made of the text alone.
    TCommsManagerResult Send(const QString &text);
    TCommsManagerResult Send(const TCommsCommand &command);
    // Sends the command and, after a successful send, parses the reply with the parser; a
    // parser that returns false turns the result into a failure with the given text.
    template <typename TParser>
    TCommsManagerResult SendAndParse(const TCommsCommand &command, TParser parser,
                                     const QString &parseFailure);
    TCommsCommand SampleSystemCommand(int command);
    struct TSyncRun;
    // One internal chunk from the start found now. Within a run, ended is set, and nothing is
    // stored, when the piece would start where the run's previous one did (nothing is asked
    // for then) or when it brings no record number the run has not seen. Within a run, a piece
    // whose answer holds records but no readable row is passed over: the run's next piece
    // starts after the records answered, and the run notes them as unreadable.
    TCommsManagerResult SyncChunk(Database::TKVDatabase &database, const TDiagnostics &diagnostics,
                                  TLog &chunk, int size, int flags, TSyncRun *run, bool &ended,
                                  TCancelCheck *cancel);
    TCommsManagerResult SyncInternalRun(Database::TKVDatabase &database,
                                        const TDiagnostics &diagnostics, TLog &log, int flags,
                                        TSyncProgress &progress);
    TCommsManagerResult SyncSDCardRun(Database::TKVDatabase &database,
                                      const TDiagnostics &diagnostics, TLog &log, int flags,
                                      TSyncProgress &progress);
    // The service-log files bring no record numbers, so their rows leave no bookmark on a
    // record of internal memory. When one of the kiosk's newest records there (a few back, for
    // files that lag) is the newest row the files held, the bookmark is put on it: the next
    // synchronisation goes on from internal memory instead of reading every file again.
    void BookmarkNewestRecord(Database::TKVDatabase &database, const TDiagnostics &diagnostics,
                              const TLogRow &newestRead);
    // True, with the result kCancelled, when the cancel check stops the job before its next
    // request.
    static bool CancelledHere(TCancelCheck *cancel, TCommsManagerResult &result);
    // A reply came from the kiosk: a whole one (its success or its own error), or one too large
    // to take. A request the command manager refused or could not deliver, or that went
    // unanswered or was cut short, is none.
    static bool KioskReplied(const TCommsManagerResult &result);
    // Asks for the kiosk's status, with re-sends. False unless the kiosk replies; failure then
    // becomes the status request's when the link went down, or kCancelled when the cancel
    // check stopped it.
    bool KioskStillAnswers(TCommsManagerResult &failure, TCancelCheck *cancel);
    // The common end of the log downloads: rows from file data, then photos and units.
    TCommsManagerResult ParseLogReply(TCommsManagerResult result, TLog &log, int flags,
                                      TCancelCheck *cancel);
    // DownloadInternalLog that also hands back the file data as the kiosk sent it (empty for
    // any other reply), for what the rows leave out.
    TCommsManagerResult DownloadInternalAnswer(TLog &log, TLogRecordNo initial, int size, int flags,
                                               TCancelCheck *cancel, QByteArray &answer);

    QAtomicInt jobs;
    QAtomicInt cameraWaitLimitMs{30000};
};

template <typename TParser>
TCommsManagerResult TCommsAPI::SendAndParse(const TCommsCommand &command, TParser parser,
                                            const QString &parseFailure)
{
    TCommsManagerResult result = Send(command);
    if (result.Success() && !parser(result.Data()))
        result.SetResult(false, parseFailure);
    return result;
}

} // namespace Kestrova
