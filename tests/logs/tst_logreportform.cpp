#include "logs/TLogReportForm.h"
#include "logs/logreportlayout.h"
#include "resources/resources.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QAction>
#include <QBuffer>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;

Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QRectF>)

namespace {

QByteArray Jpeg(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Runs a poppler tool on the file and answers what it printed.
QString Poppler(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(tool, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool Near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

bool Near(const QRectF &a, const QRectF &b)
{
    return Near(a.x(), b.x()) && Near(a.y(), b.y()) && Near(a.width(), b.width())
           && Near(a.height(), b.height());
}

TLogReportData RecordReport()
{
    TLogReportData data;
    data.title = "Test Record 7691";
    data.subtitle = "00012345_7691";
    data.SetColumnCount(2);
    data.SetColumnWidths({35, 65});
    data.AddRow({"Serial:", "00012345"});
    data.AddRow({"Outcome:", "Test Successful"});
    data.AddRow({"Result:", "0.045 g/210L"});
    data.AddRow({"Name:", "Ada Lovelace"});
    return data;
}

} // namespace

class TestLogReportForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void photosAreLaidOutByCountAndWidth_data();
    void photosAreLaidOutByCountAndWidth();
    void pagePartsFollowEachOther();

    void formIsBuiltWithItsMenu();
    void emptyTitleAndSubtitleBecomeLogReport();
    void undecodablePhotosAreLeftOut();
    void pdfIsA4WithEveryRowWhateverTheWindowSize_data();
    void pdfIsA4WithEveryRowWhateverTheWindowSize();
    void unwritablePdfShowsErrorNamingTheFile();
    void cancelledPrintDrawsNothingAndFreesTheMutex();
    void acceptedPrintPaintsThePageNamedAfterTheTitle();

private:
    QTemporaryDir dir;
};

void TestLogReportForm::initTestCase()
{
    InitResources();
    for (const char *font : {":/resources/cmunss.ttf", ":/resources/texgyrepagella-regular.otf"})
        QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(font)) >= 0);
    QVERIFY(dir.isValid());
}

void TestLogReportForm::photosAreLaidOutByCountAndWidth_data()
{
    // Area 1000 x 800: the gap is 40.
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<QRectF>>("expected");
    QTest::newRow("one photo 640 wide: full width")
        << QList<QSize>{{640, 480}} << QList<QRectF>{{0, 0, 1000, 750}};
    QTest::newRow("one photo 639 wide: half-width cell")
        << QList<QSize>{{639, 480}} << QList<QRectF>{{0, 0, 480, 480.0 * 480.0 / 639.0}};
    QTest::newRow("two wide photos: one column, two rows")
        << QList<QSize>{{800, 600}, {1600, 1200}}
        << QList<QRectF>{{(1000 - 380 * 4.0 / 3.0) / 2, 0, 380 * 4.0 / 3.0, 380},
                         {(1000 - 380 * 4.0 / 3.0) / 2, 420, 380 * 4.0 / 3.0, 380}};
    QTest::newRow("one narrow photo of two: two columns")
        << QList<QSize>{{800, 600}, {600, 600}}
        << QList<QRectF>{{0, 0, 480, 360}, {520, 0, 480, 480}};
    QTest::newRow("three photos: two columns, two rows")
        << QList<QSize>{{800, 600}, {800, 600}, {800, 600}}
        << QList<QRectF>{{0, 0, 480, 360}, {520, 0, 480, 360}, {0, 400, 480, 360}};
    QTest::newRow("tall photo: centred in its cell")
        << QList<QSize>{{700, 1400}} << QList<QRectF>{{310, 0, 380, 760}};
}

void TestLogReportForm::photosAreLaidOutByCountAndWidth()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QRectF>, expected);
    const QList<QRectF> placed = LayOutReportPhotos(QRectF(0, 0, 1000, 800), sizes);
    QCOMPARE(placed.size(), expected.size());
    for (int i = 0; i < placed.size(); ++i)
        QVERIFY2(Near(placed.at(i), expected.at(i)),
                 qPrintable(QStringLiteral("photo %1 at %2,%3 %4x%5")
                                .arg(i)
                                .arg(placed.at(i).x())
                                .arg(placed.at(i).y())
                                .arg(placed.at(i).width())
                                .arg(placed.at(i).height())));
}

void TestLogReportForm::pagePartsFollowEachOther()
{
    // H = 1414.2 gives a page 1000 wide: margin 100, content width 800.
    const double H = 1414.2;
    const QList<int> widths{35, 65};
    const TLogReportLayout layout
        = LayOutLogReport(H, QSize(2000, 400), 20.0, 4, widths, {QSize(640, 480)});
    QVERIFY(Near(layout.page.width, 1000.0));
    QVERIFY(Near(layout.page.margin, 100.0));
    QVERIFY(Near(layout.page.contentWidth, 800.0));
    QCOMPARE(ReportTitlePixelSize(layout.page), 40); // 1000 / 488 * 20 = 40.98
    QCOMPARE(ReportTablePixelSize(layout.page), 24); // 24.59

    // The logo is limited by the box height 0.06 H = 84.852 and centred across.
    QVERIFY(Near(layout.logo.height(), 0.06 * H));
    QVERIFY(Near(layout.logo.width(), 5 * 0.06 * H));
    QVERIFY(Near(layout.logo.x(), 100 + (800 - 5 * 0.06 * H) / 2));
    QVERIFY(Near(layout.logo.y(), 0.03 * H));

    const double titleTop = 0.03 * H + 0.06 * H + 0.02 * H;
    QCOMPARE(layout.title, QRect(100, int(titleTop), 800, int(0.05 * H)));
    QVERIFY(Near(layout.tableTop, titleTop + 0.07 * H));
    QVERIFY(Near(layout.tableHeight, 80.0));
    QCOMPARE(layout.columns.size(), 2);
    QVERIFY(Near(layout.columns.at(0), QRectF(100, layout.tableTop, 280, 80)));
    QVERIFY(Near(layout.columns.at(1), QRectF(380, layout.tableTop, 520, 80)));
    QVERIFY(Near(layout.photoArea.top(), layout.tableTop + 80 + 0.04 * H));
    QVERIFY(Near(layout.photoArea.bottom(), H - 100));
    QCOMPARE(layout.photos.size(), 1);
    QVERIFY(Near(layout.photos.first().width(), 800));

    // Without rows there is no table and the photos start 0.04 H below its top.
    const TLogReportLayout bare = LayOutLogReport(H, QSize(), 20.0, 0, widths, {QSize(640, 480)});
    QVERIFY(bare.columns.isEmpty());
    QCOMPARE(bare.tableHeight, 0.0);
    QVERIFY(Near(bare.photos.first().top(), bare.tableTop + 0.04 * H));
    // A logo without size takes its whole box.
    QVERIFY(Near(bare.logo.height(), 0.06 * H));
}

void TestLogReportForm::formIsBuiltWithItsMenu()
{
    TLogReportForm form;
    QCOMPARE(form.objectName(), QString("logReportForm"));
    QCOMPARE(form.windowTitle(), QString("Log Report"));
    QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(form.minimumSize(), QSize(488, 690));
    QVERIFY(!form.logo.isNull());
    QStringList entries;
    for (QAction *action : form.findChildren<QAction *>())
        if (!action->menu())
            entries << action->text() + "|" + action->statusTip();
    entries.sort();
    QCOMPARE(entries,
             (QStringList{"&Print|Print to System Printer", "&Save to PDF|Save to a PDF File"}));

    // Closing only hides it; the owner deletes it.
    QPointer<TLogReportForm> alive(&form);
    form.ShowAndActivate();
    QVERIFY(form.isVisible());
    form.close();
    QVERIFY(!form.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive);
}

void TestLogReportForm::emptyTitleAndSubtitleBecomeLogReport()
{
    TLogReportForm form;
    QCOMPARE(form.content.title, QString("Log Report"));

    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(QString());
    form.SetReport(TLogReportData());
    form.SaveToPDFButtonClicked();
    QCOMPARE(answerer.FileDialogs().size(), 1);
    const TFileDialogRequest request = answerer.FileDialogs().first().request;
    QCOMPARE(request.kind, TFileDialogRequest::SaveFile);
    QCOMPARE(request.caption, QString("Save File"));
    QCOMPARE(request.directory, QString("Log Report"));
    QCOMPARE(request.filter, QString("PDF Files (*.pdf)"));
    QVERIFY(answerer.Boxes().isEmpty());
    QVERIFY(answerer.Unexpected().isEmpty());
}

void TestLogReportForm::undecodablePhotosAreLeftOut()
{
    TLogReportData data = RecordReport();
    data.images << TLogImage("IM000001.JPG", Jpeg(QSize(64, 48), Qt::red))
                << TLogImage("IM000002.JPG", QByteArray("not a picture"))
                << TLogImage("IM000003.JPG", Jpeg(QSize(32, 32), Qt::blue));
    TLogReportForm form;
    QVERIFY(form.SetReport(data));
    QCOMPARE(form.photos.size(), 2);
    QCOMPARE(form.photos.at(0).size(), QSize(64, 48));
    QCOMPARE(form.photos.at(1).size(), QSize(32, 32));

    // The record is the form's own copy: the caller's may go.
    data = TLogReportData();
    QCOMPARE(form.content.RowCount(), 4);
    QCOMPARE(form.content.title, QString("Test Record 7691"));

    // A new report replaces the photos.
    form.SetReport(TLogReportData());
    QVERIFY(form.photos.isEmpty());
}

void TestLogReportForm::pdfIsA4WithEveryRowWhateverTheWindowSize_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("withTitle");
    QTest::newRow("small window, no title") << QSize(488, 690) << false;
    QTest::newRow("large window, titled") << QSize(1400, 1900) << true;
}

void TestLogReportForm::pdfIsA4WithEveryRowWhateverTheWindowSize()
{
    QFETCH(QSize, windowSize);
    QFETCH(bool, withTitle);
    TLogReportData data = RecordReport();
    if (!withTitle)
        data.title.clear();
    data.images << TLogImage("IM000001.JPG", Jpeg(QSize(800, 600), Qt::darkCyan));

    TLogReportForm form;
    form.resize(windowSize);
    form.SetReport(data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QString path = dir.filePath(QStringLiteral("report %1.pdf").arg(QTest::currentDataTag()));
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    form.SaveToPDFButtonClicked();
    QVERIFY(answerer.Boxes().isEmpty());
    QVERIFY(QFile::exists(path));

    const QString info = Poppler("pdfinfo", {path});
    QVERIFY2(info.contains(
                 QRegularExpression("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)")),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));

    const QString text = Poppler("pdftotext", {path, "-"});
    QVERIFY2(text.contains(withTitle ? "Test Record 7691" : "Log Report"), qPrintable(text));
    for (const QStringList &row : data.Rows())
        for (const QString &cell : row)
            QVERIFY2(text.contains(cell), qPrintable(cell + " missing from:\n" + text));

    // The page's fonts are the report's own faces, embedded.
    const QString fonts = Poppler("pdffonts", {path});
    QVERIFY2(fonts.contains("CMUSansSerif"), qPrintable(fonts));
    QVERIFY2(fonts.contains("TeXGyrePagella"), qPrintable(fonts));
}

void TestLogReportForm::unwritablePdfShowsErrorNamingTheFile()
{
    TLogReportForm form;
    form.SetReport(RecordReport());
    const QString path = dir.filePath("missing folder/report.pdf");
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    answerer.AnswerNextBox(QMessageBox::Ok);
    form.SaveToPDFButtonClicked();
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().title, QString("Error"));
    QVERIFY2(answerer.Boxes().first().text.contains(path),
             qPrintable(answerer.Boxes().first().text));
    QVERIFY(!QFile::exists(path));
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

void TestLogReportForm::cancelledPrintDrawsNothingAndFreesTheMutex()
{
    TLogReportForm form;
    form.SetReport(RecordReport());
    TScriptedDialogAnswerer answerer;
    bool wasPrintDialog = false;
    answerer.AnswerNextDialog([&wasPrintDialog](QDialog &dialog) {
        auto *print = qobject_cast<QPrintDialog *>(&dialog);
        wasPrintDialog = print && !print->isOptionEnabled(QAbstractPrintDialog::PrintToFile);
        return int(QDialog::Rejected);
    });
    form.PrintButtonClicked();
    QCOMPARE(answerer.DialogCount(), 1);
    QVERIFY(wasPrintDialog);
    QVERIFY(answerer.Boxes().isEmpty());
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

void TestLogReportForm::acceptedPrintPaintsThePageNamedAfterTheTitle()
{
    // The print dialog is answered, not shown: its printer is turned to a PDF file here.
    TLogReportForm form;
    form.SetReport(RecordReport());
    const QString path = dir.filePath("printed.pdf");
    TScriptedDialogAnswerer answerer;
    QString documentName;
    answerer.AnswerNextDialog([&](QDialog &dialog) {
        QPrinter *printer = static_cast<QPrintDialog &>(dialog).printer();
        documentName = printer->docName();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return int(QDialog::Accepted);
    });
    form.PrintButtonClicked();
    QCOMPARE(documentName, QString("Test Record 7691"));
    const QString text = Poppler("pdftotext", {path, "-"});
    QVERIFY2(text.contains("Test Record 7691") && text.contains("Ada Lovelace"), qPrintable(text));
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

QTEST_MAIN(TestLogReportForm)
#include "tst_logreportform.moc"
