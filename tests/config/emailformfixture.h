#pragma once

#include "config/TEmailConfigForm.h"
#include "config/TEmailDetailsForm.h"
#include "foundation/filesandhosts.h"
#include "kioskfixture.h"
#include "tests/foundation/configparser.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKioskEmail.h"
#include "tests/support/settingsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>

#include <algorithm>
#include <memory>

// The e-mail page in a temporary setup folder, reaching an emulated kiosk that keeps its e-mail
// files on its SD card; the kiosk's polled firmware is set by the test.
class EmailFormFixture
{
public:
    using TForm = Kestrova::Utility::TEmailConfigForm;
    using TDetails = Kestrova::Utility::TEmailDetailsForm;

    EmailFormFixture()
        : settings(std::make_unique<SettingsFixture>()),
          kiosk(std::make_unique<KioskFixture>()),
          email(std::make_unique<TEmulatedKioskEmail>(*kiosk->kiosk, *kiosk->card)),
          answers(std::make_unique<TScriptedDialogAnswerer>())
    {
        MakeForm();
    }
    ~EmailFormFixture()
    {
        form.reset();
        answers.reset();
        email.reset();
        kiosk.reset();
        settings.reset();
    }

    void MakeForm()
    {
        form = std::make_unique<TForm>();
        // Host names stay on this machine: "localhost" and dotted addresses resolve as the
        // program resolves them, every other name as on a computer without a network.
        form->SetHostResolver([this](const QString &host) {
            lookups << host;
            const bool dotted = std::all_of(host.begin(), host.end(), [](QChar c) {
                return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(':');
            });
            const bool local = host == QLatin1String("localhost") || dotted;
            return local ? ResolveHostAddress(host) : QHostAddress();
        });
        form->SetComms(
            {kiosk->api, kiosk->Status(), [this] {
                 Kestrova::TDiagnostics diagnostics;
                 diagnostics.FromJson(QJsonObject{{QStringLiteral("firmware"), firmware}});
                 return diagnostics;
             }});
    }

    template <typename T>
    T *Child(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
    // The details sub-form of a mail tab: 0 over-limit, 1 log, 2 formal test.
    TDetails *Details(int mail) const
    {
        const char *pages[] = {"tOverLimitEmail", "tLogEmail", "tFormalTestEmail"};
        return Child<QWidget>(pages[mail])->findChild<TDetails *>();
    }
    template <typename T>
    T *DetailsChild(int mail, const char *name) const
    {
        return Details(mail)->findChild<T *>(QLatin1String(name));
    }
    QStringList Addresses(int mail) const
    {
        QStringList texts;
        const QListWidget *list = DetailsChild<QListWidget>(mail, "lwTo");
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    QString Source() const { return Child<QLabel>("lSource")->text(); }
    void Click(const char *button)
    {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    }
    void ClickSample(int mail)
    {
        QTest::mouseClick(DetailsChild<QPushButton>(mail, "pbSendSampleEmail"), Qt::LeftButton);
    }

    QString KioskPath(int index) const { return TForm::KioskFilePath(index); }
    // A kiosk file's keys as Python's configparser reads them (with its "[General]" section added when
    // the file has none, as the kiosk writes them).
    QJsonObject Keys(const QByteArray &bytes) const
    {
        QFile file(settings->Path(QStringLiteral("parsed.ini")));
        const QByteArray text = bytes.startsWith('[') ? bytes : "[General]\n" + bytes;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(text) != text.size())
            return {};
        file.close();
        return ReadWithConfigParser(file.fileName()).value(QStringLiteral("General")).toObject();
    }
    QJsonObject KioskKeys(int index) const { return Keys(kiosk->card->File(KioskPath(index))); }
    QByteArray Temporary(int index) const
    {
        QFile file(form->TemporaryFilePath(index));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A temporary file's keys as Python's configparser reads them.
    QJsonObject TemporaryKeys(int index) const { return Keys(Temporary(index)); }
    // Writes a temporary file as a kiosk or folder would have left it.
    void WriteTemporary(int index, const QByteArray &bytes)
    {
        QFile file(form->TemporaryFilePath(index));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QString EmailsFolder() const { return settings->settings->EmailsPath(); }

    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<KioskFixture> kiosk;
    std::unique_ptr<TEmulatedKioskEmail> email;
    std::unique_ptr<TScriptedDialogAnswerer> answers;
    std::unique_ptr<TForm> form;
    QString firmware = QStringLiteral("1.1036");
    // The host names the page asked to resolve.
    QStringList lookups;
};
