/*
 * Checks the kiosk's file, directory, photo and camera operations from end to end: the tests drive
 * TCommsAPI against an emulated kiosk and compare both the result and the requests that reached
 * the kiosk. init() builds the key phrase, the emulator, its card and an API connected over the
 * serial line, in that order, and cleanup() takes them down in reverse. A test fills the card or
 * sets an error on it, calls the API, then reads the emulator's request list. Some tests send
 * nothing and check the parsing of listings, names and photo numbers directly.
 */
#include "comms/TCommsAPI.h"
#include "comms/TDirectoryListing.h"
#include "comms/kioskphotos.h"
#include "records/TLog.h"
#include "records/TLogImage.h"
#include "records/TLogRow.h"
#include "tests/comms/keyphrasefixture.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Kestrova;

namespace {

// Given to both the program's side and the emulator in init(), so that what one end enciphers the
// other can read. It must stay longer than 16 bytes, the length the cipher still refuses.
const QString kPhrase = QStringLiteral("Files test key phrase 0123456789");

// The seed sets only the red value: 1 gives 40, 17 gives 680 % 256 = 168. The same seed gives the
// same bytes, so a test can put Jpeg(1) on the card and compare the download with a second
// Jpeg(1).
QByteArray Jpeg(int seed)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(seed * 40 % 256, 80, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Builds a listing by hand, without a reply to parse, so that the path joining and the
// untouched-on-failure rule can be tested apart from FromReply.
TDirectoryListing Listing(const QString &path, const QStringList &dirs, const QStringList &files)
{
    TDirectoryListing listing;
    listing.path = path;
    for (const QString &name : dirs)
        listing.entries.append({TDirectoryEntry::Directory, name});
    for (const QString &name : files)
        listing.entries.append({TDirectoryEntry::File, name});
    return listing;
}

} // namespace

class TestKioskFiles : public QObject
{
    Q_OBJECT

private:
    // Created in this order by init(); the card is built on the kiosk and must not outlive it.
    std::unique_ptr<KeyPhraseFixture> keys;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedSDCard> card;
    std::unique_ptr<TCommsAPI> api;

    // Points the API at the emulator over the given link and waits for the open to end. init()
    // calls it for the serial line; writeAndReadBack() calls it again to move the same API to TCP.
    // A refused configuration returns false without an attempt to open.
    bool Connect(int linkType)
    {
        TCommsManagerSettings settings(128, QString(), linkType);
        // The emulator's port and serial path are asked for at each call, because every test has
        // an emulator of its own.
        if (linkType == TCommsManagerSettings::LinkEthernet)
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        else
            settings.SetSerialPortName(kiosk->SerialPath());
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }

private slots:
    // Qt Test runs this before each data row as well as before each plain test, so request counts
    // start at zero and no file or error set on a card carries over.
    void init()
    {
        keys = std::make_unique<KeyPhraseFixture>(kPhrase);
        kiosk = std::make_unique<TKioskEmulator>();
        // Checked before the link is opened, so that an emulator that could not start is reported
        // with its own reason and not as a failed connection.
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        kiosk->SetKeyPhrase(kPhrase);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        api = std::make_unique<TCommsAPI>();
        QVERIFY(Connect(TCommsManagerSettings::LinkComPort));
    }

    // Runs after failed tests too. The API goes first, while the kiosk at the other end of its
    // link still exists; resetting a pointer that was never filled does nothing.
    void cleanup()
    {
        api.reset();
        card.reset();
        kiosk.reset();
        keys.reset();
    }

    // The operation column is a code that requestsOnTheWire() turns into a call: 0 read, 1 remove,
    // 2 list, 3 write. The path goes out with its separators as the caller wrote them, only
    // percent-encoded: a colon as %3A, a backslash as %5C, a slash as %2F.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("wire");
        QTest::newRow("read") << 0 << "sd:\\SVCLOGS\\2020\\2020_5.CSV"
                              << "FR.cgi?P=sd%3A%5CSVCLOGS%5C2020%5C2020_5.CSV";
        QTest::newRow("remove") << 1 << "sd:/IMAGES/IM000001.JPG"
                                << "FO.cgi?RM&P=sd%3A%2FIMAGES%2FIM000001.JPG";
        QTest::newRow("list") << 2 << "sd:\\SVCLOGS\\"
                              << "FO.cgi?LS&P=sd%3A%5CSVCLOGS%5C";
        // Only the opening request of the write is given here. The three letters of data travel in
        // it unencoded.
        QTest::newRow("write start") << 3 << "sd:\\A.TXT"
                                     << "FW.cgi?M=s&P=sd%3A%5CA.TXT&D=abc";
    }

    void requestsOnTheWire()
    {
        QFETCH(int, operation);
        QFETCH(QString, path);
        QFETCH(QString, wire);
        // The read and the removal must succeed for the row to pass, so their file is put on the
        // card first.
        card->AddFile(path, "abc");
        TDirectoryListing listing;
        if (operation == 0)
            QVERIFY(api->FileRead(path, 0).Success());
        else if (operation == 1)
            QVERIFY(api->FileRemove(path).Success());
        else if (operation == 2)
            QVERIFY(api->ListDirectory(path, listing).Success());
        else
            QVERIFY(api->FileWrite(path, "abc", false).Success());
        // The first request, not the last: a write ends with a finishing request of its own after
        // this one.
        QCOMPARE(kiosk->Requests().first().text, wire);
    }

    // A path that would be cut names another file: nothing is sent.
    void pathTooLongForTheLinkSendsNothing_data()
    {
        // Codes as in requestsOnTheWire_data(), with 3 and 4 both writes: 4 only picks a shorter
        // path.
        QTest::addColumn<int>("operation");
        QTest::newRow("read") << 0;
        QTest::newRow("remove") << 1;
        QTest::newRow("list") << 2;
        QTest::newRow("write") << 3;
        QTest::newRow("write leaving no room for data") << 4;
    }

    void pathTooLongForTheLinkSendsNothing()
    {
        QFETCH(int, operation);
        // The serial limit is 63 characters: "FW.cgi?M=s&P=" and "&D=" leave 47 for the path.
        QString path = QStringLiteral("sd:\\") + QString(70, QLatin1Char('A'));
        // The first 13 characters and the 48 of the path make 61 of the 63, so a check of the path
        // alone would let it through. With "&D=" the request is already at 64 before the first
        // byte of data.
        if (operation == 4)
            path = QStringLiteral("sd:/")
                   + QString(40, QLatin1Char('B')); // 48 encoded: P fits, "&D=%XX" does not
        TDirectoryListing listing;
        TCommsManagerResult result;
        if (operation == 0)
            result = api->FileRead(path, 0);
        else if (operation == 1)
            result = api->FileRemove(path);
        else if (operation == 2)
            result = api->ListDirectory(path, listing);
        else
            result = api->FileWrite(path, "data", false);
        QVERIFY(!result.Success());
        QCOMPARE(result.ErrorString(), QString("Command Invalid"));
        // init() has opened the link by now, so a count of zero also shows that opening it sends
        // no request.
        QCOMPARE(kiosk->RequestCount(), 0);
    }

    // Each size is a multiple of four, which the comparison with the card's bytes depends on when
    // the data is enciphered. A new row needs such a size too.
    void writeAndReadBack_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("size");
        QTest::newRow("serial, one piece") << int(TCommsManagerSettings::LinkComPort) << false << 4;
        QTest::newRow("serial, every byte value")
            << int(TCommsManagerSettings::LinkComPort) << false << 256;
        QTest::newRow("serial, enciphered")
            << int(TCommsManagerSettings::LinkComPort) << true << 400;
        QTest::newRow("TCP, enciphered")
            << int(TCommsManagerSettings::LinkEthernet) << true << 3000;
    }

    // Writes a file, checks the shape of the requests that carried it, then reads the file back
    // through the same API. Start, middle pieces and finish are checked separately because their
    // number depends on the link and the size.
    void writeAndReadBack()
    {
        QFETCH(int, link);
        QFETCH(bool, encrypt);
        QFETCH(int, size);
        // The serial rows use the link that init() opened.
        if (link != TCommsManagerSettings::LinkComPort)
            QVERIFY(Connect(link));
        QByteArray data;
        // 7 and 256 share no factor, so the 256-byte row holds every byte value exactly once, zero
        // bytes and bytes above 127 included; from there on the pattern repeats.
        for (int i = 0; i < size; ++i)
            data += char(i * 7 % 256);
        const QString path = QStringLiteral("sd:\\CONFIG\\USERS.CSV");
        const TCommsManagerResult written = api->FileWrite(path, data, encrypt);
        QVERIFY2(written.Success(), qPrintable(written.ErrorString()));
        QCOMPARE(card->File(path), data); // sizes are whole words: no cipher padding
        QCOMPARE(card->LastWriteEnciphered(), encrypt);

        const QList<TEmulatorRequest> requests = kiosk->Requests();
        // Enciphering is announced by an E between the mode and the path, in the starting request
        // only. On the serial line the plain prefix takes 42 characters and leaves 21 for data, so
        // the 4-byte row, at most 12 characters when encoded, needs no middle piece.
        QVERIFY(requests.first().text.startsWith(
            encrypt ? "FW.cgi?M=s&E&P=sd%3A%5CCONFIG%5CUSERS.CSV&D="
                    : "FW.cgi?M=s&P=sd%3A%5CCONFIG%5CUSERS.CSV&D="));
        QCOMPARE(requests.last().text, QString("FW.cgi?M=f"));
        // Skips the first and the last request. With just those two the loop has nothing to check,
        // which is right for the one-piece row.
        for (int i = 1; i + 1 < requests.size(); ++i)
            QVERIFY(requests.at(i).text.startsWith("FW.cgi?M=a&D="));
        // The limit counts the encoded text, prefix included; the TCP row is not held to it.
        if (link == TCommsManagerSettings::LinkComPort) {
            for (const TEmulatorRequest &request : requests)
                QVERIFY2(request.text.size() <= 63, qPrintable(request.text));
        }

        // The card enciphers its replies only when told to, so the read has to be switched along
        // with the write for the deciphering to be tested as well.
        card->SetEncipherReads(encrypt);
        const TCommsManagerResult read = api->FileRead(path, 0);
        QVERIFY2(read.Success(), qPrintable(read.ErrorString()));
        QCOMPARE(read.Data(), data);
        // The reply's name is the last part of the path, without the folder.
        QCOMPARE(read.FileName(), QString("USERS.CSV"));
    }

    // Enciphering comes before the first request, so a phrase that cannot be used fails the write
    // without leaving a started file on the card.
    void failingCipherSendsNothing()
    {
        // A phrase the cipher refuses (16 bytes or fewer).
        keys = std::make_unique<KeyPhraseFixture>(QStringLiteral("short"));
        const TCommsManagerResult result
            = api->FileWrite(QStringLiteral("sd:\\A.TXT"), "data", true);
        QCOMPARE(result.ErrorString(), QString("Unable to encrypt file"));
        QCOMPARE(kiosk->RequestCount(), 0);
    }

    // The kiosk's own words arrive in DeviceErrorString(), and a failed listing leaves the
    // caller's object as it was.
    void kioskErrorsComeBackAsTheKioskGaveThem()
    {
        card->SetCardError(QStringLiteral("SDCard Missing"));
        // Filled beforehand, so that a listing cleared or half overwritten by the failed call
        // would show.
        TDirectoryListing listing = Listing(QStringLiteral("kept"), {}, {QStringLiteral("a")});
        const TCommsManagerResult result = api->ListDirectory(QStringLiteral("sd:\\"), listing);
        QVERIFY(!result.Success());
        QCOMPARE(result.DeviceErrorString(), QString("SDCard Missing"));
        QCOMPARE(listing.path, QString("kept"));
        QCOMPARE(listing.entries.size(), 1);
    }

    // Only direct children of the folder are expected: 2020 is there because a file lies under it,
    // 2020_5.CSV itself is not, and neither is anything of OTHER.
    void listingHasDirectoriesFirst()
    {
        card->AddFile(QStringLiteral("sd:\\SVCLOGS\\README.TXT"), "x");
        card->AddFile(QStringLiteral("sd:\\SVCLOGS\\2020\\2020_5.CSV"), "x");
        card->AddDirectory(QStringLiteral("sd:\\SVCLOGS\\2021"));
        card->AddFile(QStringLiteral("sd:\\OTHER\\B.TXT"), "x");
        TDirectoryListing listing;
        QVERIFY(api->ListDirectory(QStringLiteral("sd:\\SVCLOGS\\"), listing).Success());
        QCOMPARE(listing.path, QString("sd:\\SVCLOGS\\"));
        // With true the names come joined to the listing's path, with false they come bare. The
        // comparison is sensitive to order: 2021 must come before 2020.
        QCOMPARE(DirectoryNames(listing, true),
                 QStringList({"sd:\\SVCLOGS\\2021", "sd:\\SVCLOGS\\2020"}));
        QCOMPARE(FileNames(listing, false), QStringList({"README.TXT"}));
    }

    // Replies parsed without a kiosk. FromReply() hands back a listing and no error, so each row
    // states what is left of an awkward reply.
    void listingReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files before dirs")
            << QByteArray("<r><file value=\"f1\"/><dir value=\"d1\"/><file value=\"f2\"/></r>")
            << "" << QStringList{"d1"} << QStringList{"f1", "f2"};
        // The second LS replaces the path of the first, and a dir with no value attribute adds no
        // entry, not an empty name.
        QTest::newRow("dir without value, two LS")
            << QByteArray("<r><LS value=\"a\"/><dir/><LS value=\"b\"/><dir value=\"d\"/></r>")
            << "b" << QStringList{"d"} << QStringList{};
        // Element names are case-sensitive: DIR and File are passed over like unknown elements.
        QTest::newRow("names compared exactly")
            << QByteArray("<r><DIR value=\"x\"/><File value=\"y\"/></r>") << "" << QStringList{}
            << QStringList{};
        QTest::newRow("malformed keeps what came before")
            << QByteArray("<r><dir value=\"d\"/><file value=\"f\"/><broken</r>") << ""
            << QStringList{"d"} << QStringList{"f"};
    }

    void listingReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        const TDirectoryListing listing = TDirectoryListing::FromReply(body);
        QCOMPARE(listing.path, path);
        QCOMPARE(DirectoryNames(listing, false), dirs);
        QCOMPARE(FileNames(listing, false), files);
    }

    // A backslash is put between path and name only when the path ends in neither separator; an
    // ending slash is kept and not doubled.
    void entriesWithPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("joined");
        QTest::newRow("ends in backslash") << "sd:\\SVCLOGS\\"
                                           << "sd:\\SVCLOGS\\2021";
        QTest::newRow("no separator") << "sd:\\SVCLOGS"
                                      << "sd:\\SVCLOGS\\2021";
        QTest::newRow("ends in slash") << "sd:/SVCLOGS/"
                                       << "sd:/SVCLOGS/2021";
    }

    void entriesWithPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, joined);
        // The file "f" is in the listing to show that it does not turn up among the directories.
        QCOMPARE(DirectoryNames(Listing(path, {"2021"}, {"f"}), true), QStringList{joined});
    }

    // A name that came from the kiosk is cut to what follows its last slash, backslash or colon.
    // What cannot name a file, such as ".", ".." or nothing after the last separator, becomes
    // empty, so a caller has to expect an empty name.
    void kioskNamesNeverLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "2020_5.CSV"
                               << "2020_5.CSV";
        QTest::newRow("backslash folders") << "sd:\\SVCLOGS\\2020_5.CSV"
                                           << "2020_5.CSV";
        QTest::newRow("climbing") << "../../etc/passwd"
                                  << "passwd";
        QTest::newRow("drive only") << "sd:FILE.TXT"
                                    << "FILE.TXT";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << "sd:\\A\\.."
                                 << "";
        QTest::newRow("folder") << "sd:/IMAGES/"
                                << "";
    }

    void kioskNamesNeverLeaveTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, local);
        QCOMPARE(KioskFileNameComponent(name), local);
    }

    // The file is read from the kiosk first and saved afterwards, so the two halves fail
    // separately.
    void downloadFileTo()
    {
        QTemporaryDir dir;
        card->AddFile(QStringLiteral("sd:\\SVCLOGS\\2020\\2020_5.CSV"), "1,2,3\n");
        const QString local = dir.filePath("2020_5.CSV");
        QVERIFY(
            api->DownloadFileTo(QStringLiteral("sd:\\SVCLOGS\\2020\\2020_5.CSV"), local).Success());
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opened without text mode, so the bytes are compared as they lie on the disk.
        QCOMPARE(file.readAll(), QByteArray("1,2,3\n"));

        // A folder that does not exist: read from the kiosk, then refused.
        kiosk->ClearRequests();
        const TCommsManagerResult result = api->DownloadFileTo(
            QStringLiteral("sd:\\SVCLOGS\\2020\\2020_5.CSV"), dir.filePath("missing/x.csv"));
        QCOMPARE(result.ErrorString(), QString("Unable to save file"));
        // The save failed, not the read, so the file is not asked for a second time.
        QCOMPARE(kiosk->RequestCount(), 1);
    }

    // The number is taken from the last part of the path, with or without an underscore and in
    // either case. This is no inverse of ImageFileName(): "IM_ErrSD" stands for -3 there but gives
    // -2 here, as does every name in these rows that has no number.
    void photoNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::newRow("folder path") << "sd:/IMAGES/IF000001/IM001234.JPG" << 1234;
        QTest::newRow("underscore, lower case") << "IM_0007.jpg" << 7;
        QTest::newRow("state name") << "IM_ErrSD" << -2;
        QTest::newRow("empty") << "" << -2;
    }

    void photoNames()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QCOMPARE(ImageNumberFromFileName(name), number);
    }

    // The folder is the photo number divided by 1000, so 1234 lies in IF000001 and 1234567 in
    // IF001234. Firmware 1.0700 has no such folders and 1.0800 has; an empty version counts as
    // new, an unreadable one as old. Negative numbers are states, with a name but no path.
    void photoPaths_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("path");
        QTest::newRow("0") << 0 << ""
                           << "IM000000.JPG"
                           << "sd:/IMAGES/IF000000/IM000000.JPG";
        // Six digits are a minimum width: a longer number is written out whole.
        QTest::newRow("seven digits") << 1234567 << ""
                                      << "IM1234567.JPG"
                                      << "sd:/IMAGES/IF001234/IM1234567.JPG";
        QTest::newRow("new firmware") << 1234 << "1.0800"
                                      << "IM001234.JPG"
                                      << "sd:/IMAGES/IF000001/IM001234.JPG";
        QTest::newRow("old firmware") << 1234 << "1.0700"
                                      << "IM001234.JPG"
                                      << "sd:/IMAGES/IM001234.JPG";
        QTest::newRow("unreadable firmware") << 5 << "abc"
                                             << "IM000005.JPG"
                                             << "sd:/IMAGES/IM000005.JPG";
        QTest::newRow("no photo") << -1 << ""
                                  << "IM_None"
                                  << "";
        QTest::newRow("SD error") << -3 << ""
                                  << "IM_ErrSD"
                                  << "";
        QTest::newRow("below the states") << -9 << "1.0700"
                                          << "IM_Error"
                                          << "";
    }

    void photoPaths()
    {
        QFETCH(int, number);
        QFETCH(QString, firmware);
        QFETCH(QString, fileName);
        QFETCH(QString, path);
        // Only ImagePath() depends on the firmware; ImageFileName() is static and gives the same
        // name under each version.
        api->SetFirmwareVersion(firmware);
        QCOMPARE(TCommsAPI::ImageFileName(number), fileName);
        QCOMPARE(api->ImagePath(number), path);
        // A status text exists exactly for the negative numbers, so an empty text means a real
        // photo.
        QCOMPARE(ImageStatusText(number).isEmpty(), number >= 0);
    }

    // A photo, "IM_None" and a photo the kiosk cannot read for a reason that does not end the
    // batch: that slot stays empty and the row succeeds.
    void rowPhotos()
    {
        card->AddFile(TCommsAPI::ImagePathFolders(1), Jpeg(1));
        card->SetReadError(TCommsAPI::ImagePathFolders(2), QStringLiteral("File Not Found"));
        TLogRow row;
        // The columns hold a bare name, a state name and a full path, so the download must cope
        // with each form.
        row.SetColumn(TLogRow::ImageName1Column, QStringLiteral("IM000001.JPG"));
        row.SetColumn(TLogRow::ImageName2Column, QStringLiteral("IM_None"));
        row.SetColumn(TLogRow::ImageName3Column,
                      QStringLiteral("sd:/IMAGES/IF000000/IM000002.JPG"));
        QVERIFY(api->DownloadRowImages(row).Success());
        TLogImage image;
        row.ImageByColumn(TLogRow::ImageName1Column, image);
        QCOMPARE(image.Data(), Jpeg(1));
        for (int column : {TLogRow::ImageName2Column, TLogRow::ImageName3Column}) {
            TLogImage empty;
            row.ImageByColumn(column, empty);
            QVERIFY(empty.Data().isEmpty());
        }
        // Photo 2: three attempts of one request each.
        QCOMPARE(kiosk->RequestCount(), 4);
    }

    // A missing card would fail each photo alike, so this error stops the whole log, unlike "File
    // Not Found" in rowPhotos().
    void fatalKioskErrorEndsTheLogsPhotos()
    {
        // Photo 2 can be read, so the lack of a request for it can only come from the batch having
        // ended.
        card->AddFile(TCommsAPI::ImagePathFolders(2), Jpeg(2));
        card->SetReadError(TCommsAPI::ImagePathFolders(1), QStringLiteral("SDCard Missing"));
        TLog log;
        for (int number : {1, 2}) {
            TLogRow row;
            row.SetColumn(TLogRow::ImageName1Column, TCommsAPI::ImageFileName(number));
            log.AppendRow(row);
        }
        const TCommsManagerResult result = api->DownloadLogImages(log);
        QCOMPARE(result.ErrorString(), QString("Failed to download images: SDCard Missing"));
        // The first photo's three attempts, and nothing of the second row.
        QCOMPARE(kiosk->RequestCount(), 3);
        for (const TEmulatorRequest &request : kiosk->Requests())
            QVERIFY(request.text.endsWith("IM000001.JPG"));
    }

    // The transfer itself succeeds here; it is the content that does not decode. That is retried
    // like a failed read: two retries make three requests, and the image is left invalid.
    void corruptPhotoIsInvalidImage()
    {
        QByteArray corrupt = Jpeg(4);
        corrupt.truncate(corrupt.size() / 2);
        card->AddFile(TCommsAPI::ImagePathFolders(4), corrupt);
        TLogImage image;
        const TCommsManagerResult result
            = api->DownloadImage(TCommsAPI::ImagePathFolders(4), image, 2);
        QCOMPARE(result.ErrorString(), QString("Invalid Image"));
        QVERIFY(!image.IsValid());
        QCOMPARE(kiosk->RequestCount(), 3);
    }

    // The polls column says how many times the camera answers that it is still busy; -1 means that
    // it never finishes. Finishing without a photo counts as success with an empty image, so a
    // caller has to look at the image as well.
    void cameraTest_data()
    {
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("cameraSuccess");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<QString>("error");
        QTest::newRow("photo after two polls") << 2 << true << true << true << "";
        QTest::newRow("finished without a photo") << 0 << false << true << false << "";
        QTest::newRow("never finishing")
            << -1 << true << false << false << "Timed out waiting for the camera";
    }

    void cameraTest()
    {
        QFETCH(int, polls);
        QFETCH(bool, cameraSuccess);
        QFETCH(bool, success);
        QFETCH(bool, photo);
        QFETCH(QString, error);
        // Kept under a second because the row that never finishes waits the whole limit.
        api->SetCameraWaitLimit(900);
        card->SetCamera(17, polls, cameraSuccess, Jpeg(17));
        TLogImage image;
        const TCommsManagerResult result = api->CameraTest(image, 2);
        QCOMPARE(result.Success(), success);
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(image.IsValid(), photo);
        // The first request starts the test and is answered with photo number 17; from the second
        // on the kiosk is asked whether that photo is finished.
        QCOMPARE(kiosk->Requests().at(1).text, QString("camera.cgi?cameraFinished=17"));
        // Two busy answers and the one that reports the end make three polls.
        if (photo)
            QCOMPARE(card->CameraPolls(), polls + 1);
    }

    // Without a photo number there is nothing to poll for, so the test ends after its one request.
    void cameraTestWithoutPhotoNumberFails()
    {
        card->SetCameraError(QStringLiteral("Camera Not Enabled"));
        TLogImage image;
        const TCommsManagerResult result = api->CameraTest(image, 2);
        QCOMPARE(result.ErrorString(), QString("Camera Not Enabled"));
        QCOMPARE(kiosk->RequestCount(), 1);
        QString text;
        // A reply that reports success but carries no number is still no photo: the parser answers
        // -1.
        QCOMPARE(ParseCameraTestReply("<camera.cgi><success value=\"1\"/></camera.cgi>", text), -1);
    }

    // The camera never finishes and the limit is a minute, so only the lost link can end the wait
    // early.
    void linkDroppedWhileWaitingForTheCamera()
    {
        api->SetCameraWaitLimit(60000);
        card->SetCamera(5, -1, true, Jpeg(5));
        // Queued into this thread, which runs its events while the camera is waited for.
        connect(kiosk.get(), &TKioskEmulator::RequestReceived, this, [this] {
            // The third request is the second poll, so the link is lost in the middle of the
            // waiting and not at its start.
            if (kiosk->RequestCount() == 3)
                kiosk->DropSerial();
        });
        TLogImage image;
        QElapsedTimer timer;
        timer.start();
        const TCommsManagerResult result = api->CameraTest(image, 2);
        QVERIFY(!result.Success());
        QVERIFY2(timer.elapsed() < 30000, "the wait ended with the link, not at its limit");
    }
};

// The generated file included below is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestKioskFiles)
#include "tst_kioskfiles.moc"
