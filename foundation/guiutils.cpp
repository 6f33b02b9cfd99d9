/*
 * Prepares widget trees for touch use, with an on-screen keyboard and drag scrolling, and offers
 * small helpers for tabs, list rows and window height. One shared state holds the forced flag and
 * the event filter that editors are given. Switching the keyboard or scrolling walks the named
 * descendants present at that moment, so widgets created later need another call. The file dialog
 * wrappers take the forced choice from their caller and do not read the shared flag.
 */
#include "foundation/guiutils.h"

#include "foundation/TOnScreenKeyboard.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScroller>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>

#include <algorithm>

namespace {

// Objects without a name are internal parts or throw-away widgets; only
// named ones are touched.
const QRegularExpression &NamedObject()
{
    static const QRegularExpression named(QStringLiteral("."));
    return named;
}

template <typename Widget, typename Action>
void ForEachNamed(QObject *root, Action action)
{
    // The search covers the whole subtree but not root itself, and it finds subclasses too.
    for (Widget *widget : root->findChildren<Widget *>(NamedObject()))
        action(widget);
}

void ShowKeyboardIf(bool forced)
{
    if (forced)
        OnScreenKeyboardInstance().Show();
}

} // namespace

TGUIUtilsState &KeyboardForcedFlag()
{
    static TGUIUtilsState state;
    return state;
}

void SetKeyboardForcedFlag(bool forced)
{
    // Changes the flag alone; event filters already installed on editors stay as they are.
    KeyboardForcedFlag().forced = forced;
}

TOnScreenKeyboard &OnScreenKeyboardInstance()
{
    static TOnScreenKeyboard keyboard;
    return keyboard;
}

void SetOnScreenKeyboardEnabled(QObject *root, bool on)
{
    TGUIUtilsState &state = KeyboardForcedFlag();
    // Set before the null check, so a call without a root still switches the flag.
    state.forced = on;
    if (!root)
        return;
    // Installing an installed filter only moves it to the front, so an
    // editor found under two classes still gets it once.
    const auto apply = [&state, on](QObject *editor) {
        // Removal works only with the very filter object that was installed, hence the shared
        // state.
        if (on)
            editor->installEventFilter(&state.filter);
        else
            editor->removeEventFilter(&state.filter);
    };
    ForEachNamed<QLineEdit>(root, apply);
    ForEachNamed<QTextEdit>(root, [&apply](QTextEdit *editor) {
        if (editor->objectName() != QLatin1String("tbAbout"))
            apply(editor);
    });
    ForEachNamed<QSpinBox>(root, apply);
    ForEachNamed<QDoubleSpinBox>(root, apply);
    ForEachNamed<QTimeEdit>(root, apply);
    ForEachNamed<QDateEdit>(root, apply);
    ForEachNamed<QDateTimeEdit>(root, apply);
}

QString GetExistingDirectoryWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                         const QString &directory, QFileDialog::Options options)
{
    // The dialog call blocks until the user is done, so the keyboard has to be up before it.
    ShowKeyboardIf(forced);
    return QFileDialog::getExistingDirectory(parent, caption, directory, options);
}

QString GetOpenFileNameWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter,
                                    QString *selectedFilter, QFileDialog::Options options)
{
    ShowKeyboardIf(forced);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter,
                                        options);
}

QString GetSaveFileNameWithKeyboard(bool forced, QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter,
                                    QString *selectedFilter, QFileDialog::Options options)
{
    ShowKeyboardIf(forced);
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter,
                                        options);
}

void SetKineticScrolling(QObject *root, bool on)
{
    if (!root)
        return;
    const auto apply = on ? EnableKineticScrolling : DisableKineticScrolling;
    ForEachNamed<QScrollArea>(root, apply);
    ForEachNamed<QTableWidget>(root, apply);
    // Reaches a QTableWidget a second time, since it is also a QTableView, so the action has to
    // bear repeating.
    ForEachNamed<QTableView>(root, apply);
}

void EnableKineticScrolling(QObject *object)
{
    if (!object)
        return;
    QScroller::grabGesture(object, QScroller::LeftMouseButtonGesture);
    if (QScroller::hasScroller(object)) {
        // Fresh defaults, except that the view never overshoots sideways.
        QScrollerProperties properties;
        properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                                   QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        // Replaces the scroller's whole property set, not just the overshoot policy.
        QScroller::scroller(object)->setScrollerProperties(properties);
    }
}

void DisableKineticScrolling(QObject *object)
{
    // Asking QScroller to ungrab would make a scroller for an object without one.
    if (object && QScroller::hasScroller(object))
        QScroller::ungrabGesture(object);
}

QString AddEditedMark(const QString &text)
{
    // "Setup" gains a star, "Setup*" keeps its single one, and an empty text does not become a
    // lone star.
    if (text.isEmpty() || text.endsWith(QLatin1Char('*')))
        return text;
    return text + QLatin1Char('*');
}

bool RemoveTabByText(QTabWidget *tabs, const QString &title)
{
    if (!tabs)
        return false;
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == title) {
            // Only the first match goes. The page widget is taken out of the tabs but not deleted.
            tabs->removeTab(index);
            return true;
        }
    }
    return false;
}

void SetListItemEnabled(QListWidget *list, int row, bool enabled)
{
    // item() gives null for a row out of range, so a bad row is ignored like a missing list.
    QListWidgetItem *item = list ? list->item(row) : nullptr;
    if (!item)
        return;
    Qt::ItemFlags flags = item->flags();
    flags.setFlag(Qt::ItemIsEnabled, enabled);
    item->setFlags(flags);
}

void EnableListItem(QListWidget *list, int row)
{
    SetListItemEnabled(list, row, true);
}

void DisableListItem(QListWidget *list, int row)
{
    SetListItemEnabled(list, row, false);
}

void GrowToShowWhole(QWidget *window)
{
    if (window->layout()) {
        window->layout()->activate();
    }
    // A tenth of the screen is left for the title bar.
    const QScreen *screen = window->screen();
    // Multiplying first keeps the integer arithmetic right: 1000 pixels give 900, while 9 / 10
    // alone would be 0. Without a screen, room is the current height, so the window does not grow.
    const int room = screen ? screen->availableGeometry().height() * 9 / 10 : window->height();
    // heightForWidth gives -1 when height does not depend on width; the test below then leaves the
    // window alone.
    const int needed = std::min(window->heightForWidth(window->width()), room);
    if (needed > window->height()) {
        window->resize(window->width(), needed);
    }
}
