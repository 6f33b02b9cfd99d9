/*
 * Checks the log report from its page geometry up to the printed sheet. The layout tests call
 * LayOutReportPhotos and LayOutLogReport directly and compare the rectangles with hand-worked
 * numbers. The form tests hand a record to TLogReportForm, trigger its menu handlers while a
 * TScriptedDialogAnswerer answers the dialogs, and read the resulting PDF back with the poppler
 * command line tools, which must be installed. The answers have to be queued before the handler is
 * called. Fonts, the print server setting and the temporary folder are prepared once in
 * initTestCase and shared by the tests, while cleanup resets the printer list after each one.
 */
#include "foundation/sharedfunctions.h"
#include "logs/TLogReportForm.h"
#include "logs/logreportlayout.h"
#include "resources/resources.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QAction>
#include <QBuffer>
#include <QFontDatabase>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;

// The data-driven tests below pass these lists through QFETCH, which needs them known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QRectF>)
Q_DECLARE_METATYPE(QList<QStringList>)
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Encodes a plain picture in memory, so the tests need no image files. The buffer writes straight
// into bytes.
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
    // A failure is answered as text in place of the output. The callers search the answer for what
    // they expect, so their check fails and, where it prints the answer, shows the tool's own
    // error.
    if (!process.waitForFinished(KestrovaTest::Patient(7500)) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(tool, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A word of a PDF as pdftotext places it: its page (from 1) and its box in points.
struct TPdfWord
{
    int page = 0;
    QString text;
    QRectF box;
};

// Every word of the PDF, in reading order, and each page's size.
QList<TPdfWord> PdfWords(const QString &path, QSizeF *pageSize)
{
    const QString html = Poppler("pdftotext", {"-bbox", path, "-"});
    // One pattern matches either tag, so pages and words come in document order: groups 1 and 2
    // are filled for a page, 3 to 7 for a word.
    static const QRegularExpression item(
        "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.]+)\" "
        "yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    QList<TPdfWord> words;
    int page = 0;
    for (auto match = item.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        // A page tag comes before its words, so the running count is the page of each word that
        // follows. With several pages, pageSize ends up with the size of the last one.
        if (!m.captured(1).isEmpty()) {
            ++page;
            *pageSize = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        const QPointF topLeft(m.captured(3).toDouble(), m.captured(4).toDouble());
        const QPointF bottomRight(m.captured(5).toDouble(), m.captured(6).toDouble());
        QString text = m.captured(7);
        // The ampersand is decoded last. Done first, a literal "&lt;" in the report, written as
        // "&amp;lt;", would be decoded twice and end as "<".
        text.replace("&lt;", "<")
            .replace("&gt;", ">")
            .replace("&quot;", "\"")
            .replace("&amp;", "&");
        // Ligatures back to their letters.
        words.append(
            {page, text.normalized(QString::NormalizationForm_KC), QRectF(topLeft, bottomRight)});
    }
    return words;
}

// The first word of that text, or the one nearest to the height of the given word on its page
// that starts that text (a word broken across lines).
const TPdfWord *FindWord(const QList<TPdfWord> &words, const QString &text,
                         const TPdfWord *beside = nullptr)
{
    // The answer points into the caller's list and holds only as long as that list is unchanged;
    // it is null when nothing matches.
    const TPdfWord *found = nullptr;
    for (const TPdfWord &word : words) {
        // With a neighbour given, a word counts if the text starts with it, so the first piece of
        // a broken word is found. Empty words are skipped because every text starts with an empty
        // one.
        if (beside ? word.page != beside->page || word.text.isEmpty() || !text.startsWith(word.text)
                   : word.text != text)
            continue;
        if (!beside)
            return &word;
        // Only a strictly smaller distance replaces the candidate, so of two equally near words
        // the earlier one stays.
        if (!found
            || qAbs(word.box.top() - beside->box.top())
                   < qAbs(found->box.top() - beside->box.top()))
            found = &word;
    }
    return found;
}

// The tolerance is absolute, which suits page coordinates of up to some thousands; it only absorbs
// rounding in the arithmetic.
bool Near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

bool Near(const QRectF &a, const QRectF &b)
{
    return Near(a.x(), b.x()) && Near(a.y(), b.y()) && Near(a.width(), b.width())
           && Near(a.height(), b.height());
}

// The sample record most form tests start from: four short rows that fit one page without
// wrapping, and no photos. Tests that need photos or other rows change their own copy.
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

// QtTest runs the private slots in the order declared here. A slot ending in _data is not a test
// itself but fills the table of cases for its namesake.
class TestLogReportForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void photosAreLaidOutByCountAndWidth_data();
    void photosAreLaidOutByCountAndWidth();
    void pagePartsFollowEachOther();
    void tableGoesOnToFurtherSheets_data();
    void tableGoesOnToFurtherSheets();

    void formIsBuiltWithItsMenu();
    void emptyTitleAndSubtitleBecomeLogReport();
    void undecodablePhotosAreLeftOut();
    void longTablesWrapAndGoOnToFurtherPages_data();
    void longTablesWrapAndGoOnToFurtherPages();
    void fittingTableIsDrawnAsOneTextPerColumn();
    void pdfIsA4WithEveryRowWhateverTheWindowSize_data();
    void pdfIsA4WithEveryRowWhateverTheWindowSize();
    void unwritablePdfShowsErrorNamingTheFile();
    void printWithoutAPrinterSaysSoAndPointsToPdf();
    void cancelledPrintDrawsNothingAndFreesTheMutex();
    void acceptedPrintPaintsThePageNamedAfterTheTitle();
    void cleanup();

private:
    // Holds the PDFs of all tests and is removed together with the test object. File names must
    // therefore differ between tests; the data-driven ones put the case's tag into the name.
    QTemporaryDir dir;
};

void TestLogReportForm::initTestCase()
{
    // Comes before the fonts are added, since their ":/" paths lead into Qt's resource system.
    // Without the fonts, text would be measured and drawn in substitute faces, and the checks of
    // page counts and font names would not hold.
    InitResources();
    for (const char *font : {":/resources/cmunss.ttf", ":/resources/texgyrepagella-regular.otf"})
        QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(font)) >= 0);
    QVERIFY(dir.isValid());
    // The system's printing is asked on a socket where no print server listens: none of the
    // machine's own printers shows here.
    qputenv("CUPS_SERVER", QFile::encodeName(dir.filePath("no-print-server.sock")));
}

// Runs after every test and every data row, also after a failed one. The printer list is set on
// the class, not on a form, so a list set by one test would otherwise reach the next.
void TestLogReportForm::cleanup()
{
    TLogReportForm::SetPrinterNames(nullptr);
}

void TestLogReportForm::photosAreLaidOutByCountAndWidth_data()
{
    // Area 1000 x 800: the gap is 40.
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<QRectF>>("expected");
    // A photo at least 640 wide that stands alone gets the full width: 1000 * 480 / 640 = 750,
    // which fits the height.
    QTest::newRow("one photo 640 wide: full width")
        << QList<QSize>{{640, 480}} << QList<QRectF>{{0, 0, 1000, 750}};
    // One pixel less and the photo gets a cell of half the width, (1000 - 40) / 2 = 480, at the
    // left edge.
    QTest::newRow("one photo 639 wide: half-width cell")
        << QList<QSize>{{639, 480}} << QList<QRectF>{{0, 0, 480, 480.0 * 480.0 / 639.0}};
    // Two rows share the height, (800 - 40) / 2 = 380 each. At 4:3 a photo is then 506.67 wide and
    // stands centred, and the second row starts at 380 + 40 = 420.
    QTest::newRow("two wide photos: one column, two rows")
        << QList<QSize>{{800, 600}, {1600, 1200}}
        << QList<QRectF>{{(1000 - 380 * 4.0 / 3.0) / 2, 0, 380 * 4.0 / 3.0, 380},
                         {(1000 - 380 * 4.0 / 3.0) / 2, 420, 380 * 4.0 / 3.0, 380}};
    // One photo under 640 is enough to put both side by side. The second column starts at 480 + 40
    // = 520, and photos of different height share their top edge.
    QTest::newRow("one narrow photo of two: two columns")
        << QList<QSize>{{800, 600}, {600, 600}}
        << QList<QRectF>{{0, 0, 480, 360}, {520, 0, 480, 480}};
    // The second row follows the photos above it, not the height of their cell: 360 + 40 = 400,
    // where a full cell of 380 would give 420.
    QTest::newRow("three photos: two columns, two rows")
        << QList<QSize>{{800, 600}, {800, 600}, {800, 600}}
        << QList<QRectF>{{0, 0, 480, 360}, {520, 0, 480, 360}, {0, 400, 480, 360}};
    // The height limits this one. The gap comes off even for a single row, 800 - 40 = 760, so the
    // width is 380 and the left edge (1000 - 380) / 2 = 310.
    QTest::newRow("tall photo: centred in its cell")
        << QList<QSize>{{700, 1400}} << QList<QRectF>{{310, 0, 380, 760}};
}

void TestLogReportForm::photosAreLaidOutByCountAndWidth()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QRectF>, expected);
    const QList<QRectF> placed = LayOutReportPhotos(QRectF(0, 0, 1000, 800), sizes);
    // Compared before the loop, which indexes both lists by the same number.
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
    // The arguments after the height are the logo's size, the line spacing, the number of lines in
    // each row, the column widths in percent and the photo sizes. Four rows of one line at spacing
    // 20 make a table 80 high.
    const TLogReportLayout layout
        = LayOutLogReport(H, QSize(2000, 400), 20.0, {1, 1, 1, 1}, widths, {QSize(640, 480)});
    QVERIFY(Near(layout.page.width, 1000.0));
    QVERIFY(Near(layout.page.margin, 100.0));
    QVERIFY(Near(layout.page.contentWidth, 800.0));
    // Font sizes are cut to whole pixels, not rounded: 40.98 becomes 40 and 24.59 becomes 24.
    QCOMPARE(ReportTitlePixelSize(layout.page), 40); // 1000 / 488 * 20 = 40.98
    QCOMPARE(ReportTablePixelSize(layout.page), 24); // 24.59

    // The logo is limited by the box height 0.06 H = 84.852 and centred across.
    QVERIFY(Near(layout.logo.height(), 0.06 * H));
    QVERIFY(Near(layout.logo.width(), 5 * 0.06 * H));
    QVERIFY(Near(layout.logo.x(), 100 + (800 - 5 * 0.06 * H) / 2));
    QVERIFY(Near(layout.logo.y(), 0.03 * H));

    // The title starts at 0.11 H, the sum of the space above the logo, the logo's box and the gap
    // below it. The table follows 0.07 H further down, so at 0.18 H = 254.556.
    const double titleTop = 0.03 * H + 0.06 * H + 0.02 * H;
    // The title box is in whole pixels, so its top 155.562 and height 70.71 are cut to 155 and 70.
    QCOMPARE(layout.title, QRect(100, int(titleTop), 800, int(0.05 * H)));
    QVERIFY(Near(layout.tableTop, titleTop + 0.07 * H));
    QCOMPARE(layout.sheets.size(), 1);
    const TLogReportSheet &sheet = layout.sheets.first();
    QVERIFY(Near(sheet.tableHeight, 80.0));
    QCOMPARE(sheet.columns.size(), 2);
    // The columns divide the content width of 800: 35 % is 280 and 65 % is 520, so the second
    // begins at 100 + 280 = 380.
    QVERIFY(Near(sheet.columns.at(0), QRectF(100, layout.tableTop, 280, 80)));
    QVERIFY(Near(sheet.columns.at(1), QRectF(380, layout.tableTop, 520, 80)));
    QCOMPARE(sheet.rows.size(), 4);
    QVERIFY(Near(sheet.rows.at(3).top, layout.tableTop + 60));
    QVERIFY(Near(sheet.photoArea.top(), layout.tableTop + 80 + 0.04 * H));
    QVERIFY(Near(sheet.photoArea.bottom(), H - 100));
    QCOMPARE(sheet.photos.size(), 1);
    // The photo area reaches from about 391 to 1314, so a lone photo 640 wide gets the full 800
    // and its height of 600 still fits.
    QVERIFY(Near(sheet.photos.first().width(), 800));

    // Without rows there is no table and the photos start 0.04 H below its top.
    const TLogReportLayout bare = LayOutLogReport(H, QSize(), 20.0, {}, widths, {QSize(640, 480)});
    QCOMPARE(bare.sheets.size(), 1);
    QVERIFY(bare.sheets.first().columns.isEmpty());
    QCOMPARE(bare.sheets.first().tableHeight, 0.0);
    QVERIFY(Near(bare.sheets.first().photos.first().top(), bare.tableTop + 0.04 * H));
    // A logo without size takes its whole box.
    QVERIFY(Near(bare.logo.height(), 0.06 * H));
}

void TestLogReportForm::tableGoesOnToFurtherSheets_data()
{
    // H = 1414.2 with a logo that takes its box and a line spacing of 20: the table starts at
    // 0.18 H and holds 52 lines above the bottom margin.
    QTest::addColumn<QList<int>>("rowLines");
    QTest::addColumn<int>("photos");
    // Per sheet: its first and last row piece (row.firstLine+lines) and its photos.
    QTest::addColumn<QStringList>("sheets");
    // The space from 0.18 H = 254.556 down to H - 100 = 1314.2 is 1059.644 high. At 20 a line that
    // holds 52 whole lines, with the rest left blank.
    QTest::newRow("52 rows fill one sheet")
        << QVector<int>(52, 1).toList() << 0 << QStringList{"0.0+1 51.0+1 0"};
    QTest::newRow("the 53rd row starts a second")
        << QVector<int>(53, 1).toList() << 0 << QStringList{"0.0+1 51.0+1 0", "52.0+1 52.0+1 0"};
    // After 50 lines only two are free, so the row of three goes to the next sheet undivided, and
    // the row after it follows there.
    QTest::newRow("a row that does not fit moves whole")
        << (QVector<int>(50, 1).toList() << 3 << 1) << 0
        << QStringList{"0.0+1 49.0+1 0", "50.0+3 51.0+1 0"};
    // A row that no sheet could hold starts where it stands and fills each sheet: 51 lines beside
    // row 0, then 52, then the last 17, which makes 120. The next row goes on directly below the
    // remainder.
    QTest::newRow("a row taller than a sheet is split")
        << QList<int>{1, 120, 1} << 0
        << QStringList{"0.0+1 1.0+51 0", "1.51+52 1.51+52 0", "1.103+17 2.0+1 0"};
    QTest::newRow("photos with room stay below the table")
        << QVector<int>(10, 1).toList() << 2 << QStringList{"0.0+1 9.0+1 2"};
    // 40 rows end at 1054.556, and with the gap of 0.04 H the photos would have about 203 left,
    // under the 353.55 of a quarter page. They get a sheet of their own, whose summary is just the
    // photo count.
    QTest::newRow("photos left less than a quarter page go on")
        << QVector<int>(40, 1).toList() << 2 << QStringList{"0.0+1 39.0+1 0", "2"};
}

void TestLogReportForm::tableGoesOnToFurtherSheets()
{
    QFETCH(QList<int>, rowLines);
    QFETCH(int, photos);
    QFETCH(QStringList, sheets);
    const double H = 1414.2;
    const TLogReportLayout layout = LayOutLogReport(
        H, QSize(), 20.0, rowLines, {35, 65}, QVector<QSize>(photos, QSize(800, 600)).toList());
    QStringList summary;
    // The next row and line expected. They are kept across the sheets, so a gap, a repeat or a
    // wrong order at a page break shows up: for the row of 120 lines, line runs 0, 51, 103 and
    // then back to 0.
    int row = 0;
    int line = 0;
    for (const TLogReportSheet &sheet : layout.sheets) {
        QStringList pieces;
        for (const TLogReportRowPiece &piece : sheet.rows)
            pieces << QStringLiteral("%1.%2+%3")
                          .arg(piece.row)
                          .arg(piece.firstLine)
                          .arg(piece.lineCount);
        summary << QStringLiteral("%1 %2")
                       .arg(pieces.isEmpty() ? QString() : pieces.first() + " " + pieces.last())
                       .arg(sheet.photos.size())
                       .trimmed();
        // The pieces follow each other down from the table's top, every line of every row once.
        double top = layout.tableTop;
        for (const TLogReportRowPiece &piece : sheet.rows) {
            QVERIFY(Near(piece.top, top));
            QCOMPARE(piece.row, row);
            QCOMPARE(piece.firstLine, line);
            line += piece.lineCount;
            if (line == rowLines.at(row)) {
                ++row;
                line = 0;
            }
            top += piece.lineCount * 20.0;
        }
        QVERIFY(Near(sheet.tableHeight, top - layout.tableTop));
        QVERIFY(top <= H - layout.page.margin);
        // A sheet with photos alone has no column rectangles, while a sheet with rows has one for
        // each of the two widths.
        QCOMPARE(sheet.columns.size(), sheet.rows.isEmpty() ? 0 : 2);
        if (!sheet.photos.isEmpty())
            QVERIFY(Near(sheet.photoArea.top(), top + 0.04 * H));
    }
    // The loop only checks the pieces that are there; this shows that none are lacking at the end.
    QCOMPARE(row, rowLines.size());
    QCOMPARE(summary, sheets);
}

void TestLogReportForm::formIsBuiltWithItsMenu()
{
    TLogReportForm form;
    QCOMPARE(form.objectName(), QString("logReportForm"));
    QCOMPARE(form.windowTitle(), QString("Log Report"));
    // Closing the report must not count as closing the application's last window.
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
    // Runs any deletion the close may have posted. Without this a pending deleteLater would go
    // unnoticed and the check below would pass too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive);
}

void TestLogReportForm::emptyTitleAndSubtitleBecomeLogReport()
{
    TLogReportForm form;
    // The fallback title is there before any report is set.
    QCOMPARE(form.content.title, QString("Log Report"));

    TScriptedDialogAnswerer answerer;
    // An empty file name is what Qt's file dialog returns when it is cancelled, so the request can
    // be examined without a file being written or a message shown.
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
    // The middle image has a picture's name but no picture data. It is left out without making
    // SetReport fail, and the two different sizes show that the others keep their order.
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

void TestLogReportForm::longTablesWrapAndGoOnToFurtherPages_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("pages");

    const QList<QStringList> header{
        {"Date:", "Thu March 7, 2019"}, {"Time:", "08:00:00"}, {"Serial No:", "12345678"}};
    QTest::newRow("ordinary record") << RecordReport().Rows() << 1;

    // As the log tab lists an error record: one row per flag, all 64 set.
    QList<QStringList> flags = header;
    flags << QStringList{"Record Type:", "Error Flags"} << QStringList{"", ""};
    // The 16 hex digits stand for 64 bits, all set. The flag rows have an empty label, so the
    // label checks of the test pass over them.
    for (const QString &name : ErrorFlagNamesFromHex("FFFFFFFFFFFFFFFF"))
        flags << QStringList{"", name};
    QTest::newRow("all 64 error flags") << flags << 3;

    QList<QStringList> named = header;
    named << QStringList{"Name:", "Alexandrina Maximiliana Bartholomea Konstantina "
                                  "Featherstonehaughe Wolfeschlegel Montgomery Smythe"}
          << QStringList{"Unbroken:", QString("Wolfeschlegelsteinhausenbergerdorff").repeated(2)}
          << QStringList{"After:", "unmoved"};
    QTest::newRow("98-character name and a word wider than its column") << named << 1;

    QList<QStringList> broken = header;
    // Both kinds of line break are in one cell. The test later checks that the row below starts
    // under the third line, not under the first.
    broken << QStringList{"Notes:", "first\nsecond\r\nthird"} << QStringList{"After:", "unmoved"};
    QTest::newRow("line breaks in a cell") << broken << 1;

    // Taller than a page by itself: it goes on over the next ones.
    QStringList lines;
    // The numbers are padded to three digits so that no entry is part of another; a plain L1 would
    // also be found inside L10 and hide a missing line.
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
    QList<QStringList> tall = header;
    tall << QStringList{"Log:", lines.join('\n')} << QStringList{"After:", "unmoved"};
    QTest::newRow("a cell taller than a page") << tall << 4;
}

void TestLogReportForm::longTablesWrapAndGoOnToFurtherPages()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, pages);
    TLogReportData data = RecordReport();
    data.SetRows(rows);
    TLogReportForm form;
    form.SetReport(data);
    form.show();
    // The scroll bar counts as visible only while its window is shown, so the check below needs
    // the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form, KestrovaTest::Patient(5000)));
    // The window offers its further pages under a scroll bar.
    auto *bar = form.findChild<QScrollBar *>("sheetBar");
    QVERIFY(bar);
    QCOMPARE(bar->isVisible(), pages > 1);

    const QString path = dir.filePath(QStringLiteral("long %1.pdf").arg(QTest::currentDataTag()));
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    form.SaveToPDFButtonClicked();
    QVERIFY(answerer.Boxes().isEmpty());
    const QString info = Poppler("pdfinfo", {path});
    // The line end in the pattern keeps an expected 1 from matching a count of 10 or more.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))),
             qPrintable(info));

    QSizeF page;
    const QList<TPdfWord> words = PdfWords(path, &page);
    QVERIFY(!words.isEmpty());
    // Every word within the content width and above the bottom margin of its page.
    const double margin = 0.1 * page.width();
    // One point of tolerance on each side allows for glyph boxes that reach slightly beyond the
    // text's own position.
    for (const TPdfWord &word : words)
        QVERIFY2(word.box.left() >= margin - 1 && word.box.right() <= page.width() - margin + 1
                     && word.box.bottom() <= page.height() - margin + 1,
                 qPrintable(QStringLiteral("%1 on page %2 at %3,%4 to %5,%6")
                                .arg(word.text)
                                .arg(word.page)
                                .arg(word.box.left())
                                .arg(word.box.top())
                                .arg(word.box.right())
                                .arg(word.box.bottom())));

    // Every word of every cell, a word broken across lines read whole.
    QString read;
    for (const TPdfWord &word : words)
        read += word.text;
    for (const QStringList &row : rows)
        for (const QString &cell : row)
            for (const QString &word : cell.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                QVERIFY2(FindWord(words, word) || read.contains(word),
                         qPrintable(word + " missing"));

    // Each label beside the first line of its value, and after the cells above it.
    double labelLeft = page.width();
    // The labels are recognised by position: the leftmost word of the document sets the column's
    // edge, and words within one point of it count as labels.
    for (const TPdfWord &word : words)
        labelLeft = std::min(labelLeft, word.box.left());
    QList<TPdfWord> labels;
    for (const TPdfWord &word : words)
        if (word.box.left() < labelLeft + 1)
            labels << word;
    const TPdfWord *above = nullptr;
    for (const QStringList &row : rows) {
        const TPdfWord *label = FindWord(labels, row.at(0).split(' ').first());
        // Rows without a label cannot be placed this way. Their words have already been looked for
        // above.
        if (row.at(0).isEmpty() || !label)
            continue;
        // Searching beside the label picks the piece of the value at the label's own height, even
        // when the word is broken over lines or the same text occurs elsewhere.
        const TPdfWord *value
            = FindWord(words, row.at(1).split(QRegularExpression("\\s")).first(), label);
        QVERIFY2(value && value->page == label->page
                     && qAbs(value->box.top() - label->box.top()) < 1,
                 qPrintable(row.join('|')));
        // Heights can only be compared within one page, since they start again at the top of the
        // next.
        if (above && above->page == label->page)
            QVERIFY2(label->box.top() > above->box.top(), qPrintable(row.join('|')));
        above = label;
    }
    if (const TPdfWord *third = FindWord(words, "third"))
        QVERIFY(FindWord(words, "unmoved")->box.top() > third->box.top());
}

void TestLogReportForm::fittingTableIsDrawnAsOneTextPerColumn()
{
    // The page drawn the form's way against its table drawn column by column, each as one text
    // with a line per row, over the same page without rows.
    TLogReportData data = RecordReport();
    TLogReportForm form;
    form.SetReport(data);
    // QImage leaves its pixels uninitialised, so both pictures are filled with white before
    // drawing. They also need the same size and format, because QCOMPARE takes both into account
    // along with the pixels.
    QImage drawn(600, 849, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QVERIFY(form.RenderTo(&drawn));

    // Keeps title, subtitle and column widths, so this picture has everything except the table.
    TLogReportData bare = data;
    bare.SetRows({});
    form.SetReport(bare);
    QImage expected(drawn.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QVERIFY(form.RenderTo(&expected));
    QPainter painter(&expected);
    const TLogReportPage page = ReportPageFor(expected.height());
    QFont font("CMU Sans Serif");
    font.setPixelSize(ReportTablePixelSize(page));
    painter.setFont(font);
    // Measured for the image itself, as line spacing depends on the resolution of the device drawn
    // on.
    const double lineSpacing = QFontMetricsF(font, &expected).lineSpacing();
    // The table's top depends only on the page height and the logo, so rows, widths and photos can
    // be left empty here.
    const double top
        = LayOutLogReport(expected.height(), form.logo.size(), lineSpacing, {}, {}, {}).tableTop;
    const double tableHeight = lineSpacing * data.RowCount();
    double left = page.margin;
    for (int column = 0; column < data.ColumnCount(); ++column) {
        QString text;
        // Every cell is drawn with a leading space as its left padding, and the line break moves
        // each row down by one line spacing.
        for (const QString &cell : data.GetColumn(column))
            text += " " + cell + "\n";
        const double width = page.contentWidth * data.GetColumnWidth(column) / 100.0;
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(left, top, width, tableHeight), text, option);
        left += width;
    }
    // Painting is finished before the image is compared.
    painter.end();
    QCOMPARE(drawn, expected);
}

void TestLogReportForm::pdfIsA4WithEveryRowWhateverTheWindowSize_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("withTitle");
    // The small window is the form's minimum size. Neither size may influence the PDF, which must
    // come out as a single A4 page in both cases.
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
    // The photo has to find room below the four rows, since the PDF is expected to have one page
    // only.
    data.images << TLogImage("IM000001.JPG", Jpeg(QSize(800, 600), Qt::darkCyan));

    TLogReportForm form;
    form.resize(windowSize);
    form.SetReport(data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, KestrovaTest::Patient(5000)));

    const QString path = dir.filePath(QStringLiteral("report %1.pdf").arg(QTest::currentDataTag()));
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    form.SaveToPDFButtonClicked();
    QVERIFY(answerer.Boxes().isEmpty());
    QVERIFY(QFile::exists(path));

    const QString info = Poppler("pdfinfo", {path});
    // A4 is 595.28 x 841.89 points, so the height may be reported as 841 or 842 with or without
    // decimals.
    QVERIFY2(info.contains(
                 QRegularExpression("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)")),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));

    const QString text = Poppler("pdftotext", {path, "-"});
    QVERIFY2(text.contains(withTitle ? "Test Record 7691" : "Log Report"), qPrintable(text));
    // The cells are short enough to stay on one line, so each can be found whole in the extracted
    // text.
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
    // The folder is never created, so the file cannot be opened for writing.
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
    // Shows that the failed save has released the mutex. It is unlocked again at once, because a
    // QMutex must not be destroyed while locked.
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

void TestLogReportForm::printWithoutAPrinterSaysSoAndPointsToPdf()
{
    TLogReportForm form;
    form.SetReport(RecordReport());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    // No printer list is set here, so the system is asked, and initTestCase has pointed it at a
    // socket nobody answers. The message has to come in place of the print dialog, not after it.
    form.PrintButtonClicked();
    QCOMPARE(answerer.DialogCount(), 0);
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().title, QString("Print"));
    QCOMPARE(answerer.Boxes().first().text,
             QString("No printer is installed on this computer, so the report cannot be "
                     "printed.\n\nUse \"Save to PDF\" in the Menu to keep it as a PDF file, or "
                     "set up a printer in the system's printing (CUPS) and print again."));
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

void TestLogReportForm::cancelledPrintDrawsNothingAndFreesTheMutex()
{
    // One name in the list is enough to get past the message about a missing printer and reach the
    // print dialog.
    TLogReportForm::SetPrinterNames([] { return QStringList{"Office"}; });
    TLogReportForm form;
    form.SetReport(RecordReport());
    TScriptedDialogAnswerer answerer;
    bool wasPrintDialog = false;
    answerer.AnswerNextDialog([&wasPrintDialog](QDialog &dialog) {
        auto *print = qobject_cast<QPrintDialog *>(&dialog);
        // Both must hold: it is the print dialog, and it does not offer printing to a file, for
        // which the menu has its own entry.
        wasPrintDialog = print && !print->isOptionEnabled(QAbstractPrintDialog::PrintToFile);
        return int(QDialog::Rejected);
    });
    form.PrintButtonClicked();
    QCOMPARE(answerer.DialogCount(), 1);
    QVERIFY(wasPrintDialog);
    QVERIFY(answerer.Boxes().isEmpty());
    // Cancelling is a separate way out of the handler and has to release the mutex as well.
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

void TestLogReportForm::acceptedPrintPaintsThePageNamedAfterTheTitle()
{
    // The print dialog is answered, not shown: its printer is turned to a PDF file here.
    TLogReportForm::SetPrinterNames([] { return QStringList{"Office"}; });
    TLogReportForm form;
    form.SetReport(RecordReport());
    const QString path = dir.filePath("printed.pdf");
    TScriptedDialogAnswerer answerer;
    QString documentName;
    // Runs in place of showing the dialog. The document name is read here, so it must be set
    // before the dialog opens, and the form then paints on this same printer, so the output can
    // still be redirected at this point.
    answerer.AnswerNextDialog([&](QDialog &dialog) {
        QPrinter *printer = static_cast<QPrintDialog &>(dialog).printer();
        documentName = printer->docName();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return int(QDialog::Accepted);
    });
    form.PrintButtonClicked();
    QCOMPARE(documentName, QString("Test Record 7691"));
    // The printed page goes through the same text extraction as the saved PDFs; title and last row
    // show that the whole record was painted.
    const QString text = Poppler("pdftotext", {path, "-"});
    QVERIFY2(text.contains("Test Record 7691") && text.contains("Ada Lovelace"), qPrintable(text));
    QVERIFY(form.mutex.tryLock());
    form.mutex.unlock();
}

// The form is a widget, so unlike the test of the plain record this one needs a full QApplication.
// The moc file is included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestLogReportForm)
#include "tst_logreportform.moc"
