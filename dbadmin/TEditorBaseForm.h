#pragma once

#include "dbadmin/TEditorItem.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QGridLayout;
class QWidget;

namespace Ui {
class TEditorBaseForm;
}

namespace Kestrova {

// The modal dialog shared by the record editors: a combo of all records of one kind, the
// buttons New, Duplicate, Save/Edit and Delete/Cancel, the editor's fields below them, and the
// browse and edit states. A concrete editor supplies its fields and record operations; the
// base asks, reports failures and reloads the list.
//
// An editor is made for one run of exec: its fields are built there, not in the constructor.
class TEditorBaseForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEditorBaseForm(QWidget *parent);
    ~TEditorBaseForm() override;

    // Builds the fields, lists the records, shows InitialItem and runs the dialog.
    int exec() override;

    // The record being edited is a new one.
    bool IsNewItem() const { return isNew; }
    bool IsEditing() const { return editing; }
    // The combo's current entry; the empty item when there is none.
    TEditorItem CurrentItem() const;
    int CurrentIndex() const;

protected:
    // Extra fields below the main ones; false (the default) hides that area.
    virtual bool AddCustomFields(QGridLayout *layout);
    virtual void BuildFields(QGridLayout *layout) = 0;
    virtual QList<TEditorItem> LoadItems() = 0;
    // Shows the item's record; the empty item asks for blank fields.
    virtual void LoadItem(const TEditorItem &item) = 0;
    // Fills the fields for a new record (the dialog is already editing it).
    virtual void NewItem() = 0;
    // Fills the fields with a copy of the item's record (the dialog is already editing a new
    // record). The default does nothing.
    virtual void DuplicateItem(const TEditorItem &item);
    // Stores the fields; on success may set the item to the entry under which the saved record
    // is listed, so that it is selected after the reload. Returns an error text, empty on
    // success.
    virtual QString SaveItem(TEditorItem &item) = 0;
    virtual QString DeleteItem(const TEditorItem &item) = 0;
    virtual QString WindowTitle() const = 0;
    virtual QString DeleteConfirmationText() const;
    // The entry shown first; the default, the empty item, shows the first entry.
    virtual TEditorItem InitialItem() const;
    virtual bool CanAdd() const;
    virtual bool CanDuplicate() const;
    virtual bool CanDelete() const;
    virtual bool CanEdit() const;

    // Puts an editor's field rows (a widget made from its form) below the rows already in the
    // field grid.
    static void AppendFields(QGridLayout *layout, QWidget *fields);

private:
    void SetEditMode(bool editing, bool isNew);
    // Reloads the combo and selects the item's entry by its text; an item without text
    // shows the first entry.
    void SelectItem(const TEditorItem &item);
    void ItemIndexChanged(int index);
    void NewClicked();
    void DuplicateClicked();
    void SaveClicked();
    void DeleteClicked();

    std::unique_ptr<Ui::TEditorBaseForm> ui;
    bool isNew = false;
    bool editing = false;
    int savedIndex = -1;
};

} // namespace Kestrova
