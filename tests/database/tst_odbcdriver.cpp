#include "database/TKVDatabase.h"

#include "tests/support/databasefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

using namespace Kestrova::Database;

namespace {

const char *const kDriverName = "Kestrova Test FreeTDS";
const char *const kPassword = "Ob5cure-Pa55word";

// Every message the program logs while a test runs.
QMutex messagesMutex;
QStringList messages;
QtMessageHandler previousHandler = nullptr;

void RecordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&messagesMutex);
        messages.append(text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// The settings with the ODBC driver registered by the test.
class TOdbcSettings : public TTestSettings
{
public:
    QString OdbcDriver() override { return QString::fromLatin1(kDriverName); }
};

} // namespace

// The SQL Server connection through the real ODBC driver manager (unixODBC) and a real driver
// (FreeTDS), registered under a name of the test's own in a temporary odbcinst.ini.
class TestOdbcDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void closedServerPortFailsAtOnceWithTheDriversError();

private:
    QTemporaryDir dir;
};

void TestOdbcDriver::initTestCase()
{
    // Debian installs it in the architecture's ODBC folder, /usr/lib/<triplet>/odbc.
    QString library;
    QStringList candidates{"/usr/lib/odbc/libtdsodbc.so"};
    for (const QFileInfo &folder :
         QDir("/usr/lib").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates.append(folder.filePath() + "/odbc/libtdsodbc.so");
    for (const QString &candidate : qAsConst(candidates)) {
        if (QFileInfo(candidate).isFile()) {
            library = candidate;
            break;
        }
    }
    QVERIFY2(!library.isEmpty(), "FreeTDS ODBC driver not installed (scripts/install-deps.sh)");
    QVERIFY2(QSqlDatabase::isDriverAvailable("QODBC"), "Qt ODBC plugin not installed");

    QVERIFY(dir.isValid());
    QFile ini(dir.filePath("odbcinst.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[%1]\nDescription=FreeTDS for the tests\nDriver=%2\n")
                  .arg(kDriverName, library)
                  .toUtf8());
    ini.close();
    // Read by the driver manager at its first use: no system or user registration is seen.
    qputenv("ODBCSYSINI", QFile::encodeName(dir.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(dir.filePath("odbc.ini")));
    qunsetenv("TDSDUMP");
    qunsetenv("FREETDSCONF");

    previousHandler = qInstallMessageHandler(RecordMessage);
}

void TestOdbcDriver::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void TestOdbcDriver::closedServerPortFailsAtOnceWithTheDriversError()
{
    // A port that was just free and is closed again: the connection is refused.
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }

    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeMSSqlServer);
    connection.SetConnectionName("Closed server");
    connection.SetAddress("127.0.0.1");
    connection.SetPort(port);
    connection.SetDatabaseName("Kestrova");
    connection.SetUserName("technician");
    connection.SetPassword(kPassword);

    QElapsedTimer elapsed;
    elapsed.start();
    TKVDatabase database(std::make_shared<TOdbcSettings>(), connection);
    QVERIFY(!database.IsOpen());
    const TDBConnectionStatus status = database.CheckConnection();
    // A hang guard, far above the moment a refused connection takes.
    QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));

    QCOMPARE(status.StatusCode(), TDBConnectionStatus::OpenFailed);
    QVERIFY(!status.IsOk());
    QVERIFY(!database.IsOpen());
    // The error is the driver's own, so the registered name was found and loaded.
    QVERIFY2(status.ErrorText().startsWith("Failed to open: "), qPrintable(status.ErrorText()));
    QVERIFY2(status.ErrorText().contains("FreeTDS"), qPrintable(status.ErrorText()));

    QMutexLocker lock(&messagesMutex);
    QVERIFY2(!status.ErrorText().contains(kPassword), qPrintable(status.ErrorText()));
    QVERIFY2(!status.Query().contains(kPassword), qPrintable(status.Query()));
    for (const QString &message : qAsConst(messages))
        QVERIFY2(!message.contains(kPassword), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestOdbcDriver)
#include "tst_odbcdriver.moc"
