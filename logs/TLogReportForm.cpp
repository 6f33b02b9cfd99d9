#include "logs/TLogReportForm.h"

#include "ui_TLogReportForm.h"

#include "foundation/dialogs.h"
#include "logs/logreportlayout.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextOption>

namespace Kestrova {
namespace {

const QString kDefaultTitle = QStringLiteral("Log Report");
const QString kLogoResource = QStringLiteral(":/resources/KestrovaLogoOutlineHiRes_BlueYellow.png");
const QString kTitleFamily = QStringLiteral("TeXGyrePagella");
const QString kTableFamily = QStringLiteral("CMU Sans Serif");
constexpr int kPdfResolution = 220;

QFont PixelFont(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TLogReportForm::TLogReportForm(QWidget *parent) : QMainWindow(parent), ui(new Ui::TLogReportForm)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->actionPrint, &QAction::triggered, this, &TLogReportForm::PrintButtonClicked);
    connect(ui->actionSaveToPDF, &QAction::triggered, this,
            &TLogReportForm::SaveToPDFButtonClicked);
    logo.load(kLogoResource);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const int height = int(0.9 * screen->availableGeometry().height());
        resize(int(height / 1.4142), height);
    }
    SetReport(TLogReportData());
}

TLogReportForm::~TLogReportForm() = default;

bool TLogReportForm::SetReport(const TLogReportData &report)
{
    {
        QMutexLocker lock(&mutex);
        content = report;
        if (content.title.isEmpty())
            content.title = kDefaultTitle;
        if (content.subtitle.isEmpty())
            content.subtitle = kDefaultTitle;
        photos.clear();
        for (const TLogImage &image : content.images) {
            QImage photo;
            if (photo.loadFromData(image.Data()))
                photos.append(photo);
        }
    }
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
    QMutexLocker lock(&mutex);
    QPainter painter;
    if (!device || !painter.begin(device))
        return false;
    DrawPage(painter, device->devType() == QInternal::Printer);
    return painter.end();
}

void TLogReportForm::PrintButtonClicked()
{
    QPrinter printer(QPrinter::ScreenResolution);
    {
        QMutexLocker lock(&mutex);
        printer.setDocName(content.title);
    }
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;

    QMutexLocker lock(&mutex);
    QPainter painter;
    if (painter.begin(&printer))
        DrawPage(painter, true);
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
    printer.setResolution(kPdfResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    printer.setOutputFileName(path);

    bool written = false;
    {
        QMutexLocker lock(&mutex);
        QPainter painter;
        if (painter.begin(&printer)) {
            DrawPage(painter, true);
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
    painter.setViewport(area);
    painter.setWindow(0, 0, area.width(), area.height());
    DrawPage(painter, false);
}

void TLogReportForm::DrawPage(QPainter &painter, bool printer)
{
    const double height = painter.window().height();
    const TLogReportPage page = ReportPageFor(height);
    const QFont titleFont = PixelFont(kTitleFamily, ReportTitlePixelSize(page));
    const QFont tableFont = PixelFont(kTableFamily, ReportTablePixelSize(page));
    const double lineSpacing = QFontMetricsF(tableFont, painter.device()).lineSpacing();

    QList<QSize> photoSizes;
    photoSizes.reserve(photos.size());
    for (const QImage &photo : photos)
        photoSizes.append(photo.size());
    const TLogReportLayout layout = LayOutLogReport(
        height, logo.size(), lineSpacing, content.RowCount(), content.ColumnWidths(), photoSizes);

    if (!logo.isNull()) {
        if (printer) {
            painter.drawImage(layout.logo, logo);
        } else {
            const QSize box(int(page.contentWidth), int(0.06 * height));
            painter.drawImage(layout.logo,
                              logo.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }

    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(layout.title, Qt::AlignHCenter | Qt::AlignTop, content.title);

    painter.setFont(tableFont);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(content.ColumnCount() == 1 ? QTextOption::WordWrap : QTextOption::NoWrap);
    for (int column = 0; column < layout.columns.size(); ++column) {
        QString text;
        for (const QStringList &row : content.Rows())
            text += QLatin1Char(' ') + row.value(column) + QLatin1Char('\n');
        painter.drawText(layout.columns.at(column), text, option);
    }

    for (int i = 0; i < layout.photos.size(); ++i)
        painter.drawImage(layout.photos.at(i), photos.at(i));
}

} // namespace Kestrova
