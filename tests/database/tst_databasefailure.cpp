// How a failed statement's cause is named to the technician: another program's or computer's
// lock as such, on SQLite and on the shared server alike; any other cause in the database's words.

#include "database/databasefailure.h"

#include <QtTest>

using namespace Kestrova::Database;

class TestDatabaseFailure : public QObject
{
    Q_OBJECT

private slots:
    void causeIsNamed_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("cause");
        const QString locked = QStringLiteral("another program holds the database locked");
        QTest::newRow("SQLite, locked") << "database is locked Unable to fetch row" << locked;
        QTest::newRow("SQLite, table locked") << "database table is locked" << locked;
        QTest::newRow("server, lock wait") << TNVXSQLResult::SharedDatabaseBusyText() << locked;
        QTest::newRow("other") << "no such table: Devices"
                               << "no such table: Devices";
        QTest::newRow("no text") << ""
                                 << "the database gave no reason";
    }
    void causeIsNamed()
    {
        QFETCH(QString, error);
        QFETCH(QString, cause);
        QCOMPARE(FailureCause(TNVXSQLResult::Failure(error)), cause);
        QVERIFY(!IsLockedByAnother(TNVXSQLResult::Success()));
    }
};

QTEST_MAIN(TestDatabaseFailure)
#include "tst_databasefailure.moc"
