// The program's log file: one whole line per message from any thread, the level labels, the
// corrupt-photo notice kept out, and a fatal message written before the process ends.

#include "app/startup.h"
#include "foundation/sharedfunctions.h"
#include "tests/support/patience.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdlib>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Gives an empty list when the file cannot be opened, so a log never written fails the callers'
// checks. Empty parts are skipped, so the newline ending the last message adds no entry.
QStringList Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The message handler is global to the process, so init points it at a fresh file before each test
// and cleanup puts Qt's own back.
class TestLogFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path;

private slots:
    void init()
    {
        path = dir.filePath("log.txt");
        // Each test logs to the same path; a file left by the one before would upset the exact
        // line counts.
        QFile::remove(path);
        SetLogFilePath(path);
        qInstallMessageHandler(FileMessageHandler);
    }

    // Runs after a failed check too, when the test returned before removing the handler itself.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void levelsAndCorruptPhotos()
    {
        qDebug("one");
        qInfo("two");
        qWarning("three");
        qCritical("four");
        qWarning("libjpeg: Corrupt JPEG data: 12 extraneous bytes");
        // The image reader's own notice marks the photo being read as corrupt.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        QVERIFY(IsImageDataValid(jpeg));
        // Bytes before the start-of-scan marker are reported as "Corrupt JPEG data".
        QVERIFY(!IsImageDataValid(QByteArray(jpeg).insert(jpeg.indexOf("\xFF\xDA"), "garbage")));
        // From here on nothing more is added to the file about to be counted.
        qInstallMessageHandler(nullptr);
        const QStringList lines = Lines(path);
        // Four lines for the four plain messages: neither the libjpeg warning nor the damaged
        // photo's notice may add a fifth.
        QVERIFY2(lines.size() == 4, qPrintable(lines.join('\n')));
        // An info message carries the Debug label.
        const QStringList tails{" Debug: one", " Debug: two", " Warning: three", " Critical: four"};
        const QRegularExpression date(
            QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]{2} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4}$"));
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(lines.at(i).endsWith(tails.at(i)), qPrintable(lines.at(i)));
            // What precedes the tail must be the date alone: " Debug: one" is 11 characters, so a
            // line of 35 leaves its first 24.
            const QString stamp = lines.at(i).left(lines.at(i).size() - tails.at(i).size());
            QVERIFY2(date.match(stamp).hasMatch(), qPrintable(stamp));
        }
    }

    void wholeLinesFromManyThreads()
    {
        constexpr int kThreads = 6;
        constexpr int kLines = 150;
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads << QThread::create([t] {
                // The 200 characters of padding make each message long, so that writes running
                // into each other would show.
                for (int i = 0; i < kLines; ++i)
                    qDebug("thread %d line %d %s", t, i, QByteArray(200, 'x').constData());
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // Every thread has to end before the handler is removed, or its last messages would
            // miss the file.
            QVERIFY(thread->wait(KestrovaTest::Patient(60000)));
            delete thread;
        }
        qInstallMessageHandler(nullptr);
        const QStringList lines = Lines(path);
        QCOMPARE(lines.size(), kThreads * kLines);
        // Matches the end of a line only. Two messages run together could still pass, but then the
        // count falls short of 6 * 150 = 900.
        const QRegularExpression whole(QStringLiteral(" Debug: thread \\d line \\d+ x{200}$"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    // Run in a child, which ends at its fatal message.
    void fatalIsWrittenThenTheProcessEnds()
    {
        if (qEnvironmentVariableIsSet("KV_FATAL_CHILD")) {
            qFatal("the end");
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KV_FATAL_CHILD"), QStringLiteral("1"));
        // The child's own temporary directory is a different one, so it is told the parent's path.
        environment.insert(QStringLiteral("KV_FATAL_LOG"), path);
        // The abort is the expected end; sanitizers must not turn it into a report.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QStringLiteral("detect_leaks=0:handle_abort=0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("fatalIsWrittenThenTheProcessEnds")});
        QVERIFY(child.waitForFinished(KestrovaTest::Patient(15000)));
        // qFatal aborts, which counts as a crash; an ordinary exit with any code fails here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList lines = Lines(path);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().endsWith(" Fatal: the end"), qPrintable(lines.join('\n')));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestLogFile test;
    // Comes before qExec, whose init would switch the log to the child's own directory.
    if (qEnvironmentVariableIsSet("KV_FATAL_CHILD")) {
        SetLogFilePath(qEnvironmentVariable("KV_FATAL_LOG"));
        qInstallMessageHandler(FileMessageHandler);
        qFatal("the end");
    }
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logfile.moc"
