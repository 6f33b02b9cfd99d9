// The kiosk firmware update through the SD card without the form: the platform choice, the
// pre-checks, the image check on objcopy-made images, and the upload against the emulated kiosk
// over loopback TCP (and over the serial line at its own rate), with its request log.

#include "comms/TCommsAPI.h"
#include "diagnostics/kioskfirmware.h"
#include "records/TDiagnostics.h"
#include "records/TPlatform.h"
#include "tests/diagnostics/firmwareimages.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Tests the firmware update from the choice of platform to the restart by calling its functions
// directly, with no form involved. The checks before the upload run on records and images built
// here. The upload tests each start their own emulated kiosk and card, script its misbehaviour
// first and then call UploadFirmwareToSDCard(). They judge it by its result, its error text, the
// order of the requests received and what is left on the card. The image bytes are made once in
// initTestCase() and shared, so tests copy them before changing them.
TPlatform Platform(int type, int revision)
{
    TPlatform platform;
    platform.type = type;
    platform.revision = revision;
    platform.valid = true;
    return platform;
}

// A diagnostics record as the kiosk reports it; without a serial it is not valid.
TDiagnostics Diagnostics(const QString &bootloader, quint32 statusFlags,
                         const QString &serial = "12345678")
{
    // Goes through ParseXml() so that validity is the parser's own verdict, where Platform()
    // simply sets the flag. The firmware is the same in each record; bootloader, flags and serial
    // are what the rows vary.
    TDiagnostics diagnostics;
    QByteArray xml = "<diagnostics.cgi><success value=\"1\"/><Firmware value=\"1.1000\"/>";
    if (!serial.isEmpty())
        xml += "<Serial value=\"" + serial.toUtf8() + "\"/>";
    xml += "<Bootloader value=\"" + bootloader.toUtf8() + "\"/><StatusFlags value=\""
           + QByteArray::number(statusFlags) + "\"/></diagnostics.cgi>";
    diagnostics.ParseXml(xml);
    return diagnostics;
}

// Bit 13 of the status flags. The row "no SD card" uses 0x1FFF, which is every lower bit set and
// this one clear.
constexpr quint32 kSDCard = 0x2000;

// The CGI names of the requests, a run of the same name (the pieces of a write) counted once.
QStringList CgiRuns(const QList<TEmulatorRequest> &requests)
{
    QStringList runs;
    for (const TEmulatorRequest &request : requests) {
        // Compares with the last entry alone, so FW, FW, FR, FW gives FW, FR, FW: a name that
        // comes back later is listed again. The emptiness test has to come first, as last() needs
        // an entry. Repeated attempts at one request are folded as well, so the result does not
        // tell how often it was sent.
        if (runs.isEmpty() || runs.last() != request.cgi)
            runs << request.cgi;
    }
    return runs;
}

// The emulated kiosk with its card, reached over loopback TCP by a catalogue that waits 300 ms
// per attempt.
struct UploadKiosk
{
    UploadKiosk() : state(kiosk), card(kiosk)
    {
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        // A short wait keeps the rows with a silent kiosk quick.
        api.SetReplyTimeout(300);
        // The chain stops at the first step that fails and leaves ready false. A constructor
        // cannot use QVERIFY, so each test has to check ready before it uses the rest.
        ready = kiosk.IsReady() && api.SetConfig(settings) && api.OpenConnectionBlocking();
    }

    // Declared first because state and card are constructed on it. Members go in reverse order, so
    // the catalogue is destroyed before the kiosk it talks to.
    TKioskEmulator kiosk;
    TEmulatedKiosk state;
    TEmulatedSDCard card;
    TCommsAPI api;
    bool ready = false;
};

// The catalogue over the emulated kiosk's serial line, with the longer commands a kiosk from
// firmware 1.1000 on takes, as its login would set them.
class SerialUploader : public TCommsAPI
{
public:
    bool Open(const TKioskEmulator &kiosk)
    {
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkComPort);
        settings.SetSerialPortName(kiosk.SerialPath());
        if (!SetConfig(settings) || !OpenConnectionBlocking())
            return false;
        // No login takes place in this test, so the longer commands have to be switched on by hand
        // once the link is open.
        Transport()->SetExtendedLength(true);
        return true;
    }
};

// How the kiosk treats a request: "answered", "refused", "dropped" (the link goes before any
// answer) or "silent".
void ScriptKiosk(UploadKiosk &target, const TEmulatorStep &match, const QString &how)
{
    // The word "answered" has no branch: nothing is scripted and the emulator answers by itself.
    // Any other unknown word has the same effect, so a misspelt one in a table would pass as
    // "answered".
    if (how == QLatin1String("refused"))
        target.kiosk.Script(TEmulatorStep(match).Answering(
            TEmulatorAnswer::Failure(match.cgi, QStringLiteral("Busy"))));
    else if (how == QLatin1String("dropped"))
        target.kiosk.Script(TEmulatorStep(match).DroppedAfter(0));
    else if (how == QLatin1String("silent"))
        target.kiosk.Script(TEmulatorStep(match).Silent());
}

QString RemovalText()
{
    // Begins with a blank line because it is appended to the text of the failure that came first.
    // The test of cut-short uploads recognises it by its last words, so the two must change
    // together.
    return QStringLiteral(
        "\n\nFailed to remove file from device.\n\nRemove SD Card and manually delete "
        "sd:\\KESTROVA.S19 if it exists");
}

} // namespace

// The slots come in pairs: QtTest calls the one ending in _data first and then runs its partner
// once per row. Only the made images are shared between tests, and no test changes them.
class TestKioskFirmware : public QObject
{
    Q_OBJECT

private:
    // Makes the images, keeps the error text for when that fails, and also supplies the paths for
    // the local files.
    FirmwareImages images;
    QByteArray small; // 64 bytes of code
    QByteArray large; // 1 KiB of code, ending in a short data line

private slots:
    void initTestCase()
    {
        small = images.Make(64);
        large = images.Make(1028, 11);
        // Make() signals failure with an empty array. Stopping here keeps later tests from running
        // on images that do not exist.
        QVERIFY2(!small.isEmpty() && !large.isEmpty(), qPrintable(images.Error()));
        // The tables below edit the images by searching for CR LF and S3. If objcopy wrote another
        // form, those edits would change nothing and the rows would no longer test what their
        // names say.
        QVERIFY(small.startsWith("S0") && small.contains("\r\nS3") && small.contains("\r\nS7"));
    }

    void effectivePlatform_data();
    void effectivePlatform();
    void preChecks_data();
    void preChecks();
    void imageCheck_data();
    void imageCheck();
    void imageCheckOfLocalFiles();
    void upload_data();
    void upload();
    void restartLeftUnanswered_data();
    void restartLeftUnanswered();
    void uploadCutShortLeavesAnUncheckedImage_data();
    void uploadCutShortLeavesAnUncheckedImage();
    void readBackPausingPastItsTimeOutEndsInItsOwnFailure();
};

void TestKioskFirmware::effectivePlatform_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("filter");
    const QString mqx = "Kestrova K60_MQX (KVFK6X*.S19)";
    const QString ksdk = "Kestrova K60_KSDK (KVFK60*.S19 KVHK60*.S19)";
    // For type 1 with revision 0 the firmware decides: from 1.1000 on the code is 3, below that it
    // is 1.
    QTest::newRow("K60 revision 0, firmware 1.1000") << 1 << 0 << "1.1000" << 3 << ksdk;
    // A letter in place of the point does not matter; 1D1000 ranks like 1.1000.
    QTest::newRow("K60 revision 0, firmware 1D1000") << 1 << 0 << "1D1000" << 3 << ksdk;
    QTest::newRow("K60 revision 0, firmware 1.0999") << 1 << 0 << "1.0999" << 1 << mqx;
    // A version that cannot be read counts as old.
    QTest::newRow("K60 revision 0, unreadable firmware") << 1 << 0 << "beta" << 1 << mqx;
    // The next two rows show that the firmware has no say at these revisions: 9 stays with code 1
    // despite new firmware, and 10 gets code 3 despite old firmware.
    QTest::newRow("K60 revision 9, new firmware") << 1 << 9 << "1.2000" << 1 << mqx;
    QTest::newRow("K60 revision 10, old firmware") << 1 << 10 << "1.0500" << 3 << ksdk;
    QTest::newRow("KSDK") << 3 << 0 << "1.0500" << 3 << ksdk;
    QTest::newRow("IMX") << 4 << 2 << "" << 4 << "Kestrova IMX (KVFIMX*.S19 KVHIMX*.S19)";
    // Type 2 is a known type but has no image of its own, so it ends at code 0 just like the
    // values outside the range.
    QTest::newRow("simulator") << 2 << 0 << "1.1000" << 0 << "Kestrova Unknown ()";
    QTest::newRow("unknown") << 0 << 0 << "1.1000" << 0 << "Kestrova Unknown ()";
    QTest::newRow("negative") << -1 << 0 << "1.1000" << 0 << "Kestrova Unknown ()";
    QTest::newRow("above 4") << 5 << 0 << "1.1000" << 0 << "Kestrova Unknown ()";
}

void TestKioskFirmware::effectivePlatform()
{
    QFETCH(int, type);
    QFETCH(int, revision);
    QFETCH(QString, firmware);
    QFETCH(int, code);
    QFETCH(QString, filter);
    QCOMPARE(GetEffectiveFirmwarePlatform(firmware, Platform(type, revision)), code);
    // The filter is looked up by the effective code and not by the reported type, so a type 1
    // kiosk can be offered the files of code 3. Code 0 gives empty parentheses, which name no file
    // pattern.
    QCOMPARE(KioskFirmwareFileFilter(code), filter);
}

void TestKioskFirmware::preChecks_data()
{
    QTest::addColumn<TDiagnostics>("diagnostics");
    QTest::addColumn<int>("platformType");
    QTest::addColumn<QString>("error");
    const QString manual
        = "The firmware in the connected device must be updated manually via USB stick";
    const QString noBootloader = "No bootloader detected in connected device";
    // Earlier checks win: a record that is not valid reports only that.
    QTest::newRow("not connected") << Diagnostics("", 0, "") << 0 << "Device not connected";
    // The bootloader and platform are acceptable here, so the missing card bit is the one reason
    // left to refuse.
    QTest::newRow("no SD card") << Diagnostics("1.0900", 0x1FFF) << 1
                                << "Device must have an SD Card";
    QTest::newRow("no bootloader") << Diagnostics("", kSDCard) << 1 << noBootloader;
    QTest::newRow("bootloader UNKNOWN") << Diagnostics("UNKNOWN", kSDCard) << 1 << noBootloader;
    // The word is found in any letter case and also with other text before it.
    QTest::newRow("bootloader 'v unKnown'")
        << Diagnostics("v unKnown", kSDCard) << 1 << noBootloader;
    // One step below 1.0003, the lowest bootloader accepted here. An unreadable version gets the
    // same answer in the next row.
    QTest::newRow("bootloader 1.0002") << Diagnostics("1.0002", kSDCard) << 1 << manual;
    QTest::newRow("bootloader unreadable") << Diagnostics("beta", kSDCard) << 1 << manual;
    // The bootloader is just good enough, so the check goes on to the platform, and type 0 stops
    // it there.
    QTest::newRow("platform not read")
        << Diagnostics("1.0003", kSDCard) << 0
        << "The platform of the connected device could not be determined";
    // Bit 0 is set besides the card bit, so the flags must be tested by mask and not for equality.
    QTest::newRow("bootloader 1.0003") << Diagnostics("1.0003", kSDCard | 1) << 1 << "";
    // The simulator passes here; the platform choice stops it later.
    QTest::newRow("simulator") << Diagnostics("1D1000", kSDCard) << 2 << "";
}

void TestKioskFirmware::preChecks()
{
    QFETCH(TDiagnostics, diagnostics);
    QFETCH(int, platformType);
    QFETCH(QString, error);
    // A marker that no check would write. It shows that the text is left alone when the update is
    // possible, so callers must go by the return value and not by an empty text.
    QString text = QStringLiteral("untouched");
    const bool possible = CheckFirmwareUpdatePossible(diagnostics, Platform(platformType, 0), text);
    QCOMPARE(possible, error.isEmpty());
    QCOMPARE(text, error.isEmpty() ? QStringLiteral("untouched") : error);
}

void TestKioskFirmware::imageCheck_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("valid");

    // objcopy ends its lines with CR LF.
    QByteArray blankLines = large;
    // Puts an empty line and a line of two spaces before each data line; both have to be skipped.
    blankLines.replace("\r\nS3", "\r\n\r\n  \r\nS3");
    QByteArray lineFeeds = large;
    lineFeeds.replace("\r\n", "\n");
    QByteArray badChecksum = large;
    // The last byte of the third data line, its checksum, one off.
    int line = 0;
    // Each pass starts one past the previous hit, so after three passes the index is at the line
    // feed before the third data line. The S0 line at the top is not counted.
    for (int i = 0; i < 3; ++i)
        line = badChecksum.indexOf("\nS3", line + 1);
    // Searching from line + 1 finds the end of that same line, and one before its CR is the last
    // checksum digit.
    const int end = badChecksum.indexOf("\r\n", line + 1) - 1;
    // A 0 becomes 1 and anything else becomes 0, so the digit differs from the original whatever
    // it was.
    badChecksum[end] = badChecksum[end] == '0' ? '1' : '0';
    QByteArray lastBroken = small;
    // Three characters are the CR, the LF and one hex digit.
    lastBroken.chop(3); // the start record loses a checksum digit

    QTest::newRow("objcopy 64 bytes") << small << true;
    QTest::newRow("objcopy 1028 bytes") << large << true;
    QTest::newRow("CR LF and blank lines") << blankLines << true;
    QTest::newRow("LF only") << lineFeeds << true;
    QTest::newRow("no final line feed") << large.trimmed() << true;
    // The text ends at the NUL, so what follows it is not judged, although it would be refused as
    // a line.
    QTest::newRow("ends at the first NUL") << small + QByteArray(1, '\0') + "garbage\n" << true;
    QTest::newRow("one bad checksum") << badChecksum << false;
    QTest::newRow("last line cut short") << lastBroken << false;
    // One line that is no record spoils an image that is otherwise good.
    QTest::newRow("a text line") << small + "Version 1.1000\n" << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blank lines only") << QByteArray("\r\n\n  \n") << false;
    // The same rule seen from the other side: with the NUL in front there is no text left, and so
    // no data.
    QTest::newRow("NUL first") << QByteArray(1, '\0') + small << false;
    // Header, count and start records, but nothing to load.
    const QByteArray frame = "S00600004844521B\nS5030001FB\nS9030000FC\n";
    // The checksums of all three lines are right, so the lack of a data record is the reason for
    // refusing. For S0 the bytes 06, 48, 44 and 52 add up to E4 hex, whose complement is 1B.
    QTest::newRow("S0, S5 and S9 only") << frame << false;
    // 07 + 01 + 02 + 03 + 04 is 11 hex, and its complement is EE. The line stands after the S9
    // record, so a data record counts even behind the end record.
    QTest::newRow("the same with one S1 record") << frame + "S107000001020304EE\n" << true;
}

void TestKioskFirmware::imageCheck()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, valid);
    QCOMPARE(ValidateKioskFirmwareFile(image), valid);
}

void TestKioskFirmware::imageCheckOfLocalFiles()
{
    const QString good = images.Path("good.S19");
    const QString empty = images.Path("empty.S19");
    for (const auto &[path, bytes] :
         {std::pair<QString, QByteArray>{good, small}, {empty, QByteArray()}}) {
        // The file object lives for one pass of the loop, so its bytes are flushed and the file
        // closed before the checks below read it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QVERIFY(LoadAndValidateFirmwareFile(good));
    // An empty file can be opened but holds no data record, while the missing one cannot be
    // opened. Both give a plain false.
    QVERIFY(!LoadAndValidateFirmwareFile(empty));
    QVERIFY(!LoadAndValidateFirmwareFile(images.Path("missing.S19")));
}

void TestKioskFirmware::upload_data()
{
    QTest::addColumn<QString>("image"); // "good", "padded" (NUL bytes at its end), "invalid"
    QTest::addColumn<QString>("bootloader");
    // Says how the kiosk treats the read-back, whether or not one is expected; the request list
    // tells if it took place.
    QTest::addColumn<QString>("readBack"); // "copy", "padded", "differs", "fails"
    QTest::addColumn<bool>("uploadFails");
    QTest::addColumn<bool>("restartFails");
    QTest::addColumn<bool>("oldCopyOnCard");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("requests");
    // Whether a file is on the card afterwards. In the row with the invalid image that is the old
    // copy, not the uploaded one.
    QTest::addColumn<bool>("imageStays");

    // The three request orders: restart straight after the write, restart after a read-back, and
    // removal after a read-back that went wrong.
    const QStringList restart{"FW.cgi", "diagnostics.cgi"};
    const QStringList verified{"FW.cgi", "FR.cgi", "diagnostics.cgi"};
    const QStringList removed{"FW.cgi", "FR.cgi", "FO.cgi"};
    // The read-back is set to fail on purpose. The upload succeeds all the same, because with this
    // bootloader it must not ask for one.
    QTest::newRow("bootloader 1.1000: no read-back")
        << "good"
        << "1.1000"
        << "fails" << false << false << false << "" << restart << true;
    QTest::newRow("bootloader 1.0900: read-back equal")
        << "good"
        << "1.0900"
        << "copy" << false << false << false << "" << verified << true;
    // NUL bytes added at the end of what comes back are not a difference.
    QTest::newRow("read-back with trailing NULs")
        << "good"
        << "1.0900"
        << "padded" << false << false << false << "" << verified << true;
    QTest::newRow("image padded with NULs, read back as written")
        << "padded"
        << "1.0900"
        << "copy" << false << false << false << "" << verified << true;
    QTest::newRow("image padded with NULs, read back padded further")
        << "padded"
        << "1.0900"
        << "padded" << false << false << false << "" << verified << true;
    // A copy that does not match must not be started: it is removed, and no restart is sent.
    QTest::newRow("read-back differs")
        << "good"
        << "1.0900"
        << "differs" << false << false << false << "File on device did not match original file"
        << removed << false;
    QTest::newRow("read-back fails")
        << "good"
        << "1.0900"
        << "fails" << false << false << false
        << "Failed to download file from device for validation" << removed << false;
    // The image has been accepted by then, so it is kept for a restart by hand.
    QTest::newRow("restart fails: the image stays")
        << "good"
        << "1.1000"
        << "copy" << false << true << false
        << "Failed to restart device, restart it manually to update firmware" << restart << true;
    // The failed write leaves the earlier file in place, and the removal then succeeds, so no
    // advice on manual deletion is added.
    QTest::newRow("upload fails, old copy removed")
        << "good"
        << "1.1000"
        << "copy" << true << false << true << "Failed to upload file to device"
        << QStringList{"FW.cgi", "FO.cgi"} << false;
    // Without an old copy there is nothing on the card to remove, so the removal fails too and its
    // text follows the first one.
    QTest::newRow("upload and removal fail")
        << "good"
        << "1.1000"
        << "copy" << true << false << false << "Failed to upload file to device" + RemovalText()
        << QStringList{"FW.cgi", "FO.cgi"} << false;
    QTest::newRow("invalid image: nothing sent")
        << "invalid"
        << "1.0900"
        << "copy" << false << false << true << "Invalid firmware file" << QStringList() << true;
}

void TestKioskFirmware::upload()
{
    QFETCH(QString, image);
    QFETCH(QString, bootloader);
    QFETCH(QString, readBack);
    QFETCH(bool, uploadFails);
    QFETCH(bool, restartFails);
    QFETCH(bool, oldCopyOnCard);
    QFETCH(QString, error);
    QFETCH(QStringList, requests);
    QFETCH(bool, imageStays);

    // A new kiosk, card and catalogue for each row, so a scripted step that was not used up cannot
    // reach the next one.
    TKioskEmulator kiosk;
    QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
    TEmulatedKiosk state(kiosk);
    TEmulatedSDCard card(kiosk);
    TCommsAPI api;
    TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
    settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
    QVERIFY(api.SetConfig(settings) && api.OpenConnectionBlocking());

    const QString path = KioskFirmwareDevicePath();
    // Pins the path, since the removal advice in RemovalText() spells it out as well.
    QCOMPARE(path, QStringLiteral("sd:\\KESTROVA.S19"));
    const QByteArray old = "S00600004844521B\n";
    if (oldCopyOnCard)
        card.AddFile(path, old);
    // The invalid image is a good one with a cut-off S1 line after it, so the check has to read to
    // the end to refuse it.
    const QByteArray bytes = image == QLatin1String("good")     ? large
                             : image == QLatin1String("padded") ? large + QByteArray(5, '\0')
                                                                : small + "S1\n";
    if (uploadFails)
        kiosk.Script(TEmulatorStep().For("FW.cgi").Answering(
            TEmulatorAnswer::Failure("FW.cgi", "Write Error")));
    if (readBack == QLatin1String("padded"))
        kiosk.Script(TEmulatorStep().For("FR.cgi").Answering(
            TEmulatorAnswer::Chunked(bytes + QByteArray(7, '\0'), "KESTROVA.S19")));
    if (readBack == QLatin1String("differs")) {
        QByteArray changed = bytes;
        // Changes one byte in the middle and keeps the length, so comparing sizes would not reveal
        // it. An A becomes B and anything else becomes A, so the byte does differ.
        changed[changed.size() / 2] = changed.at(changed.size() / 2) == 'A' ? 'B' : 'A';
        kiosk.Script(TEmulatorStep().For("FR.cgi").Answering(
            TEmulatorAnswer::Chunked(changed, "KESTROVA.S19")));
    }
    // Affects reading alone; the write before it and the removal after it still work, as the row
    // expects.
    if (readBack == QLatin1String("fails"))
        card.SetReadError(path, "Read Error");
    if (restartFails)
        state.RefuseDiagnosticsCommand("Restart", "Busy");

    QString text;
    const bool uploaded
        = UploadFirmwareToSDCard(Diagnostics(bootloader, kSDCard), api, bytes, text);
    QCOMPARE(uploaded, error.isEmpty());
    // On success the text has to be empty, as it was before the call.
    QCOMPARE(text, error);
    const QList<TEmulatorRequest> received = kiosk.Requests();
    QCOMPARE(CgiRuns(received), requests);
    for (const TEmulatorRequest &request : received) {
        // A removal must name exactly the firmware path, so that no other file on the card is
        // touched.
        if (request.cgi == QLatin1String("FO.cgi")) {
            QVERIFY(request.HasArgument("RM"));
            QCOMPARE(request.Argument("P"), path);
        }
        if (request.cgi == QLatin1String("FW.cgi") && request.Argument("M") == QLatin1String("s"))
            QVERIFY(!request.HasArgument("E"));
        if (request.cgi == QLatin1String("diagnostics.cgi"))
            QCOMPARE(request.text, QStringLiteral("diagnostics.cgi?Restart"));
    }
    QCOMPARE(card.HasFile(path), imageStays);
    // The uploaded file is compared with its trailing NUL bytes: padding is ignored when checking
    // but is still written as given.
    if (imageStays)
        QCOMPARE(card.File(path), image == QLatin1String("invalid") ? old : bytes);
}

// A kiosk that takes the restart and goes before answering (as one that restarts at once does),
// or that says nothing, may be updating: that is no refusal. The image stays either way.
void TestKioskFirmware::restartLeftUnanswered_data()
{
    QTest::addColumn<QString>("restart");
    // Separates a kiosk that may already be updating from one that answered with a refusal.
    QTest::addColumn<bool>("unanswered");
    QTest::addColumn<QString>("error");
    const QString unknown
        = "The device did not answer the restart request, so it may be updating itself now.\n\n"
          "Do not power it off. Wait about 2 minutes, then reconnect and check its firmware "
          "version before restarting it manually.";
    QTest::newRow("link dropped") << "dropped" << true << unknown;
    QTest::newRow("no answer") << "silent" << true << unknown;
    // A refusal is an answer, so the device is known not to be restarting and the advice to
    // restart it by hand holds.
    QTest::newRow("refused") << "refused" << false
                             << "Failed to restart device, restart it manually to update firmware";
}

void TestKioskFirmware::restartLeftUnanswered()
{
    QFETCH(QString, restart);
    QFETCH(bool, unanswered);
    QFETCH(QString, error);
    UploadKiosk target;
    QVERIFY(target.ready);
    ScriptKiosk(target, TEmulatorStep().For("diagnostics.cgi"), restart);

    QString text;
    TFirmwareUploadOutcome outcome;
    // The result is false in all three rows although the image is complete on the card. Callers
    // need the outcome to tell these cases apart.
    QVERIFY(
        !UploadFirmwareToSDCard(Diagnostics("1.0900", kSDCard), target.api, large, text, &outcome));
    QCOMPARE(text, error);
    QCOMPARE(outcome.restartUnanswered, unanswered);
    // The read-back had already matched before the restart was tried, so the image left on the
    // card counts as checked.
    QVERIFY(!outcome.uncheckedImageLeft);
    // No FO.cgi follows the restart: removing the image could pull it away from a kiosk that is
    // reading it.
    QCOMPARE(CgiRuns(target.kiosk.Requests()),
             (QStringList{"FW.cgi", "FR.cgi", "diagnostics.cgi"}));
    QCOMPARE(target.card.File(KioskFirmwareDevicePath()), large);
}

// The answer to the upload's last piece, or to its read-back, is lost with the link: the image
// may be whole on the card, unchecked, and its removal cannot be sent. Only a bootloader that
// checks images itself leaves nothing to fear; a removal the kiosk makes leaves nothing behind.
void TestKioskFirmware::uploadCutShortLeavesAnUncheckedImage_data()
{
    QTest::addColumn<QString>("bootloader");
    QTest::addColumn<QString>("lastPiece");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("unchecked");
    const QString upload = "Failed to upload file to device" + RemovalText();
    const QString check = "Failed to download file from device for validation" + RemovalText();
    // The kiosk has stored the piece but its answer is lost, and with the link gone the removal
    // cannot be sent, so its advice is part of the text.
    QTest::newRow("last piece, link dropped") << "1.0900"
                                              << "dropped"
                                              << "answered" << upload << true;
    QTest::newRow("read-back, link dropped") << "1.0900"
                                             << "answered"
                                             << "dropped" << check << true;
    // A silent kiosk keeps the link open. The removal after the time-out therefore gets through,
    // and neither advice nor warning is needed.
    QTest::newRow("read-back unanswered, image removed")
        << "1.0900"
        << "answered"
        << "silent"
        << "Failed to download file from device for validation" << false;
    // Same failure and same text as in the first row; the bootloader version alone turns the
    // warning off.
    QTest::newRow("self-checking bootloader, link dropped") << "1.1000"
                                                            << "dropped"
                                                            << "answered" << upload << false;
}

void TestKioskFirmware::uploadCutShortLeavesAnUncheckedImage()
{
    QFETCH(QString, bootloader);
    QFETCH(QString, lastPiece);
    QFETCH(QString, readBack);
    QFETCH(QString, error);
    QFETCH(bool, unchecked);
    UploadKiosk target;
    QVERIFY(target.ready);
    // Matching on M=f lets the earlier pieces pass, so the image is whole on the card when the
    // trouble starts.
    ScriptKiosk(target, TEmulatorStep().For("FW.cgi").Containing("M=f"), lastPiece);
    ScriptKiosk(target, TEmulatorStep().For("FR.cgi"), readBack);

    QString text;
    TFirmwareUploadOutcome outcome;
    QVERIFY(!UploadFirmwareToSDCard(Diagnostics(bootloader, kSDCard), target.api, large, text,
                                    &outcome));
    QCOMPARE(text, error);
    QCOMPARE(outcome.uncheckedImageLeft, unchecked);
    QVERIFY(!outcome.restartUnanswered);
    // The advice to delete the file by hand must appear exactly when a file was left behind.
    QCOMPARE(target.card.HasFile(KioskFirmwareDevicePath()), error.endsWith("if it exists"));
}

// A bootloader that needs the read-back, over the serial line at its rate: the 176 KB image read
// back pauses once past the attempt's time-out and then goes on. The read-back fails as itself,
// and the removal after it goes out once the kiosk has sent the rest: the kiosk is never taken
// for no kiosk, nor the image left behind.
void TestKioskFirmware::readBackPausingPastItsTimeOutEndsInItsOwnFailure()
{
    const QByteArray image = images.Make(58672, 5);
    // Guards the size, because the pause below needs an answer well beyond 20000 bytes.
    QVERIFY2(image.size() > 170000, qPrintable(images.Error()));
    TKioskEmulator kiosk;
    QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
    // At eight bits or more to a byte the line carries at most 14400 bytes a second, so the image
    // needs over 11 seconds each way. That leaves plenty still to come when the pause ends.
    kiosk.SetLineRate(115200);
    TEmulatedKiosk state(kiosk);
    TEmulatedSDCard card(kiosk);
    SerialUploader api;
    api.SetReplyTimeout(300);
    QVERIFY(api.Open(kiosk));
    // The pause of 450 ms is longer than the 300 ms the catalogue waits, so the attempt runs out
    // while the kiosk still has most of the file to send.
    kiosk.Script(TEmulatorStep().For("FR.cgi").PausedAfter(20000, 450));

    QString text;
    QVERIFY(!UploadFirmwareToSDCard(Diagnostics("1.0900", kSDCard), api, image, text));
    QCOMPARE(text, QStringLiteral("Failed to download file from device for validation"));
    // Only the first two names are fixed. What lies between the read-back and the removal is left
    // open, but the removal must be the last request.
    QCOMPARE(CgiRuns(kiosk.Requests()).mid(0, 2), (QStringList{"FW.cgi", "FR.cgi"}));
    QCOMPARE(kiosk.Requests().last().cgi, QStringLiteral("FO.cgi"));
    QVERIFY(!card.HasFile(KioskFirmwareDevicePath()));
    // The catalogue can still open its connection to the kiosk afterwards, so the late bytes have
    // not upset the line for good.
    QVERIFY(api.OpenConnectionBlocking());
}

// Creates a QCoreApplication: the sockets and the serial line need an event loop, but no display
// is required.
QTEST_GUILESS_MAIN(TestKioskFirmware)
#include "tst_kioskfirmware.moc"
