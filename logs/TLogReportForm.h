#pragma once

#include "logs/TLogReportData.h"
#include "logs/logreportlayout.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QScrollBar;

class TestLogReportForm;

namespace Ui {
class TLogReportForm;
}

namespace Kestrova {

// A report (logo, title, a table of text columns, photos) shown in its own window, printed or
// saved as PDF, all drawn by the same page routine. Cells wrap within their columns; a table
// longer than a page goes on to further pages, which the window shows one at a time under a
// scroll bar. The owner makes it once and hands it a new record for every report; closing the
// window only hides it.
class TLogReportForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TLogReportForm(QWidget *parent = nullptr);
    ~TLogReportForm() override;

    // The names of the printers the system offers, asked at every Print; replaceable so that
    // printing can be tried where no printer is set up (none: the system's own list).
    using TPrinterNames = std::function<QStringList()>;
    static void SetPrinterNames(TPrinterNames names);

    // Copies the record; an empty title or subtitle becomes "Log Report". Photos that do not
    // decode are left out.
    bool SetReport(const TLogReportData &report);
    void ShowAndActivate();
    // Draws every page on a printer or PDF writer, and the page the window shows on any other
    // device; false when the device cannot be painted on.
    bool RenderTo(QPaintDevice *device);

public slots:
    void PrintButtonClicked();
    void SaveToPDFButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class ::TestLogReportForm;

    // The caller holds the mutex in these four.
    // The pages of the content for a page of that height drawn on the device.
    TLogReportLayout LayOut(QPaintDevice *device, double height) const;
    int WindowSheetCount();
    // Draws one page in the painter's window; a printer gets the logo at its full resolution.
    void DrawPage(QPainter &painter, const TLogReportLayout &layout, int sheet, bool printer);
    // Every page, each on a page of the device.
    void DrawPages(QPainter &painter, QPagedPaintDevice &device, bool printer);

    // Offers the window's pages under the scroll bar, shown only for more than one. Called with
    // the mutex free: the bar's signals and events run the window's own code.
    void ShowSheetBar(int sheets);

    std::unique_ptr<Ui::TLogReportForm> ui;
    // Guards the content below and every painting of it.
    QMutex mutex;
    QImage logo;
    TLogReportData content;
    QList<QImage> photos;
    QScrollBar *sheetBar = nullptr;
};

} // namespace Kestrova
