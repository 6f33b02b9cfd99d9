#pragma once

#include "logs/TLogReportData.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMutex>

#include <memory>

class QPaintDevice;
class QPainter;

class TestLogReportForm;

namespace Ui {
class TLogReportForm;
}

namespace Kestrova {

// A one-page report (logo, title, a table of text columns, photos) shown in its own window,
// printed or saved as PDF, all drawn by the same page routine. The owner makes it once and
// hands it a new record for every report; closing the window only hides it.
class TLogReportForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TLogReportForm(QWidget *parent = nullptr);
    ~TLogReportForm() override;

    // Copies the record; an empty title or subtitle becomes "Log Report". Photos that do not
    // decode are left out.
    bool SetReport(const TLogReportData &report);
    void ShowAndActivate();
    // Draws the page on the device; false when the device cannot be painted on.
    bool RenderTo(QPaintDevice *device);

public slots:
    void PrintButtonClicked();
    void SaveToPDFButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class ::TestLogReportForm;

    // Draws the page in the painter's window; the caller holds the mutex.
    void DrawPage(QPainter &painter, bool printer);

    std::unique_ptr<Ui::TLogReportForm> ui;
    // Guards the content below and every painting of it.
    QMutex mutex;
    QImage logo;
    TLogReportData content;
    QList<QImage> photos;
};

} // namespace Kestrova
