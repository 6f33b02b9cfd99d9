// The log graph and the printable report at sizes a technician meets: the graph rebuilt by
// UpdatePlot over 10,000 and 100,000 test rows (with nothing to adjust, and with the carry-over
// model applied), and one report page with three large photos written as an A4 PDF at 220 dpi.
// Prints rows/s for the graph and the PDF's size for the report.

#include <benchmark/benchmark.h>

#include "logs/TLogGraph.h"
#include "logs/TLogReportForm.h"
#include "records/TLog.h"
#include "resources/resources.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <memory>

using namespace Kestrova;

namespace {

// Tests a minute apart with results that wander between 0.020 and 0.120 g/210L.
TLog BenchLog(int rows)
{
    TLog log(QStringLiteral("12345678"));
    const QDateTime start(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < rows; ++i) {
        // The times are in UTC, so no clock change breaks the even spacing; 100,000 rows span
        // about 69 days.
        const QDateTime at = start.addSecs(60 * qint64(i));
        // 37 and 101 share no divisor, so each run of 101 rows takes every result from 0.020 to
        // 0.120 once, in scattered order: rows 0 to 3 give 0.020, 0.057, 0.094 and 0.030.
        const double result = 0.020 + 0.001 * ((i * 37) % 101);
        // The two-string arg fills %1 and %2 in one go, which leaves %3 for the number with three
        // fixed decimals.
        log.AppendRow(TLogRow(QStringLiteral("%1,%2,12345678,Normal Test,Test Successful,%3,,,,,,0")
                                  .arg(at.toString("yyyy-MM-dd"), at.toString("HH:mm:ss"))
                                  .arg(result, 0, 'f', 3)));
    }
    return log;
}

// The graph and its log are built before the loop, so their cost stays out of the timing.
void UpdatePlot(benchmark::State &state, bool adjust)
{
    const int rows = int(state.range(0));
    std::unique_ptr<TLogGraph> graph(new TLogGraph(BenchLog(rows)));
    if (adjust) {
        // The blockers last to the end of this block, so setValue changes both values without
        // running slots connected to the spin boxes. The lookups go by object name, and both must
        // find their child.
        const QSignalBlocker attack(graph->findChild<QDoubleSpinBox *>("attackSpin"));
        const QSignalBlocker decay(graph->findChild<QDoubleSpinBox *>("decaySpin"));
        graph->findChild<QDoubleSpinBox *>("attackSpin")->setValue(2.5);
        graph->findChild<QDoubleSpinBox *>("decaySpin")->setValue(0.5);
    }
    for (auto _ : state)
        graph->UpdatePlot();
    // The total is divided by the measured time: 50 passes over 10,000 rows in 2 s show as 250,000
    // rows/s.
    state.counters["rows/s"]
        = benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

void UpdatePlotPlain(benchmark::State &state)
{
    UpdatePlot(state, false);
}

void UpdatePlotWithCarryOver(benchmark::State &state)
{
    UpdatePlot(state, true);
}

BENCHMARK(UpdatePlotPlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdatePlotWithCarryOver)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A camera-sized photo with detail everywhere, as JPEG bytes.
QByteArray LargeJpeg(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Format_RGB32 holds one 32-bit QRgb per pixel, so a line can be filled through this
        // pointer. The seed shifts red and blue, so the photos differ from one another.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x]
                = qRgb((x * 7 + seed * 40) & 0xff, (y * 5 + x / 9) & 0xff, ((x ^ y) + seed) & 0xff);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

void ReportPdfWithThreePhotos(benchmark::State &state)
{
    TLogReportData data;
    data.title = QStringLiteral("Test Record 7691");
    data.SetColumnCount(2);
    data.SetColumnWidths({35, 65});
    for (int i = 0; i < 12; ++i)
        data.AddRow({QStringLiteral("Label %1:").arg(i), QStringLiteral("Value %1").arg(i)});
    // The JPEG encoding happens here, ahead of the timed loop.
    for (int i = 0; i < 3; ++i)
        data.images << TLogImage(QStringLiteral("IM00000%1.JPG").arg(i), LargeJpeg(i));

    TLogReportForm form;
    form.SetReport(data);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        // Each pass uses a new printer and writes the same path again.
        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(220);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // The origin is now the paper's corner, not the printable area's; A4 at 220 dpi is about
        // 1819 by 2572 dots.
        printer.setFullPage(true);
        printer.setOutputFileName(path);
        if (!form.RenderTo(&printer))
            state.SkipWithError("the PDF could not be written");
    }
    // Read while dir still exists, as its destructor removes the folder with the PDF.
    state.counters["PDF MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

BENCHMARK(ReportPdfWithThreePhotos)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // This must precede QApplication, which loads its platform plugin when constructed; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitResources();
    QFontDatabase::addApplicationFont(QStringLiteral(":/resources/cmunss.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/resources/texgyrepagella-regular.otf"));
    // Initialize takes the benchmark flags it knows out of argc and argv, after QApplication has
    // taken Qt's own.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
