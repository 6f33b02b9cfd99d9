// The log page without a database: downloads from the emulated kiosk, CSV files with their
// photo folders, filters chosen by file name, default names and the row report.

#include "logformfixture.h"
#include "logs/TLogReportForm.h"

#include "foundation/sharedfunctions.h"
#include "records/TLog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Expected texts spell this moment out, such as 12345678_2019-03-07_Internal_All-Tests.csv and
// "2019-03-07,08:00:00,0.045", so a change here has to be carried into those literals.
const QDateTime kFirst(QDate(2019, 3, 7), QTime(8, 0, 0));

// Runs pdftotext with "-" as its output file, so the text arrives on standard output. The result
// is empty when the program cannot be started or does not finish in time; the caller checks for
// that before it looks for words.
QString PdfText(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(KestrovaTest::Patient(10000)))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Text mode turns "\r\n" into "\n", and skipping empty parts drops the piece after the last line
// end, so the size of the list is the number of rows in the file. A file that cannot be opened
// gives an empty list, which makes a size check fail.
QStringList FileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Creates the parent folders first, so callers may name a file in a folder that does not exist
// yet. The file is opened without text mode, which keeps "\r\n" as given, and it is closed on
// return, so its contents are on disk before the page opens it. False means that the file could
// not be opened or took fewer bytes than given.
bool WriteText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// QtTest runs init() before and cleanup() after each test function, and again for each row that a
// matching _data slot adds. The tests queue the answers to boxes and file dialogs first, then call
// the page, then compare what the fixture recorded: boxes, file dialogs, kiosk requests and shown
// rows.
class TestLogForm : public QObject
{
    Q_OBJECT

private:
    // Made anew in init() and destroyed in cleanup(), so queued answers, kiosk records and
    // settings do not pass from one data row to the next.
    std::unique_ptr<LogFormFixture> fixture;

    TLogForm &Form() { return *fixture->form; }
    // Finds a descendant by object name and type, and gives null when either differs. Callers use
    // the result unchecked, so the names passed here must stay equal to the object names in the
    // form.
    template <typename T>
    T *Child(const char *name)
    {
        return Form().findChild<T *>(QLatin1String(name));
    }
    QString FilterText() { return Child<QComboBox>("cbLogFilter")->currentText(); }
    QTableView *Table() { return Child<QTableView>("mainContents"); }

    // Source 2 is the internal memory and 3 the SD card. The answer is queued before the call
    // because the question about photos comes up inside it: Ok fetches them, Cancel does not. That
    // question is recorded as the first box, which is why tests that expect a further message look
    // at index 1.
    void Download(int source, bool photos)
    {
        fixture->answers.AnswerNextBox(photos ? QMessageBox::Ok : QMessageBox::Cancel);
        Form().DownloadFromDevice(source);
    }

    // Opens a CSV file through the page's open action.
    void Open(const QString &path)
    {
        fixture->answers.AnswerNextFile(path);
        Form().OpenLogFileClicked();
    }

private slots:
    void init()
    {
        fixture = std::make_unique<LogFormFixture>(QStringLiteral("12345678"));
        QVERIFY2(fixture->connected, qPrintable(fixture->kiosk->ErrorString()));
        fixture->MakeForm();
        // The tests below rely on file mode: in database mode the layout checks, for instance,
        // would not hold.
        QVERIFY(!Form().DatabaseMode());
    }

    void cleanup()
    {
        // The list is taken before the reset because it belongs to the fixture. The reset comes
        // before the check because QVERIFY2 returns on failure, which would leave the form and the
        // kiosk alive until the next init().
        const QStringList unexpected = fixture->answers.Unexpected();
        fixture.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join("; ")));
    }

    void fileModeLayout()
    {
        // isHidden() tells whether the widget itself was hidden, so the check does not depend on
        // the form being on screen; isVisible() would also need visible parents.
        QVERIFY(Child<QWidget>("fDBTools")->isHidden());
        QVERIFY(!Child<QPushButton>("pbDownloadService")->isHidden());
        QCOMPARE(Child<QPushButton>("pbSaveLogFile")->text(), QString("Save Log to File"));
        // Six filters take the indexes 0 to 5, the range for which LogFilterName() gives a name.
        QCOMPARE(Child<QComboBox>("cbLogFilter")->count(), 6);
        QCOMPARE(FilterText(), QString("All Tests"));
        QCOMPARE(fixture->Source(), QString());
    }

    void downloads_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("photos");
        QTest::addColumn<QString>("label");
        QTest::newRow("internal") << 2 << false
                                  << "Log Downloaded from Kestrova 12345678 Internal Memory";
        QTest::newRow("internal with photos")
            << 2 << true << "Log Downloaded from Kestrova 12345678 Internal Memory";
        QTest::newRow("SD card") << 3 << false << "Log Downloaded from Kestrova 12345678 SD Card";
        QTest::newRow("SD card with photos")
            << 3 << true << "Log Downloaded from Kestrova 12345678 SD Card";
    }

    void downloads()
    {
        QFETCH(int, source);
        QFETCH(bool, photos);
        QFETCH(QString, label);
        // The two memories hold different numbers of rows, twelve and seven, so the row count
        // alone shows which one was read.
        fixture->ring->AddRecords(12, kFirst, 60, true);
        QString sdText;
        // The last argument numbers the row's photo: 1 stands for IM000001.JPG, as the test of a
        // missing photo spells out. Tests that want a row without a photo pass -1.
        for (int i = 0; i < 7; ++i)
            sdText += TEmulatedKioskLog::Line(fixture->serial, kFirst.addDays(i), i) + "\r\n";
        fixture->ring->SetSDCardLog(sdText);
        fixture->AddPhotos(12);
        // The spies must be in place before the download, since both signals are sent while the
        // call runs. The call returns when the download is over, so the counts can be compared
        // right after it.
        QSignalSpy started(&Form(), &TLogForm::CommsStarted);
        QSignalSpy finished(&Form(), &TLogForm::CommsFinished);

        Download(source, photos);

        QCOMPARE(fixture->answers.Boxes().size(), 1);
        QCOMPARE(fixture->answers.Boxes().at(0).title, QString("Log Images"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(fixture->Source(), label);
        QCOMPARE(Form().LogSource(), source);
        const int rows = source == 3 ? 7 : 12;
        QCOMPARE(fixture->ShownRows(), rows);
        // One photo request for each row, 12 or 7, and none when the question was answered with
        // Cancel.
        QCOMPARE(fixture->Requests("FR.cgi").size(), photos ? rows : 0);
        // Shown without record numbers, photos in their slots when asked for.
        const TLogRow &row = Form().Model()->ViewRow(Form().Model()->ViewModel()->index(0, 0));
        QVERIFY(!row.RecordNo().IsValid());
        QCOMPARE(row.ImageSlot(0).IsValid(), photos);
        // One request with -1 for both start and size brings all twelve records, so the list of
        // log requests must hold exactly this one.
        if (source == 2)
            QCOMPARE(fixture->Requests("log.cgi"),
                     QStringList{"log.cgi?downloadInternal&initial=-1&size=-1&showIndex&vp"});
    }

    // A photo the kiosk does not give: the download shows every row, the one without its photo
    // among them, and names that photo and its row rather than passing for whole.
    void downloadWithoutAPhotoNamesIt()
    {
        QString sdText;
        for (int i = 0; i < 3; ++i)
            sdText += TEmulatedKioskLog::Line(fixture->serial, kFirst.addDays(i), i) + "\r\n";
        fixture->ring->SetSDCardLog(sdText);
        fixture->AddPhotos(3);
        // Photo 1 belongs to the middle one of the three rows, dated a day after kFirst, so the
        // message has to name IM000001.JPG and 2019-03-08 08:00:00. The rows on both sides show
        // that the download goes on after the failed photo.
        fixture->card->SetReadError(TCommsAPI::ImagePathFolders(1), "File Not Found");
        // Two boxes come up, the question about photos and the message about the missing one. This
        // answer and the one Download() queues are both Ok, so it does not matter which box takes
        // which.
        fixture->answers.AnswerNextBox(QMessageBox::Ok);

        Download(3, true);

        QCOMPARE(fixture->answers.Boxes().size(), 2);
        QCOMPARE(fixture->answers.Boxes().at(1).title, QString("Photos Missing"));
        QCOMPARE(fixture->answers.Boxes().at(1).text,
                 QString("1 photo could not be read from the kiosk. Its row is kept without it:\n"
                         "IM000001.JPG of the row of %1 08:00:00: File Not Found")
                     .arg(kFirst.date().addDays(1).toString(Qt::ISODate)));
        QCOMPARE(fixture->ShownRows(), 3);
        QCOMPARE(fixture->Source(), QString("Log Downloaded from Kestrova 12345678 SD Card"));
    }

    // The internal download runs piece after piece until the kiosk's current record, and ends
    // after a bounded number of requests whatever the kiosk answers.
    void internalDownloadEnds_data()
    {
        // The kind selects how the kiosk behaves in the test, and requests is the exact number of
        // log requests that must follow. An empty error means that the download succeeds with the
        // given rows; otherwise the error is the text of the box.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("pieces up to the current record") << "pieces" << 3 << 30 << "";
        QTest::newRow("invalid current record") << "invalid" << 1 << 10 << "";
        QTest::newRow("replies stop advancing") << "stuck" << 2 << 10 << "";
        QTest::newRow("rows without record numbers") << "unnumbered" << 1 << 10 << "";
        QTest::newRow("sixteen empty replies")
            << "empty" << 16 << 0 << "Failed to recover possible corrupt logs";
    }

    void internalDownloadEnds()
    {
        QFETCH(QString, kind);
        QFETCH(int, requests);
        QFETCH(int, rows);
        QFETCH(QString, error);
        fixture->ring->AddRecords(10, kFirst);
        // What was shown before stays shown after a failure.
        fixture->ring->SetSDCardLog(TEmulatedKioskLog::Line(fixture->serial, kFirst, -1));
        // Puts one row from the SD card on the page first. A failed internal download must leave
        // exactly that row, while a successful one replaces it with ten or thirty.
        Download(3, false);
        QCOMPARE(fixture->ShownRows(), 1);
        // Requests and boxes of the preparing download are dropped, so the counts below cover the
        // internal download alone.
        fixture->kiosk->ClearRequests();
        fixture->answers.Clear();

        if (kind == "pieces") {
            // Each reply holds ten records; the kiosk wrote thirty.
            fixture->ring->AddRecords(20, kFirst.addDays(1));
            // Serves records by the requested start, with the slot number in front of each as the
            // download needs it to go on. The first request asks for -1, which is raised to 0 and
            // gives 0 to 9; the next ones start at 10 and 20. The thirty records therefore take
            // three requests.
            fixture->kiosk->SetHandler("log.cgi", [this](const TEmulatorRequest &request) {
                const int initial = qMax(0, request.Argument("initial").toInt());
                QByteArray text;
                for (int slot = initial; slot < qMin(initial + 10, fixture->ring->WritePosition());
                     ++slot)
                    text += QByteArray::number(slot) + ',' + fixture->ring->Record(slot).toUtf8()
                            + "\r\n";
                return TEmulatorAnswer::Chunked(text, "LOG.CSV");
            });
        } else if (kind == "invalid") {
            // With a current record of -1 there is no end to work towards, so the download must
            // stop after one reply and keep its ten rows.
            fixture->currentRecord = -1;
        } else if (kind == "stuck") {
            // Always the first ten records, whatever is asked; the kiosk claims fifty.
            fixture->currentRecord = 50;
            // The first reply brings records 0 to 9. The second brings the same ones again and so
            // moves nothing forward, which must end the download after two requests, with the ten
            // rows shown once and not twice.
            fixture->kiosk->SetHandler("log.cgi", [this](const TEmulatorRequest &) {
                QByteArray text;
                for (int slot = 0; slot < 10; ++slot)
                    text += QByteArray::number(slot) + ',' + fixture->ring->Record(slot).toUtf8()
                            + "\r\n";
                return TEmulatorAnswer::Chunked(text, "LOG.CSV");
            });
        } else if (kind == "unnumbered") {
            // Without slot numbers the reply does not say where the next piece would start.
            // Although the kiosk claims fifty records, the download must end after one request and
            // still show the ten rows.
            fixture->currentRecord = 50;
            fixture->kiosk->SetHandler("log.cgi", [this](const TEmulatorRequest &) {
                QByteArray text;
                for (int slot = 0; slot < 10; ++slot)
                    text += fixture->ring->Record(slot).toUtf8() + "\r\n";
                return TEmulatorAnswer::Chunked(text, "LOG.CSV");
            });
        } else {
            fixture->currentRecord = 50;
            fixture->kiosk->SetHandler("log.cgi", [](const TEmulatorRequest &) {
                return TEmulatorAnswer::Chunked(QByteArray(), "LOG.CSV");
            });
            fixture->answers.AnswerNextBox(QMessageBox::Ok);
        }

        Download(2, false);
        QCOMPARE(fixture->Requests("log.cgi").size(), requests);
        // A success shows the question about photos and no other box. A failure adds the "Comms
        // Error" box, and the page keeps the one row from the SD card.
        if (error.isEmpty()) {
            QCOMPARE(fixture->answers.Boxes().size(), 1);
            QCOMPARE(fixture->ShownRows(), rows);
            QCOMPARE(Form().LogSource(), 2);
        } else {
            QCOMPARE(fixture->answers.Boxes().size(), 2);
            QCOMPARE(fixture->answers.Boxes().at(1).title, QString("Comms Error"));
            QCOMPARE(fixture->answers.Boxes().at(1).text, error);
            QCOMPARE(fixture->ShownRows(), 1);
        }
        if (kind == "empty") {
            // Each empty reply moves the start on by one record.
            const QStringList sent = fixture->Requests("log.cgi");
            QVERIFY(sent.at(0).contains("initial=-1&"));
            QVERIFY(sent.at(1).contains("initial=0&"));
            // The request at index n asks for record n - 1: index 0 for -1, index 1 for 0, and
            // index 15, the sixteenth and last, for 14.
            QVERIFY(sent.at(15).contains("initial=14&"));
        }
        if (kind == "pieces")
            QVERIFY(fixture->Requests("log.cgi").at(2).contains("initial=20&"));
    }

    void saveAndReopenWithPhotos()
    {
        fixture->ring->AddRecords(4, kFirst, 60, true);
        fixture->AddPhotos(4);
        Download(2, true);
        QCOMPARE(fixture->ShownRows(), 4);

        // The same path serves as the dialog's answer and as the default name expected below. It
        // is made of the serial number, the date of the first row, the source and the filter name,
        // with the space in "All Tests" turned into a dash.
        const QString path = fixture->LogsFolder() + "/12345678_2019-03-07_Internal_All-Tests.csv";
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        // The page must accept input again once saving is over; the tests of failed and refused
        // saves check the same.
        QVERIFY(Form().isEnabled());
        QCOMPARE(fixture->answers.FileDialogs().size(), 1);
        QCOMPARE(fixture->answers.FileDialogs().at(0).request.directory, path);
        QCOMPARE(fixture->answers.FileDialogs().at(0).request.caption, QString("Save Log File"));
        QCOMPARE(FileLines(path).size(), 4);
        // The photos go to a folder under Images in the logs folder, named like the CSV file
        // without its extension. Reopening finds them by that name, so saving and opening have to
        // derive it in the same way.
        const QString photos
            = fixture->LogsFolder() + "/Images/12345678_2019-03-07_Internal_All-Tests";
        QCOMPARE(LogImageFolder(path), photos);
        QCOMPARE(QDir(photos).entryList(QDir::Files).size(), 4);

        // Reopened: rows, photos and the file as source.
        fixture->kiosk->ClearRequests();
        Open(path);
        QCOMPARE(Form().LogFilePath(), path);
        QCOMPARE(fixture->Source(), path);
        QCOMPARE(fixture->ShownRows(), 4);
        for (int i = 0; i < 4; ++i) {
            const TLogRow &row = Form().Model()->ViewRow(Form().Model()->ViewModel()->index(i, 0));
            QVERIFY(row.ImageSlot(0).IsValid());
        }
        // No request reached the kiosk, so the photos found in the rows just checked were read
        // from the photo folder.
        QCOMPARE(fixture->kiosk->RequestCount(), 0);
        // The next open starts at the file just read.
        fixture->answers.AnswerNextFile(QString());
        // The empty answer stands for a dialog closed without a choice: the file opened before
        // must remain the page's current one.
        Form().OpenLogFileClicked();
        QCOMPARE(fixture->answers.FileDialogs().last().request.directory, path);
        QCOMPARE(Form().LogFilePath(), path);
    }

    // A row far longer than a kiosk writes (a damaged record, a long field) is downloaded,
    // saved and opened again with the rows around it.
    void longRowIsSavedAndOpened()
    {
        // Splitting an ordinary line at its commas lets a single column be replaced by its index,
        // while the other fields stay as a kiosk writes them.
        QStringList fields = TEmulatedKioskLog::Line(fixture->serial, kFirst, -1).split(',');
        fields[TLogRow::FirstNameColumn] = QString(70000, 'n');
        // The long line stands between two ordinary ones, so a reader that lost its place in it
        // would also lose or garble a neighbour, and the count of three would fail.
        fixture->ring->SetSDCardLog(
            TEmulatedKioskLog::Line(fixture->serial, kFirst, -1) + "\r\n" + fields.join(',')
            + "\r\n" + TEmulatedKioskLog::Line(fixture->serial, kFirst.addDays(1), -1) + "\r\n");
        Download(3, false);
        QCOMPARE(fixture->ShownRows(), 3);

        const QString path = fixture->LogsFolder() + "/long.csv";
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        QCOMPARE(FileLines(path).size(), 3);
        // Empties the page, so that the three rows counted afterwards can only come from the file.
        Form().ShowLog(TLog());
        Open(path);
        QCOMPARE(fixture->answers.Boxes().size(), 1); // the download's photo question
        QCOMPARE(fixture->Source(), path);
        QCOMPARE(fixture->ShownRows(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i)
            names << Form().Model()->ViewRow(Form().Model()->ViewModel()->index(i, 0)).FirstName();
        // QStringList::filter() keeps the names that contain the whole text of 70,000 letters. A
        // name cut short on the way would not match, so exactly one match proves that the field
        // came back in full length.
        QCOMPARE(names.filter(fields[TLogRow::FirstNameColumn]).size(), 1);
    }

    void filterFromFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        // The name contains both "QA-Tests" and "QA-Tests-Factory". The filter that comes first in
        // the table wins, even though the longer one matches too. Dashes in the file name count as
        // the spaces of the filter name.
        QTest::newRow("first name in table order")
            << "12345678_2019-03-07_Internal_QA-Tests-Factory.csv"
            << "QA Tests";
        QTest::newRow("any case") << "x_CALIBRATIONS.csv"
                                  << "Calibrations";
        QTest::newRow("no filter name") << "plain.csv"
                                        << "Everything";
    }

    void filterFromFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        // Selects "Everything" first. A file name without a filter in it must leave this selection
        // alone, which is what the row "plain.csv" expects.
        Child<QComboBox>("cbLogFilter")->setCurrentIndex(3);
        const QString path = fixture->settings.Path(name);
        QVERIFY(WriteText(path,
                          TEmulatedKioskLog::Line(fixture->serial, kFirst, -1).toUtf8() + "\r\n"));
        Open(path);
        QCOMPARE(FilterText(), filter);
        // The filter taken from the file name is also stored in the settings, not just shown in
        // the box.
        QCOMPARE(fixture->settings.settings->LogFilter(), filter);
        QCOMPARE(Form().LogFilePath(), path);
    }

    void filterNamesAndFolders()
    {
        QCOMPARE(LogFilterName(-1), QString());
        QCOMPARE(LogFilterName(5), QString("QA Tests Factory"));
        QCOMPARE(LogFilterName(6), QString());
        // 6 is one past the last filter and means that none was found; LogFilterName() answers it
        // with an empty name, as it does -1.
        QCOMPARE(LogFilterIndexInText("nothing"), 6);
        QCOMPARE(LogFilterIndexInText("formal tests"), 1);
        QCOMPARE(LogImageOptionName(2), QString("Prompt"));
        QCOMPARE(LogImageOptionName(3), QString());
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        QCOMPARE(AppendDateFolder("/a/logs"), "/a/logs/" + today + "/");
        QCOMPARE(AppendDateFolder("/a/logs/"), "/a/logs/" + today + "/");
        // The photo folder takes just the base name: backslashes separate folders as slashes do,
        // and the extension is removed in any case of letters, so "C:\x\Run.CSV" gives "Run".
        QCOMPARE(LogImageFolder("C:\\x\\Run.CSV"), fixture->LogsFolder() + "/Images/Run");
        // A logs folder named with ".csv" keeps its name.
        const QString folder = fixture->settings.Path("old.csv/Logs");
        // From here on the logs folder comes from these second settings, as the last check shows.
        // Just the extension of the file itself may be removed: the ".csv" inside the folder's own
        // path has to survive.
        SettingsFixture named("[paths]\nlogs=" + folder.toUtf8() + "\n");
        QCOMPARE(named.settings->LogsPath(), folder);
        QCOMPARE(LogImageFolder("/a/b.csv"), folder + "/Images/b");
    }

    void qaFactorySavesDateTimeAndResult()
    {
        fixture->ring->AddRecords(3, kFirst);
        Download(2, false);
        // Index 5 is "QA Tests Factory". Under this filter a save writes three fields of a row,
        // date, time and result, instead of the whole line.
        Child<QComboBox>("cbLogFilter")->setCurrentIndex(5);
        const QString path = fixture->settings.Path("qa.csv");
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        const QStringList lines = FileLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).trimmed(), QString("2019-03-07,08:00:00,0.045"));
        QVERIFY(fixture->answers.FileDialogs().at(0).request.directory.endsWith(
            "_Internal_QA-Tests-Factory.csv"));
    }

    void defaultNamesStayInTheLogsFolder()
    {
        fixture->settings.settings->SetAutoLogFolderDate(true);
        const QString path = fixture->settings.Path("named.csv");
        // The serial number holds a slash and a colon, which would split or spoil a file name. The
        // names offered must drop them: "12/34:56" becomes "123456", and the file stays directly
        // in its folder.
        QVERIFY(WriteText(path, TEmulatedKioskLog::Line("12/34:56", kFirst, -1).toUtf8() + "\r\n"));
        Open(path);
        QCOMPARE(fixture->ShownRows(), 1);
        fixture->answers.AnswerNextFile(QString());
        Form().SaveLog(false);
        const QString folder = AppendDateFolder(fixture->LogsFolder());
        // The dated folder must exist although the dialog was closed without a choice, so it is
        // made before the dialog opens. Its date is today's, while the one in the file name is
        // that of the first row.
        QVERIFY(QDir(folder).exists());
        QCOMPARE(fixture->answers.FileDialogs().last().request.directory,
                 folder + "123456_2019-03-07_Internal_All-Tests.csv");

        // The row report's PDF name too.
        Form().ShowRowReport(Form().Model()->ViewRow(Form().Model()->ViewModel()->index(0, 0)));
        fixture->answers.AnswerNextFile(QString());
        Form().ReportWindow()->SaveToPDFButtonClicked();
        // The report's name goes into the plain logs folder, without the dated subfolder, even
        // though the setting for dated folders is on.
        QCOMPARE(fixture->answers.FileDialogs().last().request.directory,
                 fixture->LogsFolder() + "/123456_Normal-Test_2019-03-07_08-00-00_Jo-Smith");
        Form().ReportWindow()->close();
    }

    void unwritableFilesAreNamed_data()
    {
        QTest::addColumn<bool>("photoBlocked");
        QTest::newRow("CSV file") << false;
        QTest::newRow("photo folder") << true;
    }

    void unwritableFilesAreNamed()
    {
        QFETCH(bool, photoBlocked);
        fixture->ring->AddRecords(2, kFirst, 60, true);
        fixture->AddPhotos(2);
        Download(2, true);
        // These folders do not exist, and the save is expected to report the path and not to
        // create them.
        QString path = fixture->settings.Path("no/such/folder/log.csv");
        QString named = path;
        if (photoBlocked) {
            path = fixture->settings.Path("blocked.csv");
            named = LogImageFolder(path);
            // An ordinary file takes the place of the photo folder, so the folder cannot be made.
            // The message must then name that folder and not the CSV file.
            QVERIFY(WriteText(named, "not a folder"));
        }
        fixture->answers.AnswerNextFile(path);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Form().SaveLog(false);
        QCOMPARE(fixture->answers.Boxes().size(), 2);
        QCOMPARE(fixture->answers.Boxes().at(1).title, QString("Error"));
        QCOMPARE(fixture->answers.Boxes().at(1).text, "Failed to write " + named);
        // A log whose photos could not be written is not written either.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(Form().isEnabled());
    }

    // Nothing to save, shown or read from an empty file: said so, and no file is offered that
    // an empty log could replace.
    void emptyLogOffersNoFile()
    {
        const QString path = fixture->settings.Path("empty.csv");
        QVERIFY(WriteText(path, "not a log line\r\n"));
        // The first pass saves from a page that was never given a log, the second after opening a
        // file whose one line is not a log row. Both must end in the same message.
        for (bool opened : {false, true}) {
            if (opened)
                Open(path);
            QCOMPARE(fixture->ShownRows(), 0);
            fixture->answers.AnswerNextBox(QMessageBox::Ok);
            Form().SaveLog(false);
            QCOMPARE(fixture->answers.Boxes().last().title, QString("Error"));
            QCOMPARE(fixture->answers.Boxes().last().text, QString("No log rows to save"));
            QVERIFY(Form().isEnabled());
        }
        QCOMPARE(fixture->answers.FileDialogs().size(), 1); // the open only
        QCOMPARE(FileLines(path), QStringList{"not a log line"});
    }

    // The link dropped, or the kiosk silent from then on, midway through a download with
    // photos: the link's error in a "Comms Error" box, and the table and label keep what they
    // showed; nothing partial is shown as downloaded.
    void downloadDroppedMidway_data()
    {
        // In the photo rows the trouble starts at IM000005. On the SD card that is the sixth of
        // seven photos, so several have already arrived by then and could wrongly be shown.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("cgi");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("error");
        QTest::newRow("internal memory, in the log") << 2 << "log.cgi"
                                                     << "" << false << "Lost connection";
        QTest::newRow("internal memory, in a photo") << 2 << "FR.cgi"
                                                     << "IM000005" << false << "Lost connection";
        QTest::newRow("SD card, in the log") << 3 << "log.cgi"
                                             << "" << false << "Lost connection";
        QTest::newRow("SD card, in a photo") << 3 << "FR.cgi"
                                             << "IM000005" << false << "Lost connection";
        QTest::newRow("internal memory, silent from a photo")
            << 2 << "FR.cgi"
            << "IM000005" << true << "Failed to send command";
        QTest::newRow("SD card, silent from a photo")
            << 3 << "FR.cgi"
            << "IM000005" << true << "Failed to send command";
    }

    void downloadDroppedMidway()
    {
        QFETCH(int, source);
        QFETCH(QString, cgi);
        QFETCH(QString, containing);
        QFETCH(bool, silent);
        QFETCH(QString, error);
        fixture->ring->AddRecords(12, kFirst, 60, true);
        QString sdText;
        for (int i = 0; i < 7; ++i)
            sdText += TEmulatedKioskLog::Line(fixture->serial, kFirst.addDays(i), i) + "\r\n";
        fixture->ring->SetSDCardLog(sdText);
        fixture->AddPhotos(12);
        // Loads the page from the other memory first: source 3 gives 2, and source 2 gives 3. The
        // label and row count kept after the failure then differ from those of the failed
        // download, for example 12 rows against 7.
        Download(3 - (source == 3), false);
        const QString label = fixture->Source();
        const int shown = fixture->ShownRows();

        TEmulatorStep step = TEmulatorStep().For(cgi).Containing(containing);
        // A silent kiosk is noticed only by waiting, so the time-out is shortened to keep the test
        // quick. The two ways of failing also give different messages: "Failed to send command"
        // for silence, "Lost connection" for a dropped link.
        if (silent) {
            // Each unanswered transmission costs one reply time-out.
            fixture->api->SetReplyTimeout(300);
            step.SilentFromHere();
        } else {
            step.DroppedAfter(40);
        }
        fixture->kiosk->Script(step);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Download(source, true);
        QCOMPARE(fixture->answers.Boxes().last().title, QString("Comms Error"));
        QCOMPARE(fixture->answers.Boxes().last().text, error);
        QCOMPARE(fixture->Source(), label);
        QCOMPARE(fixture->ShownRows(), shown);
        const TLogRow &first = Form().Model()->ViewRow(Form().Model()->ViewModel()->index(0, 0));
        // The log shown before was downloaded without photos. A photo in its first row would mean
        // that part of the failed download had reached the page.
        QVERIFY(!first.ImageSlot(0).IsValid());
    }

    // Each signal that can reach the page while a download waits for the kiosk: the download
    // ends with the log it asked for, and the signal, held meanwhile, is applied afterwards.
    void signalsWaitForTheDownload_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("signal");
        for (const int source : {2, 3}) {
            for (const char *signal : {"filter", "dates", "disconnect", "login"})
                QTest::addRow("%s, %s", source == 2 ? "internal" : "SD card", signal)
                    << source << signal;
        }
    }

    void signalsWaitForTheDownload()
    {
        QFETCH(int, source);
        QFETCH(QString, signal);
        fixture->ring->AddRecords(12, kFirst);
        QString sdText;
        for (int i = 0; i < 7; ++i)
            sdText += TEmulatedKioskLog::Line(fixture->serial, kFirst.addDays(i), i) + "\r\n";
        fixture->ring->SetSDCardLog(sdText);
        auto *list = Child<QComboBox>("cbDeviceList");
        auto *filter = Child<QComboBox>("cbLogFilter");
        auto *latest = Child<QDateEdit>("deLatest");
        auto *oldest = Child<QDateEdit>("deOldest");
        // Starts from a filter that shows all rows and differs from the one the signal will
        // choose, so both a change and its absence can be seen.
        filter->setCurrentIndex(3); // "Everything"
        // A disconnection needs a connected page to act on: it must enable the device list again,
        // which being connected keeps disabled.
        if (signal == "disconnect")
            Form().CommsConnected();
        const QDate latestAsked = latest->date().addDays(-1);
        // Joins the three things these signals can change into one text: the model's filter, the
        // latest date the oldest editor allows, and whether the device list is enabled. Comparing
        // the text before and after a signal shows whether it took effect at once.
        const auto shown = [&] {
            return QStringList{QString::number(Form().Model()->FilterType()),
                               oldest->maximumDate().toString(Qt::ISODate),
                               list->isEnabled() ? "list enabled" : "list disabled"}
                .join(" | ");
        };
        bool during = false;
        QString afterSignal;
        // Runs inside the download. It notes that the page is busy, sends the signal and compares
        // the page before and after it. If it never ran, the flag would stay false and the check
        // after the download would fail.
        const auto signalArrives = [&] {
            during = Form().Activity() == TLogForm::TActivity::Download;
            const QString before = shown();
            if (signal == "filter")
                filter->setCurrentIndex(1); // "Formal Tests"
            else if (signal == "dates")
                latest->setDate(latestAsked);
            else if (signal == "disconnect")
                Form().CommsDisconnected();
            else
                Form().CommsConnected();
            afterSignal = shown() == before ? "held" : "applied at once: " + shown();
        };
        // Delivered while the first log request waits: the kiosk answers it late.
        fixture->kiosk->Script(TEmulatorStep().For("log.cgi").Delayed(300));
        // A queued call waits for an event loop, and the next one to run is that of the download
        // waiting for its delayed reply. A direct call would deliver the signal before the
        // download began and prove nothing.
        QMetaObject::invokeMethod(&Form(), signalArrives, Qt::QueuedConnection);
        QString finished;
        // Takes the label at the moment the download reports its end. It must already name the new
        // log then, and must still be the same once the held signal has been applied.
        connect(&Form(), &TLogForm::CommsFinished, this, [&] { finished = fixture->Source(); });

        Download(source, false);

        QVERIFY(during);
        QCOMPARE(afterSignal, QString("held"));
        QCOMPARE(Form().Activity(), TLogForm::TActivity::Idle);
        QCOMPARE(finished, QString("Log Downloaded from Kestrova 12345678 ")
                               + (source == 3 ? "SD Card" : "Internal Memory"));
        QCOMPARE(fixture->Source(), finished);
        // The row count is checked for the other signals only, since the new filter may hide rows.
        // Those signals must leave filter 3 and all rows of the chosen memory in place.
        if (signal == "filter") {
            QCOMPARE(Form().Model()->FilterType(), 1);
        } else {
            QCOMPARE(Form().Model()->FilterType(), 3);
            QCOMPARE(fixture->ShownRows(), source == 3 ? 7 : 12);
        }
        // The held signals must not be lost: the oldest date is now limited by the new latest
        // date, a disconnection has enabled the device list, and a login has disabled it.
        if (signal == "dates")
            QCOMPARE(oldest->maximumDate(), latestAsked);
        else if (signal == "disconnect" || signal == "login")
            QCOMPARE(list->isEnabled(), signal == "disconnect");
    }

    void unreadableFileIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no such file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("larger than a log may be") << "huge";
    }

    // Named in an "Error" box; the log shown, its filter and its source stay as they were.
    void unreadableFileIsReported()
    {
        QFETCH(QString, kind);
        fixture->ring->AddRecords(2, kFirst);
        Download(2, false);
        const QString label = fixture->Source();
        const QString filter = FilterText();
        // Named to select another filter, were it read.
        const QString path = fixture->settings.Path("x_Calibrations.csv");
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize() gives the file a length of 257 MiB without writing its contents, so the
            // page can be offered an oversized file quickly.
            QVERIFY(file.resize(qint64(257) * 1024 * 1024));
        }
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Open(path);
        QCOMPARE(fixture->ShownRows(), 2);
        QCOMPARE(FilterText(), filter);
        QCOMPARE(fixture->Source(), label);
        QCOMPARE(Form().LogFilePath(), QString());
        QCOMPARE(fixture->answers.Boxes().last().title, QString("Error"));
        // Only the start of the message is fixed, up to the path; what follows may differ between
        // a missing file, a folder and one that is too large.
        QVERIFY(fixture->answers.Boxes().last().text.startsWith("Failed to read log file " + path));
    }

    void selectionActionsNeedRows_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("save selection") << false;
        QTest::newRow("graph") << true;
    }

    void selectionActionsNeedRows()
    {
        QFETCH(bool, graph);
        fixture->ring->AddRecords(3, kFirst);
        Download(2, false);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        // Nothing has been selected yet. The real buttons are clicked here, so their connections
        // to the page are tested as well as the message.
        if (graph)
            QTest::mouseClick(Child<QPushButton>("pbGraph"), Qt::LeftButton);
        else
            QTest::mouseClick(Child<QPushButton>("pbSaveSelectionFile"), Qt::LeftButton);
        QCOMPARE(fixture->answers.Boxes().last().title, QString("Error"));
        QCOMPARE(fixture->answers.Boxes().last().text, QString("No log rows were selected"));
        QVERIFY(Form().isEnabled());

        // With two rows selected, the selection is what is saved.
        Table()->selectRow(0);
        // Adds the third row to the selection without clearing the first. Row 1 stays unselected
        // between them, so a saved file of two lines, not three, shows that the selection was used
        // and not the range.
        Table()->selectionModel()->select(Table()->model()->index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (graph) {
            Form().GraphSelectedClicked();
            QWidget *window = nullptr;
            // The graph is a window of its own and is looked up by class name, which works without
            // its header. It is closed at the end so that it does not stay open into later tests.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->inherits("Kestrova::TLogGraph"))
                    window = top;
            }
            QVERIFY(window);
            window->close();
        } else {
            const QString path = fixture->settings.Path("selection.csv");
            fixture->answers.AnswerNextFile(path);
            Form().SaveLog(true);
            QCOMPARE(FileLines(path).size(), 2);
        }
    }

    void rowReport_data()
    {
        // The line is a complete log row, the texts are words its PDF must contain, and nameEnd is
        // the part of the default file name after the serial number.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("nameEnd");
        QTest::newRow("subject test")
            << "2019-03-07,08:00:00,12345678,Normal Test,Test Successful,0.045,Jo,Smith"
            << QStringList{"Thu March 7, 2019", "Serial No:", "Outcome:", "Test Successful",
                           "Result:",           "0.045",      "Name:",    "Jo Smith"}
            << "_Normal-Test_2019-03-07_08-00-00_Jo-Smith";
        // A first name of hexadecimal digits is reported as an ID. The file name then ends with it
        // and leaves out the last name: "BEEF01" and not "BEEF01-Smith".
        QTest::newRow("hexadecimal ID")
            << "2019-03-07,08:00:00,12345678,Formal Test,Pass,0.000,BEEF01,Smith"
            << QStringList{"ID:", "BEEF01"} << "_Formal-Test_2019-03-07_08-00-00_BEEF01";
        // For events that are not tests of a person, the last two fields are values with labels of
        // their own. They therefore stay out of the file name, which ends with the time.
        QTest::newRow("calibration")
            << "2019-03-07,08:00:00,12345678,Calibration Test,Done,0.100,1.234,1013"
            << QStringList{"Cal Factor:", "1.234", "Barometer:", "1013"}
            << "_Calibration-Test_2019-03-07_08-00-00";
        QTest::newRow("raw values")
            << "2019-03-07,08:00:00,12345678,Raw Test Values,Done,0.100,417,420"
            << QStringList{"Baseline:", "417", "Baseline Calculated:", "420"}
            << "_Raw-Test-Values_2019-03-07_08-00-00";
        QTest::newRow("temperature") << "2019-03-07,08:00:00,12345678,Temperature Range,10,40,15,55"
                                     << QStringList{"Sample System Min:", "Sample System Max:",
                                                    "Processor Min:", "Processor Max:", "55"}
                                     << "_Temperature-Range_2019-03-07_08-00-00";
        QTest::newRow("error flags")
            << "2019-03-07,08:00:00,12345678,Error Flags,3,,," << ErrorFlagNamesFromHex("3")
            << "_Error-Flags_2019-03-07_08-00-00";
        // More than one page holds, and a name wider than its column.
        QTest::newRow("all 64 error flags")
            << "2019-03-07,08:00:00,12345678,Error Flags,FFFFFFFFFFFFFFFF,,,"
            << ErrorFlagNamesFromHex("FFFFFFFFFFFFFFFF") << "_Error-Flags_2019-03-07_08-00-00";
        const QString first = "Alexandrina Maximiliana Bartholomea Konstantina";
        const QString last = "Featherstonehaughe Wolfeschlegel Montgomery Smythe";
        // The two names have 47 and 50 characters and a space between them, 98 in all. The words
        // are looked for one by one, because a name wider than its column is broken over several
        // lines and would not be found as one text.
        QTest::newRow("98-character name")
            << "2019-03-07,08:00:00,12345678,Normal Test,Pass,0.045," + first + "," + last
            << (first + " " + last).split(' ')
            << "_Normal-Test_2019-03-07_08-00-00_" + QString(first + " " + last).replace(' ', '-');
        QTest::newRow("other event")
            << "2019-03-07,08:00:00,12345678,Turned On,alpha,beta,gamma,delta"
            << QStringList{"alpha", "beta", "gamma", "delta"} << "_Turned-On_2019-03-07_08-00-00";
    }

    void rowReport()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, texts);
        QFETCH(QString, nameEnd);
        // The row is built straight from the text, without a download, so each kind of event can
        // be given with exact values. The check that it is valid keeps a mistyped line from being
        // blamed on the report.
        const TLogRow row(line);
        QVERIFY(row.IsValid());
        Form().ShowRowReport(row);
        QVERIFY(Form().ReportWindow()->isVisible());
        const QString pdf = fixture->settings.Path("report.pdf");
        fixture->answers.AnswerNextFile(pdf);
        Form().ReportWindow()->SaveToPDFButtonClicked();
        QCOMPARE(fixture->answers.FileDialogs().last().request.directory,
                 fixture->LogsFolder() + "/12345678" + nameEnd);
        const QString text = PdfText(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
        QVERIFY(text.contains("Date:") && text.contains("Record Type:"));
        for (const QString &expected : texts)
            QVERIFY2(text.contains(expected), qPrintable(expected + " missing from:\n" + text));
        Form().ReportWindow()->close();
    }

    // A kiosk whose clock is ahead of the computer's: its rows of the next day are shown (the
    // page has no date editors without a database) and saved.
    void rowsOfALaterDayAreShown()
    {
        fixture->ring->AddRecords(2, kFirst);
        // Tomorrow is counted from the day the test runs, because a fixed date would one day no
        // longer lie ahead of the computer's clock.
        fixture->ring->AddRecords(1, QDateTime(QDate::currentDate().addDays(1), QTime(9, 0, 0)));
        Download(2, false);
        QCOMPARE(fixture->ShownRows(), 3);
        const QString path = fixture->settings.Path("whole.csv");
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        QCOMPARE(FileLines(path).size(), 3);
    }

    // The columns that fit their contents fit the rows shown: a long text further down widens
    // its column once it scrolls into view, not before.
    void longTextScrolledIntoViewIsShownWhole()
    {
        const QString event = QStringLiteral("Normal Test after the mouthpiece was changed twice");
        const QString result = QStringLiteral("0.045 after the mouthpiece was changed twice");
        TLog log(QStringLiteral("12345678"));
        // The rows are a minute apart, so all 300 fall on one day, and row 200, at 11:20:00, is
        // the only one with the long texts.
        for (int i = 0; i < 300; ++i) {
            const QDateTime at = kFirst.addSecs(60 * i);
            TLogRow row(at.date().toString(Qt::ISODate) + "," + at.time().toString("HH:mm:ss")
                        + ",12345678," + (i == 200 ? event : "Normal Test") + ",Test Successful,"
                        + (i == 200 ? result : "0.045") + ",Jo,Smith");
            QVERIFY(row.IsValid());
            log.AppendRow(row);
        }
        Form().ShowLog(log);
        Form().show();
        // The window must really be on screen, since the rows in view, and with them the column
        // widths, depend on its laid out size.
        QVERIFY(QTest::qWaitForWindowExposed(&Form(), KestrovaTest::Patient(5000)));
        QCoreApplication::processEvents();
        QTableView *table = Table();
        // Finds the row by its text, so the test does not assume in what order the view lists the
        // rows. The event is the fourth field of the line but stands in column 2 of the table, and
        // the result is in column 4.
        const QModelIndexList found = table->model()->match(
            table->model()->index(0, 2), Qt::DisplayRole, event, 1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        const QModelIndex eventCell = found.first();
        const QModelIndex resultCell = eventCell.siblingAtColumn(4);
        QCOMPARE(resultCell.data().toString(), result);
        QHeaderView *header = table->horizontalHeader();
        // Confirms the starting point: the last row in view lies above the long one, and both
        // columns are still too narrow for its texts. Without this the check after scrolling could
        // pass with nothing having changed.
        QVERIFY(table->rowAt(table->viewport()->height()) < eventCell.row());
        QVERIFY(header->sectionSize(2) < table->sizeHintForIndex(eventCell).width());
        QVERIFY(header->sectionSize(4) < table->sizeHintForIndex(resultCell).width());

        table->scrollTo(eventCell, QAbstractItemView::PositionAtCenter);
        // The widening may come only after events have been processed, so this check is repeated
        // until it holds or times out. The second column is checked once, as both must be fitted
        // in the same step.
        QTRY_VERIFY(header->sectionSize(2) >= table->sizeHintForIndex(eventCell).width());
        QVERIFY(header->sectionSize(4) >= table->sizeHintForIndex(resultCell).width());
        QVERIFY(table->visualRect(eventCell).intersects(table->viewport()->rect()));
    }

    void doubleClickShowsValidRowsOnly()
    {
        fixture->ring->AddRecords(1, kFirst);
        Download(2, false);
        // An invalid index, such as a double click beside the rows may give, must open nothing. It
        // is tried first because the report window stays visible once a valid row has opened it.
        Form().CellDoubleClick(QModelIndex());
        QVERIFY(!Form().ReportWindow()->isVisible());
        Form().CellDoubleClick(Table()->model()->index(0, 2));
        QVERIFY(Form().ReportWindow()->isVisible());
        Form().ReportWindow()->close();
    }
};

// Creates the application object that widgets need and runs the slots. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestLogForm)
#include "tst_logform.moc"
