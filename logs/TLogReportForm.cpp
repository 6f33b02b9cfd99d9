/*
 * Lays out one report for a given page height and draws it on the window, a printer or a PDF.
 * SetReport stores the record and decodes its photos; each painting then calls LayOut for its own
 * device and hands the resulting sheets to DrawPage. The window paints only the sheet selected by
 * the scroll bar, while paged devices get all of them through DrawPages. One mutex covers the
 * content and its painting, and it has to be released before anything that may run window events,
 * such as dialogs or changes to the scroll bar.
 */
#include "logs/TLogReportForm.h"

#include "ui_TLogReportForm.h"

#include "foundation/dialogs.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>

namespace Kestrova {
namespace {

const QString kDefaultTitle = QStringLiteral("Log Report");
const QString kLogoResource = QStringLiteral(":/resources/KestrovaLogoOutlineHiRes_BlueYellow.png");
const QString kTitleFamily = QStringLiteral("TeXGyrePagella");
const QString kTableFamily = QStringLiteral("CMU Sans Serif");
constexpr int kPdfResolution = 220;

// Sized in pixels rather than points, so that the text follows the page height the layout was made
// for and not the resolution of the device.
QFont PixelFont(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

QTextOption CellOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A word wider than its column is broken rather than cut.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// A cell as drawn: each of its lines after a blank.
QString CellText(QString cell)
{
    // The pair is replaced before the single carriage return; the other way round, "\r\n" would
    // turn into two line breaks.
    cell.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // "a\nb" becomes " a\n b": the first blank is put in front here, the others follow each line
    // break.
    return QLatin1Char(' ') + cell.replace(QLatin1Char('\n'), QLatin1String("\n "));
}

// The text laid out in lines of that width, as QPainter::drawText breaks them, each line one
// line spacing below the one before.
void LayOutLines(QTextLayout &layout, double width, double lineSpacing)
{
    layout.setTextOption(CellOption());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0.0, lines * lineSpacing));
        ++lines;
    }
    layout.endLayout();
}

QString LayoutText(QString text)
{
    // QTextLayout does not start a new line at "\n", only at the line separator character.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Counts with the same options and line breaking that DrawPage uses for split rows. The spacing is
// 0 because positions do not matter for a count.
int LineCount(const QString &text, const QFont &font, QPaintDevice *device, double width)
{
    QTextLayout layout(LayoutText(text), font, device);
    LayOutLines(layout, width, 0.0);
    return std::max(1, layout.lineCount());
}

QStringList SystemPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

TLogReportForm::TPrinterNames &PrinterNames()
{
    // One function for the whole program, created at first use and shared by all report windows.
    static TLogReportForm::TPrinterNames names = SystemPrinterNames;
    return names;
}

} // namespace

void TLogReportForm::SetPrinterNames(TPrinterNames names)
{
    // An empty function is replaced by the system's list, so the stored one can be called without
    // a test.
    PrinterNames() = names ? std::move(names) : TPrinterNames(SystemPrinterNames);
}

TLogReportForm::TLogReportForm(QWidget *parent) : QMainWindow(parent), ui(new Ui::TLogReportForm)
{
    ui->setupUi(this);
    // Closing this window does not count towards ending the application when its last window
    // closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->actionPrint, &QAction::triggered, this, &TLogReportForm::PrintButtonClicked);
    connect(ui->actionSaveToPDF, &QAction::triggered, this,
            &TLogReportForm::SaveToPDFButtonClicked);
    logo.load(kLogoResource);
    // A child of the central widget, so its geometry in ShowSheetBar is in that widget's
    // coordinates. It must exist before SetReport is called below.
    sheetBar = new QScrollBar(Qt::Vertical, centralWidget());
    sheetBar->setObjectName(QStringLiteral("sheetBar"));
    sheetBar->setPageStep(1);
    sheetBar->hide();
    connect(sheetBar, &QScrollBar::valueChanged, this, [this] { update(); });

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // With 1000 pixels of available height the window becomes 900 high and int(900 / 1.4142) =
        // 636 wide.
        const int height = int(0.9 * screen->availableGeometry().height());
        resize(int(height / 1.4142), height);
    }
    // An empty report gives the window its default title and a valid sheet range before the first
    // real one arrives.
    SetReport(TLogReportData());
}

TLogReportForm::~TLogReportForm() = default;

bool TLogReportForm::SetReport(const TLogReportData &report)
{
    int sheets = 1;
    {
        // Held only while the content changes and is measured. The scroll bar calls after this
        // block can lead to painting, which takes the same mutex.
        QMutexLocker lock(&mutex);
        content = report;
        if (content.title.isEmpty())
            content.title = kDefaultTitle;
        if (content.subtitle.isEmpty())
            content.subtitle = kDefaultTitle;
        photos.clear();
        for (const TLogImage &image : content.images) {
            QImage photo;
            // A photo that fails to decode is skipped, so positions in photos need not match those
            // in content.images.
            if (photo.loadFromData(image.Data()))
                photos.append(photo);
        }
        sheets = WindowSheetCount();
    }
    // A new report starts at its first sheet, whatever sheet of the previous one was shown.
    sheetBar->setValue(0);
    ShowSheetBar(sheets);
    update();
    return true;
}

void TLogReportForm::ShowAndActivate()
{
    show();
    raise();
    activateWindow();
}

bool TLogReportForm::RenderTo(QPaintDevice *device)
{
    // Locked before the painter is declared, so the painter is destroyed first and no painting
    // outlasts the lock.
    QMutexLocker lock(&mutex);
    QPainter painter;
    if (!device || !painter.begin(device))
        return false;
    // Any paged device gets all sheets, but only one that reports itself as a printer gets the
    // logo unscaled. Other devices, such as an image, get the single sheet the scroll bar points
    // to.
    if (auto *paged = dynamic_cast<QPagedPaintDevice *>(device))
        DrawPages(painter, *paged, device->devType() == QInternal::Printer);
    else
        DrawPage(painter, LayOut(device, painter.window().height()), sheetBar->value(), false);
    return painter.end();
}

void TLogReportForm::PrintButtonClicked()
{
    // Qt's print dialog would offer nothing to print to.
    if (PrinterNames()().isEmpty()) {
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Print"),
                       QStringLiteral("No printer is installed on this computer, so the report "
                                      "cannot be printed.\n\nUse \"Save to PDF\" in the Menu to "
                                      "keep it as a PDF file, or set up a printer in the "
                                      "system's printing (CUPS) and print again."));
        return;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    {
        // Released again before the dialog opens, because the window may have to repaint while the
        // dialog is up.
        QMutexLocker lock(&mutex);
        printer.setDocName(content.title);
    }
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;

    // Taken after the dialog has closed, so what prints is the report held at this moment.
    QMutexLocker lock(&mutex);
    QPainter painter;
    if (painter.begin(&printer))
        DrawPages(painter, printer, true);
}

void TLogReportForm::SaveToPDFButtonClicked()
{
    QString suggested;
    {
        QMutexLocker lock(&mutex);
        suggested = content.subtitle;
    }
    const QString path
        = ChooseSaveFileName(this, tr("Save File"), suggested, tr("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;

    QPrinter printer(QPrinter::HighResolution);
    // At 220 dots per inch an A4 page, 297 mm high, is about 2570 pixels high, and LayOut derives
    // the sizes on the page from that height.
    printer.setResolution(kPdfResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The painter then covers the whole sheet instead of the area inside the printer's margins.
    printer.setFullPage(true);
    printer.setOutputFileName(path);

    // Stays false when painting cannot begin and takes the result of end() otherwise, so both
    // kinds of failure reach the message below.
    bool written = false;
    {
        QMutexLocker lock(&mutex);
        QPainter painter;
        if (painter.begin(&printer)) {
            DrawPages(painter, printer, true);
            written = painter.end();
        }
    }
    // The box runs its own event loop, which repaints the window: the mutex is free by now.
    if (!written)
        ShowMessageBox(
            this, QMessageBox::Warning, QStringLiteral("Error"),
            QStringLiteral("Unable to save file %1").arg(QDir::toNativeSeparators(path)));
}

void TLogReportForm::paintEvent(QPaintEvent *)
{
    QMutexLocker lock(&mutex);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The page starts below the menu bar, in the central area.
    const QRect area = centralWidget() ? centralWidget()->geometry() : rect();
    // Moves the origin to the corner of the central area without scaling, as both rectangles have
    // the same size. If that area starts 25 pixels down, logical y 0 lands at pixel 25, and
    // DrawPage can use page coordinates as it does on paper.
    painter.setViewport(area);
    painter.setWindow(0, 0, area.width(), area.height());
    DrawPage(painter, LayOut(this, area.height()), sheetBar->value(), false);
}

// The layout depends on the window's height, so a resize can change the number of sheets.
void TLogReportForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    int sheets = 1;
    {
        QMutexLocker lock(&mutex);
        sheets = WindowSheetCount();
    }
    ShowSheetBar(sheets);
}

void TLogReportForm::wheelEvent(QWheelEvent *event)
{
    // While there are several sheets the wheel turns pages through the bar, wherever the pointer
    // is over the page.
    if (sheetBar->isVisible())
        QCoreApplication::sendEvent(sheetBar, event);
    else
        QMainWindow::wheelEvent(event);
}

int TLogReportForm::WindowSheetCount()
{
    const QRect area = centralWidget() ? centralWidget()->rect() : rect();
    return LayOut(this, area.height()).sheets.size();
}

void TLogReportForm::ShowSheetBar(int sheets)
{
    const QRect area = centralWidget() ? centralWidget()->rect() : rect();
    const int width = sheetBar->sizeHint().width();
    // QRect::right() is the last pixel inside, hence the + 1: in an area 800 wide starting at 0, a
    // bar of width 16 is placed at 799 + 1 - 16 = 784.
    sheetBar->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
    // One value per sheet: three sheets give 0 to 2. Qt moves a current value beyond the new range
    // to its nearest end.
    sheetBar->setRange(0, sheets - 1);
    sheetBar->setVisible(sheets > 1);
}

// Measures each row in text lines on the target device, because font metrics, and with them the
// line breaks, differ between screen and printer. A row is as tall as its tallest cell: cells of
// 1, 3 and 2 lines make a row of 3.
TLogReportLayout TLogReportForm::LayOut(QPaintDevice *device, double height) const
{
    const TLogReportPage page = ReportPageFor(height);
    const QFont tableFont = PixelFont(kTableFamily, ReportTablePixelSize(page));
    const double lineSpacing = QFontMetricsF(tableFont, device).lineSpacing();
    const QList<int> &widths = content.ColumnWidths();

    QList<int> rowLines;
    rowLines.reserve(content.RowCount());
    for (const QStringList &row : content.Rows()) {
        int lines = 1;
        for (int column = 0; column < row.size() && column < widths.size(); ++column) {
            // A column without width shows nothing, however long its text.
            const double width = ReportColumnWidth(page, widths.at(column));
            if (width >= 1.0)
                lines = std::max(lines,
                                 LineCount(CellText(row.at(column)), tableFont, device, width));
        }
        rowLines.append(lines);
    }

    QList<QSize> photoSizes;
    photoSizes.reserve(photos.size());
    for (const QImage &photo : photos)
        photoSizes.append(photo.size());
    return LayOutLogReport(height, logo.size(), lineSpacing, rowLines, widths, photoSizes);
}

void TLogReportForm::DrawPages(QPainter &painter, QPagedPaintDevice &device, bool printer)
{
    const TLogReportLayout layout = LayOut(&device, painter.window().height());
    for (int sheet = 0; sheet < layout.sheets.size(); ++sheet) {
        // painter.begin() has already opened the first page, so a new one is started only from the
        // second sheet on.
        if (sheet > 0)
            device.newPage();
        DrawPage(painter, layout, sheet, printer);
    }
}

void TLogReportForm::DrawPage(QPainter &painter, const TLogReportLayout &layout, int sheet,
                              bool printer)
{
    const double height = layout.page.height;
    const QFont titleFont = PixelFont(kTitleFamily, ReportTitlePixelSize(layout.page));
    const QFont tableFont = PixelFont(kTableFamily, ReportTablePixelSize(layout.page));
    // The sheet may lie past the end when RenderTo combines the window's scroll position with a
    // layout for another height: position 4 in a layout of 2 sheets draws sheet 1. The layout must
    // hold at least one sheet.
    const TLogReportSheet &page = layout.sheets.at(std::clamp(sheet, 0, layout.sheets.size() - 1));

    if (!logo.isNull()) {
        if (printer) {
            painter.drawImage(layout.logo, logo);
        } else {
            // Scaled smoothly to fit a box of the content width and 6 % of the page height, for
            // instance 54 pixels on a page 900 high, before being drawn into the logo's rectangle.
            const QSize box(int(layout.page.contentWidth), int(0.06 * height));
            painter.drawImage(layout.logo,
                              logo.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }

    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(layout.title, Qt::AlignHCenter | Qt::AlignTop, content.title);

    painter.setFont(tableFont);
    const QTextOption option = CellOption();
    const double lineSpacing = layout.lineSpacing;
    for (const TLogReportRowPiece &piece : page.rows) {
        const QStringList &row = content.Rows().at(piece.row);
        for (int column = 0; column < page.columns.size(); ++column) {
            const QRectF box = page.columns.at(column);
            const QString text = CellText(row.value(column));
            // The whole row is on this sheet, so drawText can break and draw the cell itself.
            if (piece.lineCount == piece.rowLines) {
                painter.drawText(
                    QRectF(box.x(), piece.top, box.width(), piece.rowLines * lineSpacing), text,
                    option);
                continue;
            }
            // A row taller than a page: only the lines this page holds, moved up by those an
            // earlier page holds. A clip would still leave the others in a PDF's text.
            if (box.width() < 1.0)
                continue;
            QTextLayout lines(LayoutText(text), painter.font(), painter.device());
            LayOutLines(lines, box.width(), lineSpacing);
            const QPointF origin(box.x(), piece.top - piece.firstLine * lineSpacing);
            // A cell with less text than the tallest one in its row may run out of lines before
            // the piece ends.
            const int end = std::min(piece.firstLine + piece.lineCount, lines.lineCount());
            for (int line = piece.firstLine; line < end; ++line)
                lines.lineAt(line).draw(&painter, origin);
        }
    }

    // Rectangle i takes photo i, in the order in which LayOut passed the photo sizes.
    for (int i = 0; i < page.photos.size(); ++i)
        painter.drawImage(page.photos.at(i), photos.at(i));
}

} // namespace Kestrova
