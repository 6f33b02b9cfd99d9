/*
 * Runs a modal record editor whose concrete fields and storage come from virtual methods. It is
 * either browsing, with the combo active and the fields locked, or editing, with the reverse.
 * SetEditMode switches between the two and gives two buttons double duty: Save reads "Edit" and
 * Delete reads "Cancel" depending on the mode. Combo changes lead through ItemIndexChanged to
 * LoadItem, and a successful save or any delete attempt reloads the list through SelectItem.
 */
#include "dbadmin/TEditorBaseForm.h"

#include "foundation/dialogs.h"

#include "ui_TEditorBaseForm.h"

#include <QStyle>

namespace Kestrova {

TEditorBaseForm::TEditorBaseForm(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TEditorBaseForm>())
{
    ui->setupUi(this);
    setModal(true);
    connect(ui->cbItems, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TEditorBaseForm::ItemIndexChanged);
    connect(ui->pbNew, &QPushButton::clicked, this, &TEditorBaseForm::NewClicked);
    connect(ui->pbDuplicate, &QPushButton::clicked, this, &TEditorBaseForm::DuplicateClicked);
    connect(ui->pbSave, &QPushButton::clicked, this, &TEditorBaseForm::SaveClicked);
    connect(ui->pbDelete, &QPushButton::clicked, this, &TEditorBaseForm::DeleteClicked);
}

TEditorBaseForm::~TEditorBaseForm() = default;

int TEditorBaseForm::exec()
{
    setWindowTitle(WindowTitle());
    // The fields must exist before SelectItem, which ends up in LoadItem. They are added anew on
    // each call, so an editor object serves one run.
    BuildFields(ui->glFields);
    if (!AddCustomFields(ui->glExtra)) {
        ui->fHLineActive->hide();
        ui->fExtra->hide();
    }
    SelectItem(InitialItem());
    SetEditMode(false, false);
    adjustSize();
    if (QWidget *parent = parentWidget())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), parent->geometry()));
    return QDialog::exec();
}

bool TEditorBaseForm::AddCustomFields(QGridLayout *)
{
    return false;
}

// The fields simply keep the values of the entry that was shown.
void TEditorBaseForm::DuplicateItem(const TEditorItem &) {}

QString TEditorBaseForm::DeleteConfirmationText() const
{
    return QStringLiteral("Confirm Deletion?");
}

TEditorItem TEditorBaseForm::InitialItem() const
{
    return TEditorItem();
}

// A false here or in CanDuplicate hides the button; in CanEdit or CanDelete it only disables it.
bool TEditorBaseForm::CanAdd() const
{
    return true;
}

bool TEditorBaseForm::CanDuplicate() const
{
    return true;
}

bool TEditorBaseForm::CanDelete() const
{
    return true;
}

bool TEditorBaseForm::CanEdit() const
{
    return true;
}

TEditorItem TEditorBaseForm::CurrentItem() const
{
    const int index = ui->cbItems->currentIndex();
    if (index < 0)
        return TEditorItem();
    return TEditorItem{ui->cbItems->currentText(), ui->cbItems->itemData(index, Qt::UserRole)};
}

int TEditorBaseForm::CurrentIndex() const
{
    return ui->cbItems->currentIndex();
}

void TEditorBaseForm::AppendFields(QGridLayout *layout, QWidget *fields)
{
    // An empty QGridLayout still reports one row, so the count decides: the first block goes to
    // row 0, the next to row 1. The span of -1 reaches the right edge.
    const int row = layout->count() == 0 ? 0 : layout->rowCount();
    layout->addWidget(fields, row, 0, 1, -1);
}

void TEditorBaseForm::SetEditMode(bool editingNow, bool newNow)
{
    // Set before the combo is touched below, because its change signal runs ItemIndexChanged at
    // once, and that goes by this flag.
    editing = editingNow;
    isNew = newNow;

    ui->cbItems->setEnabled(!editing);
    ui->fFields->setEnabled(editing);
    ui->fHLineActive->setEnabled(!editing);
    ui->fExtra->setEnabled(!editing);

    ui->pbNew->setVisible(CanAdd());
    ui->pbNew->setEnabled(!editing);
    ui->pbDuplicate->setVisible(CanDuplicate());
    ui->pbDuplicate->setEnabled(!editing);

    if (editing) {
        ui->pbSave->setText(QStringLiteral("Save"));
        ui->pbSave->setEnabled(true);
        ui->pbDelete->setText(QStringLiteral("Cancel"));
        ui->pbDelete->setEnabled(true);
        if (isNew) {
            // The combo shows no entry while a new record is edited.
            savedIndex = ui->cbItems->currentIndex();
            ui->cbItems->setCurrentIndex(-1);
        }
        return;
    }
    ui->pbSave->setText(QStringLiteral("Edit"));
    ui->pbSave->setEnabled(CanEdit());
    ui->pbDelete->setText(QStringLiteral("Delete"));
    ui->pbDelete->setEnabled(CanDelete());
    isNew = false;
    // Back to the entry shown before a new record was begun.
    if (ui->cbItems->currentIndex() == -1)
        ui->cbItems->setCurrentIndex(savedIndex);
}

void TEditorBaseForm::SelectItem(const TEditorItem &item)
{
    const QList<TEditorItem> items = LoadItems();
    ui->cbItems->clear();
    for (const TEditorItem &entry : items)
        ui->cbItems->addItem(entry.name, entry.id);
    // Only the name is used to find the entry. Without one, the load is requested by hand, so that
    // an empty list also shows a blank record.
    if (!item.name.isEmpty())
        ui->cbItems->setCurrentText(item.name);
    else
        ItemIndexChanged(ui->cbItems->currentIndex());
}

void TEditorBaseForm::ItemIndexChanged(int)
{
    // Clearing the combo for a new record must not load a blank item over the fields.
    if (editing)
        return;
    SetEditMode(false, false);
    LoadItem(CurrentItem());
}

void TEditorBaseForm::NewClicked()
{
    SetEditMode(true, true);
    NewItem();
}

void TEditorBaseForm::DuplicateClicked()
{
    // Taken before the mode changes: a new record sets the combo to -1, after which CurrentItem is
    // blank.
    const TEditorItem copy = CurrentItem();
    SetEditMode(true, true);
    DuplicateItem(copy);
}

void TEditorBaseForm::SaveClicked()
{
    if (!editing) {
        SetEditMode(true, false);
        return;
    }
    TEditorItem item = CurrentItem();
    const QString error = SaveItem(item);
    // On an error the form stays in edit mode with the input untouched.
    if (!error.isEmpty()) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Error Saving"),
                       QStringLiteral("Failed to save.\n") + error);
        return;
    }
    // Must come before SelectItem, whose combo changes are ignored while editing.
    SetEditMode(false, false);
    SelectItem(item);
}

void TEditorBaseForm::DeleteClicked()
{
    if (editing) {
        SetEditMode(false, false);
        // Discards what was typed. When an existing record was edited the combo index has not
        // changed, so no signal would reload it.
        LoadItem(CurrentItem());
        return;
    }
    if (ShowMessageBox(this, QMessageBox::Question, QStringLiteral("Deletion"),
                       DeleteConfirmationText(), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QString error = DeleteItem(CurrentItem());
    if (!error.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Error Deleting"),
                       QStringLiteral("Failed to delete.\n") + error);
    // Reloads after a failure too, since the rows may have changed elsewhere.
    SelectItem(TEditorItem());
}

} // namespace Kestrova
