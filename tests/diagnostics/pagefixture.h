#pragma once

#include "diagnostics/TDiagnosticsForm.h"
#include "tests/diagnostics/kioskfixture.h"

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <memory>

// The diagnostics page on the fixture's kiosk, with the PC's clock pinned, and the look-ups its
// tests use.
class PageFixture : public KioskFixture
{
public:
    static QDateTime PinnedNow() { return QDateTime(QDate(2026, 6, 1), QTime(13, 45, 30)); }

    PageFixture() : form(std::make_unique<Kestrova::Utility::TDiagnosticsForm>())
    {
        form->SetComms(Kestrova::TKioskContext::Of(manager));
        form->SetClock([] { return PinnedNow(); });
    }
    ~PageFixture() { form.reset(); }

    PageFixture(const PageFixture &) = delete;
    PageFixture &operator=(const PageFixture &) = delete;

    template <typename T>
    T *Child(const QString &name) const
    {
        T *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no widget %s", qPrintable(name));
        return child;
    }

    // The text a label, line edit or spin box shows.
    QString Text(const QString &name) const
    {
        QWidget *widget = Child<QWidget>(name);
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            return edit->text();
        if (auto *box = qobject_cast<QAbstractSpinBox *>(widget))
            return box->text();
        return QString();
    }

    QStringList CertificateColumn(int column) const
    {
        auto *table = Child<QTableWidget>(QStringLiteral("twServerCertDetails"));
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
        return texts;
    }

    // The tab made current while logged in: the page reads the kiosk's items, certificate and
    // platform at once.
    void Refresh()
    {
        form->SetActive(true);
        form->UpdateTimeout();
    }

    std::unique_ptr<Kestrova::Utility::TDiagnosticsForm> form;
};
