/*
 * Checks two validators, for SMTP settings and for mail files, through tables of rows run by Qt
 * Test. Each row holds the keys to store and the exact message expected, where an empty message
 * means the settings are accepted. The test functions copy a row's keys into a fresh TKioskIniFile
 * as text, pass it to the validator and compare the whole returned string. No row depends on
 * another, because the file object lives for one row only.
 */
#include "config/emailvalidation.h"
#include "records/TKioskIniFile.h"

#include <QTemporaryDir>
#include <QtTest>

using Kestrova::Utility::ValidateEmailFile;
using Kestrova::Utility::ValidateSmtpSettings;

namespace {

// Expected for 1.1000 and 1.1035 but not for 1.1036, so the rows pin the exact version at which
// the default relay becomes available.
const QString FirmwareTooOld
    = QStringLiteral("This device must have its firmware upgraded to at least 1.1036 to use the "
                     "default SMTP configuration.");

} // namespace

class TestEmailValidation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void smtpRules_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("problem");
        // A complete account that is accepted as it stands on 1.1000. Rows that expect a complaint
        // change only the keys needed to provoke it, so the message can be traced to that change.
        const QVariantMap own{{"hostname", "mail.example.com"},
                              {"ip", "10.0.0.7"},
                              {"port", "587"},
                              {"username", "kiosk"},
                              {"password", "pw"},
                              {"authenticate", true},
                              {"security", 1}};
        // Works on a copy, and insert() replaces the value of a key already there, so own stays
        // intact for later rows.
        auto with = [&own](const QVariantMap &changes) {
            QVariantMap keys = own;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                keys.insert(it.key(), it.value());
            return keys;
        };
        QTest::newRow("own account passes") << "1.1000" << own << "";
        // The account has security 1, which passes on 1.1000 in the row above and fails one step
        // below it.
        QTest::newRow("older firmware cannot encrypt")
            << "1.0999" << own << "The connected device cannot use encryption";
        QTest::newRow("older firmware, 'D' form")
            << "1D0805" << own << "The connected device cannot use encryption";
        // Security is set to 0 here because the encryption message would otherwise hide the
        // address one. The host name is still present, so on this firmware a name cannot replace
        // the address.
        QTest::newRow("older firmware needs an address")
            << "1.0999" << with({{"ip", ""}, {"security", 0}}) << "An IP address must be supplied";
        QTest::newRow("older firmware, port 0")
            << "1.0999" << with({{"security", 0}, {"port", "0"}}) << "Invalid port number";
        QTest::newRow("host name alone") << "1.1000" << with({{"ip", ""}}) << "";
        QTest::newRow("neither host nor address")
            << "1.1000" << with({{"ip", ""}, {"hostname", ""}})
            << "An IP address or hostname must be supplied";
        // 65535 is the highest port that fits in 16 bits; this row and the next hold both sides of
        // that limit.
        QTest::newRow("port 65535") << "1.1000" << with({{"port", "65535"}}) << "";
        QTest::newRow("port 65536")
            << "1.1000" << with({{"port", "65536"}}) << "Invalid port number";
        QTest::newRow("empty port") << "1.1000" << with({{"port", ""}}) << "Invalid port number";
        QTest::newRow("port not a number")
            << "1.1000" << with({{"port", "smtp"}}) << "Invalid port number";
        QTest::newRow("no user name")
            << "1.1000" << with({{"username", ""}}) << "Username cannot be empty";
        QTest::newRow("authentication without password")
            << "1.1000" << with({{"password", ""}})
            << "If authentication is enabled, password cannot be empty";
        QTest::newRow("no password needed")
            << "1.1000" << with({{"password", ""}, {"authenticate", false}}) << "";
        // Only usedefault is stored. The same map passes on 1.1036 without host, port or user
        // name, so the account rules do not apply to the default relay.
        QTest::newRow("default relay, 1.1000")
            << "1.1000" << QVariantMap{{"usedefault", true}} << FirmwareTooOld;
        QTest::newRow("default relay, 1.1035")
            << "1.1035" << QVariantMap{{"usedefault", true}} << FirmwareTooOld;
        QTest::newRow("default relay, 1.1036")
            << "1.1036" << QVariantMap{{"usedefault", true}} << "";
        QTest::newRow("default relay, no kiosk polled")
            << "" << QVariantMap{{"usedefault", true}} << "";
        // With no firmware known, encryption and a missing address are both accepted, so the
        // limits of older firmware are not applied.
        QTest::newRow("no kiosk polled, host and user")
            << ""
            << QVariantMap{{"hostname", "h"}, {"port", "25"}, {"username", "u"}, {"security", 2}}
            << "";
        // Port and user name are missing too, yet only the missing host is reported: one message
        // comes back, not a list.
        QTest::newRow("nothing stored")
            << "" << QVariantMap() << "An IP address or hostname must be supplied";
    }

    void smtpRules()
    {
        QFETCH(QString, firmware);
        QFETCH(QVariantMap, keys);
        QFETCH(QString, problem);
        Kestrova::TKioskIniFile file;
        // Values are stored as text, so true becomes "true" and 587 stays "587". A key absent from
        // the row is never set, which differs from a key set to an empty text.
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            file.SetValue(it.key(), it.value().toString());
        QCOMPARE(ValidateSmtpSettings(&file, firmware), problem);
    }

    void mailRules_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("problem");
        QTest::newRow("disabled with a bad sender") << QVariantMap{{"from", "nobody"}} << "";
        QTest::newRow("enabled without addressee")
            << QVariantMap{{"enabled", true}, {"from", "k@example.com"}} << "Missing To address";
        // The domain lacks a dot. The addressee is valid, so the sender alone can cause the
        // message.
        QTest::newRow("bad sender")
            << QVariantMap{{"enabled", true}, {"from", "k@example"}, {"to1", "a@example.com"}}
            << "From address is malformed";
        // The first addressee is valid, which proves that checking goes on past to1.
        QTest::newRow("second addressee malformed") << QVariantMap{{"enabled", true},
                                                                   {"from", "k@example.com"},
                                                                   {"to1", "a@example.com"},
                                                                   {"to2", "b@"}}
                                                    << "To address is malformed";
        QTest::newRow("passes") << QVariantMap{{"enabled", true},
                                               {"from", "k@example.com"},
                                               {"to1", "a@example.com"},
                                               {"to2", "b@example.org"}}
                                << "";
    }

    void mailRules()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, problem);
        Kestrova::TKioskIniFile file;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            file.SetValue(it.key(), it.value().toString());
        QCOMPARE(ValidateEmailFile(&file), problem);
    }
};

QTEST_MAIN(TestEmailValidation)
#include "tst_emailvalidation.moc"
