#include "database/TKVDatabase.h"

#include "tests/support/databasefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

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

// The settings with an ODBC driver, by default the one registered by the test.
class TOdbcSettings : public TTestSettings
{
public:
    explicit TOdbcSettings(const QString &driver = QString::fromLatin1(kDriverName))
        : driver(driver)
    {
    }
    QString OdbcDriver() override { return driver; }

private:
    QString driver;
};

// A listener on loopback that takes what a client sends first, the TDS PRELOGIN packet, and
// reads its ENCRYPTION option: 0 off (the login alone encrypted), 1 on, 2 not supported, 3
// required. It closes every connection after that packet, on a thread of its own, so that a
// client blocked in its connect is answered.
class TPreloginListener
{
public:
    TPreloginListener()
    {
        QSemaphore listening;
        thread = std::thread([this, &listening] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost);
            port = server.serverPort();
            listening.release();
            while (!stop) {
                if (!server.waitForNewConnection(50)) {
                    continue;
                }
                std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
                QByteArray packet;
                while (client->state() == QAbstractSocket::ConnectedState
                       && (packet.size() < 8
                           || packet.size() < ((uchar(packet.at(2)) << 8) | uchar(packet.at(3))))
                       && client->waitForReadyRead(5000)) {
                    packet += client->readAll();
                }
                if (encryption.load() < 0) {
                    encryption = EncryptionOption(packet);
                }
                client->abort();
            }
        });
        listening.acquire();
    }
    ~TPreloginListener()
    {
        stop = true;
        thread.join();
    }
    quint16 Port() const { return port; }
    // The first packet's ENCRYPTION option; -1 before one came, -2 for no PRELOGIN packet.
    int Encryption() const { return encryption; }

private:
    static int EncryptionOption(const QByteArray &packet)
    {
        // Header: type 0x12, status, length, SPID, packet, window; then tokens of (type,
        // offset, length) up to 0xFF, the offsets counted from the end of the header.
        if (packet.size() < 8 || uchar(packet.at(0)) != 0x12) {
            return -2;
        }
        const QByteArray data = packet.mid(8);
        for (int at = 0; at + 5 <= data.size() && uchar(data.at(at)) != 0xFF; at += 5) {
            const int offset = (uchar(data.at(at + 1)) << 8) | uchar(data.at(at + 2));
            if (uchar(data.at(at)) == 0x01 && offset < data.size()) {
                return uchar(data.at(offset));
            }
        }
        return -2;
    }

    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> encryption{-1};
    quint16 port = 0;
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
    void unregisteredDriverIsNamedWithTheSettingAndTheRegisteredOnes();
    void freeTdsAsksForEncryptionWhenTheConnectionDoes_data();
    void freeTdsAsksForEncryptionWhenTheConnectionDoes();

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

// The default odbc/driver, Windows' driver name, which no driver registered here answers to.
void TestOdbcDriver::unregisteredDriverIsNamedWithTheSettingAndTheRegisteredOnes()
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeMSSqlServer);
    connection.SetConnectionName("Unregistered driver");
    connection.SetAddress("127.0.0.1");
    connection.SetPort(1);
    connection.SetDatabaseName("Kestrova");
    TKVDatabase database(std::make_shared<TOdbcSettings>("SQL SERVER"), connection);
    const TDBConnectionStatus status = database.CheckConnection();
    QCOMPARE(status.StatusCode(), TDBConnectionStatus::OpenFailed);
    QVERIFY2(status.ErrorText().startsWith(
                 QString("Failed to open: The ODBC driver \"SQL SERVER\" that the setting "
                         "odbc/driver names is not registered on this computer; the drivers "
                         "registered are \"%1\".")
                     .arg(kDriverName)),
             qPrintable(status.ErrorText()));
    // The driver manager's own text comes after.
    QVERIFY2(status.ErrorText().contains("[unixODBC]"), qPrintable(status.ErrorText()));
}

void TestOdbcDriver::freeTdsAsksForEncryptionWhenTheConnectionDoes_data()
{
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<int>("asked");

    // FreeTDS's own default asks for the login alone; Encrypt yes or strict ask for all of it.
    QTest::newRow("driver default") << "" << 0;
    QTest::newRow("no") << "no" << 0;
    QTest::newRow("yes") << "yes" << 1;
    QTest::newRow("strict") << "strict" << 1;
}

// What FreeTDS itself asks a server for, read from its first packet.
void TestOdbcDriver::freeTdsAsksForEncryptionWhenTheConnectionDoes()
{
    QFETCH(QString, encrypt);
    QFETCH(int, asked);
    TPreloginListener listener;
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeMSSqlServer);
    connection.SetConnectionName("Encryption asked");
    connection.SetAddress("127.0.0.1");
    connection.SetPort(listener.Port());
    connection.SetDatabaseName("Kestrova");
    connection.SetUserName("technician");
    connection.SetPassword(kPassword);
    connection.SetEncrypt(encrypt);

    TKVDatabase database(std::make_shared<TOdbcSettings>(), connection);
    QVERIFY(!database.IsOpen());
    QCOMPARE(listener.Encryption(), asked);
}

QTEST_GUILESS_MAIN(TestOdbcDriver)
#include "tst_odbcdriver.moc"
