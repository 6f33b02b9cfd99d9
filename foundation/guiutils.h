#ifndef KESTROVA_FOUNDATION_GUIUTILS_H
#define KESTROVA_FOUNDATION_GUIUTILS_H

#include "foundation/TGUIUtilsEventFilter.h"

#include <QFileDialog>
#include <QString>

class QListWidget;
class QObject;
class QTabWidget;
class QWidget;
class TOnScreenKeyboard;

// Widget routines for touch panels and for the forms' edited marks.

// The process-wide state of the forced on-screen keyboard, made on first use.
struct TGUIUtilsState
{
    bool forced = false;
    Kestrova::TGUIUtilsEventFilter filter;
};

TGUIUtilsState &KeyboardForcedFlag();
// Sets the forced flag only; SetOnScreenKeyboardEnabled also (un)installs the filter.
void SetKeyboardForcedFlag(bool forced);
// The process-wide on-screen keyboard, made on first use.
TOnScreenKeyboard &OnScreenKeyboardInstance();

// Switches the forced keyboard on or off for the named editors below the root
// (line, text, spin, double spin, time, date and date-time editors; never the
// About box text "tbAbout"). Editors made later are not covered until it runs again.
void SetOnScreenKeyboardEnabled(QObject *root, bool on);

// The standard file dialogs, with the on-screen keyboard brought up first
// when forced is set so that a name can be typed on a touch panel.
QString GetExistingDirectoryWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                         const QString &directory,
                                         QFileDialog::Options options = QFileDialog::ShowDirsOnly);
QString GetOpenFileNameWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter,
                                    QString *selectedFilter = nullptr,
                                    QFileDialog::Options options = QFileDialog::Options());
QString GetSaveFileNameWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter,
                                    QString *selectedFilter = nullptr,
                                    QFileDialog::Options options = QFileDialog::Options());

// Finger-drag scrolling for the named scroll areas and tables below the root.
void SetKineticScrolling(QObject *root, bool on);
void EnableKineticScrolling(QObject *object);
void DisableKineticScrolling(QObject *object);

// The title with "*" appended once; an empty title stays empty.
QString AddEditedMark(const QString &text);
// Removes the first tab with exactly this title; true when one was removed.
bool RemoveTabByText(QTabWidget *tabs, const QString &title);
void SetListItemEnabled(QListWidget *list, int row, bool enabled);
void EnableListItem(QListWidget *list, int row);
void DisableListItem(QListWidget *list, int row);
// Makes the window taller where its layout needs more height at its width (a line of text
// shown after the window was sized), no taller than the screen leaves room for.
void GrowToShowWhole(QWidget *window);

#endif
