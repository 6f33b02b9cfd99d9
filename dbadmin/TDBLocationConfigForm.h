#pragma once

#include "database/TLocationConfig.h"
#include "dbadmin/TEditorBaseForm.h"

#include <QList>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace Ui {
class TDBLocationConfigForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Edits the Location table: a site's name, its e-mail, HTTP notification and user-list
// configurations, its time zone and whether it is the one default site. An item's id is the
// LocationID.
class TDBLocationConfigForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned. The zones offered are the identifiers given; a site without a
    // valid zone shows the default zone.
    TDBLocationConfigForm(QWidget *parent, Database::TKVDatabase *database,
                          const QStringList &timeZoneIds, const QTimeZone &defaultZone);
    ~TDBLocationConfigForm() override;

protected:
    void BuildFields(QGridLayout *layout) override;
    QList<TEditorItem> LoadItems() override;
    void LoadItem(const TEditorItem &item) override;
    void NewItem() override;
    void DuplicateItem(const TEditorItem &item) override;
    QString SaveItem(TEditorItem &item) override;
    QString DeleteItem(const TEditorItem &item) override;
    QString WindowTitle() const override;

private:
    void ShowLocation(const Database::TLocationConfig &location);
    // The stored site of the item, or a blank one.
    Database::TLocationConfig ReadLocation(const TEditorItem &item) const;

    std::unique_ptr<Ui::TDBLocationConfigForm> ui;
    Database::TKVDatabase *database;
    QList<Database::TLocationConfig> locations;
    QStringList timeZoneIds;
    QTimeZone defaultZone;
    // The zone of the site shown (invalid for none) and the entry the zone list then showed: a
    // save keeps that zone unless another entry was picked.
    QTimeZone shownZone;
    QString shownZoneEntry;
};

} // namespace Kestrova
