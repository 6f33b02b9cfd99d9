// Every window the program opens without a kiosk, offscreen under the program's own style
// sheets and fonts, in the normal and the touch layout: each text shown fits its widget, each
// field of a scroll area can be scrolled into view, and the report window shows its page.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "diagnostics/TDiagnosticsForm.h"
#include "foundation/TElidedLabel.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "logs/TLogReportForm.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QAbstractSpinBox>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QtMath>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// A text may overhang its area by this much: a pixel of rounding, no letter.
constexpr int kSlack = 1;
// The main window's size, which every other window fits in.
const QSize kDefaultSize(1000, 690);

// Builds the name under which a problem is listed: the object names from the window down to the
// widget, then the class in brackets, as in "window/page/pbGraph (QPushButton)". Unnamed widgets
// and those with Qt's own "qt_" names are left out of the path, so for such a widget the path ends
// at its nearest named ancestor.
QString Describe(const QWidget *widget)
{
    QStringList path;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            path.prepend(w->objectName());
        // A dialog can have a parent widget too; without this stop its path would run on into the
        // window that owns it.
        if (w->isWindow())
            break;
    }
    return QStringLiteral("%1 (%2)").arg(path.join(QLatin1Char('/')),
                                         QLatin1String(widget->metaObject()->className()));
}

QString SizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Widgets that belong to another widget's inner workings and are judged with it.
bool IsInner(const QWidget *widget, const QWidget *window)
{
    // The walk starts at the parent, so a combo box is not inner itself while its line edit is. It
    // ends before `window`, whose own type therefore plays no part.
    for (const QWidget *p = widget->parentWidget(); p && p != window; p = p->parentWidget()) {
        // QScrollArea is exempt because it holds ordinary fields that need checking. The children
        // of other scroll areas, such as a table's headers, are the view's own parts.
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p)
            || qobject_cast<const QTabBar *>(p) || qobject_cast<const QScrollBar *>(p)
            || (qobject_cast<const QAbstractScrollArea *>(p)
                && !qobject_cast<const QScrollArea *>(p)))
            return true;
    }
    return false;
}

// The checks of one window: texts that do not fit their widget, widgets that stick out of a
// parent and fields that a scroll area cannot bring into view.
class TReadabilityCheck
{
public:
    void Check(QWidget *window)
    {
        // The search is recursive, so nested containers need no walk of their own.
        const QList<QWidget *> widgets = window->findChildren<QWidget *>();
        for (QWidget *widget : widgets) {
            // Widgets on a tab page that is not current are invisible and skipped here, which is
            // why CheckAllPages turns the pages and calls this again.
            if (!widget->isVisible() || IsInner(widget, window))
                continue;
            // Where a label's text lies; any other widget is looked at whole.
            QRect shown = widget->rect();
            // The order of the casts matters at the end: QTextEdit is itself a
            // QAbstractScrollArea, so it must be tried before the last branch. That branch lets
            // line edits and other scroll areas through to the place check without measuring text,
            // and drops plain containers.
            if (auto *label = qobject_cast<QLabel *>(widget))
                shown = CheckLabel(label);
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                CheckButton(button);
            else if (auto *combo = qobject_cast<QComboBox *>(widget))
                CheckCombo(combo);
            else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
                CheckSpinBox(spin);
            else if (auto *box = qobject_cast<QGroupBox *>(widget))
                CheckGroupBox(box);
            else if (auto *bar = qobject_cast<QTabBar *>(widget))
                CheckTabBar(bar);
            else if (auto *text = qobject_cast<QTextEdit *>(widget))
                CheckTextEdit(text);
            else if (!qobject_cast<QLineEdit *>(widget)
                     && !qobject_cast<QAbstractScrollArea *>(widget))
                continue;
            // CheckLabel returns an empty rectangle for a label without text to judge, and such a
            // label is not placed either.
            if (!shown.isEmpty())
                CheckPlace(widget, shown);
        }
    }

    QStringList Problems() const { return problems; }
    void Note(const QString &problem) { problems << problem; }

private:
    // Drops repeats, because CheckAllPages looks at the same window once per tab page and widgets
    // outside the tabs are met again each time. Note() appends without this test.
    void Add(const QWidget *widget, const QString &text)
    {
        const QString problem = Describe(widget) + QStringLiteral(": ") + text;
        if (!problems.contains(problem))
            problems << problem;
    }

    // Width and height are compared separately, and one overrun is enough. With a slack of 1, a
    // text that needs 120 pixels passes in an area 119 wide and is reported in one 118 wide.
    void NeedsRoom(const QWidget *widget, const QString &text, const QSize &needed,
                   const QSize &has)
    {
        if (needed.width() > has.width() + kSlack || needed.height() > has.height() + kSlack)
            Add(widget, QStringLiteral("\"%1\" needs %2, has %3")
                            .arg(text, SizeText(needed), SizeText(has)));
    }

    // Works out the area QLabel leaves for its text, measures the text against it and returns the
    // rectangle the text covers. Check passes that rectangle to CheckPlace, so a wide label may
    // stick out of its parent as long as its text does not.
    QRect CheckLabel(QLabel *label)
    {
        // A label that shortens its text shows what fits and the whole text in its tool tip.
        auto *elided = qobject_cast<TElidedLabel *>(label);
        const QString text = elided ? elided->ShownText() : label->text();
        // A label that shows a picture or a film has no text to measure, so it gets the same empty
        // result as one without text.
        if (text.isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
            return QRect();
        const int margin = label->margin();
        QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // A negative indent tells QLabel to choose one itself: none without a frame, half the
        // width of an "x" with one. The same rule is applied here so that the area matches what is
        // drawn.
        int indent = label->indent();
        if (indent < 0 && label->frameWidth() > 0)
            indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
        if (indent > 0)
            area.setWidth(area.width() - indent);
        // Under AutoText the label decides by the content, so the same Qt test is used. Rich text
        // measured as plain text would count its tags as letters.
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        QSize needed;
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            // A QTextDocument has a margin of its own by default, which would make the text seem
            // larger than it is in the label.
            document.setDocumentMargin(0);
            document.setHtml(text);
            // A wrapped text is laid out in the width the label has, so too little width shows up
            // as extra height. Without wrapping the document keeps its natural width.
            if (label->wordWrap())
                document.setTextWidth(area.width());
            needed = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
        } else {
            // QLabel treats "&" as a shortcut mark when it has a buddy and as a plain character
            // otherwise, so the mark is left out of the measurement in the first case alone.
            const int flags = (label->wordWrap() ? Qt::TextWordWrap : 0)
                              | (label->buddy() ? Qt::TextShowMnemonic : 0);
            // The rectangle's width sets where wrapped lines break. Its height of 100000 is there
            // so as not to limit them, which makes the resulting height the one the text needs.
            needed = label->fontMetrics()
                         .boundingRect(QRect(0, 0, area.width(), 100000), flags, text)
                         .size();
        }
        // Line breaks become blanks so that a problem stays on one line of the output.
        NeedsRoom(label, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), needed,
                  area.size());
        // Places the text by the label's alignment. A text 80 wide, left aligned in an area 200
        // wide, yields the left 80 pixels. A text larger than its area is cut down to it, since
        // NeedsRoom has already reported the lack of room.
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                   needed.boundedTo(area.size()), area);
    }

    // Asks the button's style for the contents rectangle, so the room taken by borders and
    // indicators is left out. Buttons that are neither push buttons, check boxes nor radio buttons
    // are not measured, but Check still judges their place.
    void CheckButton(QAbstractButton *button)
    {
        if (button->text().isEmpty())
            return;
        // initFrom() fills in the state, rectangle and font metrics common to widgets; text, icon
        // and button features must be set by hand. The features matter because a style may draw a
        // flat or default button with a different frame.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (auto *push = qobject_cast<QPushButton *>(button)) {
            if (push->isFlat())
                option.features |= QStyleOptionButton::Flat;
            if (push->isDefault())
                option.features |= QStyleOptionButton::DefaultButton;
            if (push->autoDefault())
                option.features |= QStyleOptionButton::AutoDefaultButton;
        } else if (qobject_cast<QCheckBox *>(button)) {
            element = QStyle::SE_CheckBoxContents;
        } else if (qobject_cast<QRadioButton *>(button)) {
            element = QStyle::SE_RadioButtonContents;
        } else {
            return;
        }
        const QRect area = button->style()->subElementRect(element, &option, button);
        // The mnemonic flag keeps the "&" out of the width: "&Save" is measured as "Save".
        QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        // The icon shares the contents rectangle with the text. One 16 pixels wide adds 20 to the
        // width needed.
        if (!button->icon().isNull())
            needed.rwidth() += button->iconSize().width() + 4;
        NeedsRoom(button, button->text(), needed, area.size());
    }

    // Measures the current entry in the edit field the style leaves beside the arrow. The other
    // entries of the list are not looked at.
    void CheckCombo(QComboBox *combo)
    {
        const QString text = combo->currentText();
        if (text.isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = text;
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        QRect area = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, combo);
        // A line edit keeps a margin of two pixels on either side of its text.
        if (combo->isEditable())
            area.adjust(2, 0, -2, 0);
        // Flags of 0 measure the entry as written, so an "&" in it counts as a character.
        NeedsRoom(combo, text, combo->fontMetrics().size(0, text), area.size());
    }

    // The text of a spin box is drawn by a line edit inside it, which IsInner keeps from being
    // checked by itself. It is measured here with its prefix and suffix, and a problem is listed
    // under the spin box. The value shown is judged, not the widest one in the range.
    void CheckSpinBox(QAbstractSpinBox *spin)
    {
        const QLineEdit *edit = spin->findChild<QLineEdit *>();
        if (!edit || edit->displayText().isEmpty())
            return;
        const QRect area = edit->contentsRect().adjusted(2, 0, -2, 0);
        NeedsRoom(spin, edit->displayText(), edit->fontMetrics().size(0, edit->displayText()),
                  area.size());
    }

    void CheckGroupBox(QGroupBox *box)
    {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // The check box stands beside the title, so the style must know of it to place the title
        // correctly.
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (box->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, box);
        // The style may return a title rectangle that runs beyond the box, where nothing is drawn.
        // A title 180 wide that starts at 8 in a box 150 wide keeps 142 pixels and is reported.
        const QRect area = title.intersected(box->rect());
        NeedsRoom(box, box->title(), box->fontMetrics().size(Qt::TextShowMnemonic, box->title()),
                  area.size());
    }

    // Judges the bar as a whole first, then its tabs one by one, since the captions are drawn by
    // the bar and are no widgets of their own.
    void CheckTabBar(QTabBar *bar)
    {
        // QTabBar shows its two arrow buttons when the tabs do not fit. One visible arrow is
        // enough for a finding.
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>()) {
            if (arrow->isVisible()) {
                Add(bar, QStringLiteral("needs scroll arrows for its tabs"));
                break;
            }
        }
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect tab = bar->tabRect(i);
            // A tab outside the bar is reported for its place, and its caption is then not
            // measured.
            if (!bar->rect().contains(tab)) {
                Add(bar, QStringLiteral("tab \"%1\" lies outside the bar").arg(bar->tabText(i)));
                continue;
            }
            // A bar that elides its captions shortens them on purpose.
            if (bar->elideMode() != Qt::ElideNone)
                continue;
            QStyleOptionTab option;
            option.initFrom(bar);
            // initFrom() has set the rectangle of the whole bar. It must be replaced by that of
            // the tab, or the style would return the text area for a tab as wide as the bar.
            option.rect = tab;
            option.text = bar->tabText(i);
            option.shape = bar->shape();
            const QRect area = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
            NeedsRoom(bar, bar->tabText(i),
                      bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)), area.size());
        }
    }

    // A text box without scroll bars shows its whole document.
    void CheckTextEdit(QTextEdit *edit)
    {
        // Either policy that allows a scroll bar is enough to leave the box out.
        if (edit->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
            || edit->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return;
        // The document is compared with the viewport, the part of the box that shows text inside
        // its frame. The problem quotes the first 40 characters, as the text may be long.
        const QSize needed = edit->document()->size().toSize();
        NeedsRoom(edit, edit->toPlainText().left(40), needed, edit->viewport()->size());
    }

    // The widget lies inside each of its parents; inside a scroll area, it can be scrolled
    // into view whole.
    void CheckPlace(QWidget *widget, QRect rect)
    {
        // `rect` starts in the widget's own coordinates and is moved into those of the next parent
        // on each turn. A text at 0 to 79 in a label at x 10 becomes 10 to 89 and does not fit a
        // parent 80 wide. The first parent that cuts it ends the walk, so a widget gives one
        // finding at most per pass.
        for (QWidget *child = widget; !child->isWindow(); child = child->parentWidget()) {
            QWidget *parent = child->parentWidget();
            auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget());
            // This test comes before the translation below, so `rect` is still in the coordinates
            // of the scrolled contents. Adding the position of the contents would mix in the
            // current scroll offset.
            if (area && area->viewport() == parent) {
                // Only fields are brought into view; a group taller than the view is scrolled through.
                if (child != widget && !qobject_cast<QGroupBox *>(widget)
                    && !qobject_cast<QAbstractScrollArea *>(widget))
                    CheckReach(widget, area, rect);
                // The parents beyond a scroll area do not concern this widget. The area is a
                // widget that Check places on its own account.
                return;
            }
            rect.translate(child->pos());
            if (!parent->rect().contains(rect)) {
                Add(widget, QStringLiteral("runs past the edge of %1").arg(Describe(parent)));
                return;
            }
        }
    }

    // Expects `rect` in the coordinates of the scrolled contents. The field must fit the view
    // whole, and its far edges must lie within the view once the bars are at their maximum. With a
    // view 300 high and a maximum of 200, a field whose last row is 479 needs 480 - 300 = 180 and
    // passes.
    void CheckReach(QWidget *widget, QAbstractScrollArea *area, const QRect &rect)
    {
        const QSize view = area->viewport()->size();
        // With the bar switched off the user has nothing to drag, so the distance counts as 0 even
        // if the hidden bar has a range.
        const auto reach = [](const QScrollBar *bar, Qt::ScrollBarPolicy policy) {
            return policy == Qt::ScrollBarAlwaysOff ? 0 : bar->maximum();
        };
        const int right = reach(area->horizontalScrollBar(), area->horizontalScrollBarPolicy());
        const int down = reach(area->verticalScrollBar(), area->verticalScrollBarPolicy());
        // QRect::right() and bottom() give the last pixel inside, hence the + 1 to get the edge.
        if (rect.width() > view.width() + kSlack || rect.right() + 1 - view.width() > right + kSlack
            || rect.height() > view.height() + kSlack
            || rect.bottom() + 1 - view.height() > down + kSlack)
            Add(widget, QStringLiteral("cannot be scrolled into view in %1").arg(Describe(area)));
    }

    QStringList problems;
};

// Layouts and scroll areas settle through posted events.
void Settle()
{
    // One round may not be enough: a layout event resizes a widget, and that posts further events.
    // Ten is a fixed bound rather than a wait for an empty queue.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        // processEvents() by itself can leave objects given to deleteLater() waiting when no event
        // loop is running, so their deletion is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the check on the window as shown, then on every page of every tab widget in it.
void CheckAllPages(QWidget *window, TReadabilityCheck &check)
{
    Settle();
    check.Check(window);
    // A std::function rather than a plain lambda, because it calls itself for tab widgets nested
    // in a page.
    std::function<void(QWidget *)> visit = [&](QWidget *root) {
        for (QTabWidget *tabs : root->findChildren<QTabWidget *>()) {
            // A tab widget on a hidden page is passed over here and met again when that page is
            // turned to, through the call to `visit` below. Those of other windows owned by this
            // one are not touched.
            if (!tabs->isVisible() || tabs->window() != window)
                continue;
            const int shown = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Settle();
                // The whole window is checked, not just the page, so that parents outside the page
                // are included in CheckPlace. Findings met again are dropped by Add.
                check.Check(window);
                visit(tabs->widget(i));
            }
            // The page found on entry is put back, so the window is left as the caller had it.
            tabs->setCurrentIndex(shown);
        }
    };
    visit(window);
}

// Fills the status through its XML parser with long values, so that the panel's labels hold text
// worth measuring. The test later expects the 180 days in lServiceDue, so the two must be changed
// together.
TStatus FullLengthStatus()
{
    TStatus status;
    status.ParseXml(QByteArrayLiteral(
        "<status.cgi><success value=\"1\"/><ProcessState value=\"Purge with sample\"/>"
        "<Serial value=\"12345678\"/><Firmware value=\"1.0900 Release 2024-03-15 build 27\"/>"
        "<Bootloader value=\"1.0003\"/><SSSerial value=\"SS12345678\"/>"
        "<SSFirmware value=\"2.0100\"/><TestCount value=\"123456\"/>"
        "<DaysTillService value=\"180\"/><CoinCount value=\"99999\"/>"
        "<LastResult value=\"0\"/></status.cgi>"));
    return status;
}

// Serial, firmware and bootloader repeat the values of FullLengthStatus, so both messages describe
// the same kiosk.
TDiagnostics FullLengthDiagnostics()
{
    TDiagnostics diagnostics;
    diagnostics.ParseXml(
        QByteArrayLiteral("<diagnostics.cgi><success value=\"1\"/><Serial value=\"12345678\"/>"
                          "<Firmware value=\"1.0900 Release 2024-03-15 build 27\"/>"
                          "<Bootloader value=\"1.0003\"/><Date value=\"15/03/24\"/>"
                          "<Time value=\"14:05:09\"/><Errors1 value=\"FFFFFFFF\"/>"
                          "<Keypad value=\"48\"/><Barometer value=\"101325\"/>"
                          "<dtCal30 value=\"-99\"/></diagnostics.cgi>"));
    return diagnostics;
}

// Encodes a picture of one colour in memory. The fill should stay distinct from the report
// window's background, since DrawnShare counts the pixels that differ from it.
QByteArray Jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into `bytes` and must be open before save() can use it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The share of the page area of a report window that is not plain background.
double DrawnShare(TLogReportForm *report)
{
    const QImage shot = report->grab().toImage();
    // The geometry is relative to the window, as the grabbed picture is, so it can serve as pixel
    // coordinates at a device pixel ratio of 1.
    const QRect page = report->centralWidget()->geometry();
    // One pixel just inside the bottom right corner stands for the background; what differs from
    // it counts as drawn.
    const QRgb background = shot.pixel(page.right() - 1, page.bottom() - 1);
    int drawn = 0;
    // Samples every second pixel both ways, which the divisor below matches: a page of 800x600
    // gives 400 x 300 = 120000 samples.
    for (int y = page.top(); y <= page.bottom(); y += 2)
        for (int x = page.left(); x <= page.right(); x += 2)
            drawn += shot.pixel(x, y) != background;
    return double(drawn) / ((page.width() / 2) * (page.height() / 2));
}

} // namespace

// Walks every box it is handed before answering it as escaped.
class TReadingAnswerer : public TScriptedDialogAnswerer
{
public:
    explicit TReadingAnswerer(TReadabilityCheck &check) : check(check) {}

    // The box must really be shown, since the check passes over invisible widgets and sizes are
    // settled on showing. It is hidden again before the base class supplies the scripted answer.
    QMessageBox::StandardButton AnswerMessageBox(QMessageBox &box) override
    {
        box.show();
        Settle();
        check.Check(&box);
        box.hide();
        return TScriptedDialogAnswerer::AnswerMessageBox(box);
    }

    // The next dialog runs for real, is checked page by page, worked by `drive` and closed.
    void ReadNextDialog(std::function<void(QDialog &)> drive = nullptr)
    {
        // Must be called before the click that opens the dialog, because that click does not
        // return until the dialog ends. `drive` is captured by value, as it runs after this method
        // has returned.
        RunNextDialog([this, drive](QDialog &dialog) {
            CheckAllPages(&dialog, check);
            // Comes after the check, so the dialog is judged in the state it opened in.
            if (drive)
                drive(dialog);
            dialog.reject();
        });
    }

private:
    // Held by reference, so the check must be declared before the answerer and outlive it.
    TReadabilityCheck &check;
};

// Runs one test over six rows of layout, storage and size. The singletons are made once and shared
// by the rows, while the main window is built anew for each. A row therefore has to set the
// options it depends on before it creates the window.
class TestReadableWindows : public QObject
{
    Q_OBJECT

private:
    // A member rather than a local, so that cleanup() can destroy it even when a failed check
    // leaves the test early.
    std::unique_ptr<MainWindow> window;
    QTemporaryDir folder;

    // Returns null if the main window has no child of that type and name; the type must match as
    // well as the name.
    template <typename T>
    T *Child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Qt's list of top-level widgets also contains hidden ones, such as windows created but not
    // yet shown.
    static QList<QWidget *> ShownWindows()
    {
        QList<QWidget *> shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                shown << top;
        return shown;
    }

    // Windows shown now that were not shown `before`.
    static QList<QWidget *> NewWindows(const QList<QWidget *> &before)
    {
        QList<QWidget *> opened;
        for (QWidget *top : ShownWindows())
            if (!before.contains(top))
                opened << top;
        return opened;
    }

    // Clicks the button and checks every window it opens, which is then closed.
    void CheckWindowsOpenedBy(QAbstractButton *button, TReadabilityCheck &check)
    {
        // Taken before the click, so that the main window and others already open are not checked
        // or closed. A window that existed hidden and is shown by the click counts as new.
        const QList<QWidget *> before = ShownWindows();
        button->click();
        Settle();
        const QList<QWidget *> opened = NewWindows(before);
        // Without this, a button that opens nothing would pass unnoticed. On failure it leaves
        // this helper, and the test function carries on with its next step.
        QVERIFY2(!opened.isEmpty(), qPrintable(button->objectName()));
        for (QWidget *top : opened) {
            // A window that fills the screen is looked at in the main window's size.
            if (top->isMaximized()) {
                // Leaving the maximized state comes first, so that the new size applies to the
                // normal window.
                top->showNormal();
                top->resize(kDefaultSize);
            }
            // A window whose minimum is larger than 1000x690 keeps that minimum after the resize
            // and is noted here.
            if (top->width() > kDefaultSize.width() || top->height() > kDefaultSize.height())
                check.Note(QStringLiteral("%1 does not fit in %2: it needs %3")
                               .arg(Describe(top), SizeText(kDefaultSize), SizeText(top->size())));
            CheckAllPages(top, check);
            top->close();
        }
        // Lets windows that delete themselves on closing go before the next snapshot is taken.
        Settle();
    }

    // Sets the same SQLite connection for both values of `enabled`, which alone decides whether it
    // is used. The file lies in the temporary folder, so it is shared by the rows and removed with
    // the test object.
    void UseDatabase(bool enabled)
    {
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        TNVXSQLSettings connection;
        connection.SetConnectionName(QStringLiteral("Logs"));
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetDatabaseName(folder.filePath(QStringLiteral("logs.db")));
        settings->SetDatabaseList(TNVXSQLSettingsList({connection}));
        settings->SetDatabase(connection);
        settings->SetDatabaseEnabled(enabled);
        // Closed last, so that a connection opened for an earlier row does not outlive the change
        // of settings.
        GetDatabase()->Close();
    }

private slots:
    void initTestCase()
    {
        // Has to precede CreateSingletons(), so that settings stored by an earlier run cannot
        // influence the layout under test.
        QFile::remove(TKVUSettings::StandardIniFile());
        CreateSingletons();
        // USB without a kiosk: the port list reads "No devices found".
        GetSettings()->SetConnectionMethod(QStringLiteral("USB"));
    }

    void cleanup()
    {
        // Runs after each row, passed or failed. The main window goes first along with the windows
        // it owns, and the loop then closes what is left at the top level.
        window.reset();
        for (QWidget *top : QApplication::topLevelWidgets())
            top->close();
    }

    void cleanupTestCase()
    {
        // The thread is stopped before the singletons are released, so that it does not run on
        // while they are being taken down.
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    // The "files" rows switch the database off, which also skips the database manager's dialogs at
    // the end of the test. The wider size is run with the database on, in both layouts.
    void everyTextFits_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<bool>("database");
        QTest::addColumn<QSize>("size");
        QTest::newRow("database, default size") << false << true << kDefaultSize;
        QTest::newRow("files, default size") << false << false << kDefaultSize;
        // As a geometry saved on a larger screen restores it.
        QTest::newRow("database, wider") << false << true << QSize(1280, 800);
        // The touch layout's larger fonts and controls.
        QTest::newRow("touch, database, default size") << true << true << kDefaultSize;
        QTest::newRow("touch, files, default size") << true << false << kDefaultSize;
        QTest::newRow("touch, database, wider") << true << true << QSize(1280, 800);
    }

    // The main window with a full status panel and every page, then each window and dialog
    // that opens without a kiosk.
    void everyTextFits()
    {
        QFETCH(bool, touch);
        QFETCH(bool, database);
        QFETCH(QSize, size);
        UseDatabase(database);
        GetSettings()->SetTouchStyle(touch);
        // Loaded after the touch option is set and before the window is built, so that the window
        // is laid out with the fonts and style of its row.
        GetSettings()->LoadFontsAndStyleSheet();
        TReadabilityCheck check;
        TReadingAnswerer answerer(check);
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);

        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
        window->resize(size);
        Settle();
        // Fails if the layout demands more than the row's size, since Qt does not shrink a window
        // below its minimum. It is repeated after the page walk, where a larger page could have
        // stretched the window.
        QCOMPARE(window->size(), size);
        const std::shared_ptr<TCommsConnectionManager> manager = GetCommsManager();
        // Emitting the manager's signals by hand stands in for the messages of a connected kiosk.
        emit manager->StatusChanged(FullLengthStatus());
        emit manager->DiagnosticsChanged(FullLengthDiagnostics());
        Settle();
        // Shows that the status reached the panel. Otherwise the labels could be empty, and
        // CheckLabel passes over empty ones.
        QCOMPARE(Child<QLabel>("lServiceDue")->text(), QString("in 180 days"));
        QCOMPARE(Child<QComboBox>("cbComPort")->currentText(), QString("No devices found"));

        // Log rows for the table, its report and its graph, opened from a file of the longest
        // name the page offers in the default logs folder.
        auto *logForm = window->findChild<TLogForm *>();
        const QString logFile = GetSettings()->LogsPath()
                                + "/2019-03-07/12345678_2019-03-07_Internal_QA-Tests-Factory.csv";
        QVERIFY(QDir().mkpath(QFileInfo(logFile).path()));
        QVERIFY(TLog(QString(),
                     QStringLiteral("2019-03-07,08:00:00,12345678,Normal Test,Test Successful,"
                                    "0.045,Jo,Smith\n"
                                    "2019-03-07,08:05:00,12345678,Normal Test,Test Failed,"
                                    "0.120,Alexandra,Montgomery-Smithers\n"))
                    .WriteFile(logFile));
        QVERIFY(logForm->LoadLogFile(logFile));
        auto *source = logForm->findChild<QLabel *>(QStringLiteral("lLogSource"));
        QCOMPARE(source->text(), logFile);
        // The configuration pages name the file they opened the same way.
        for (QLabel *label : window->findChildren<QLabel *>()) {
            // No configuration file is opened in this test, so the long path is written into the
            // labels directly.
            if (label->objectName() == "lSource" || label->objectName() == "lMessagesSource")
                label->setText(GetSettings()->ConfigsPath()
                               + "/2019-03-07/12345678_Kestrova_Configuration_Backup.qzf");
        }
        CheckAllPages(window.get(), check);
        QCOMPARE(window->size(), size);

        auto *table = logForm->findChild<QTableView *>(QStringLiteral("mainContents"));
        // The page walk has put back whatever page was current, so the first one is selected
        // explicitly before working with the log table.
        Child<QTabWidget>("tabWidget")->setCurrentIndex(0);
        logForm->CellDoubleClick(table->model()->index(0, 2));
        TLogReportForm *report = logForm->ReportWindow();
        QVERIFY(report->isVisible());
        CheckAllPages(report, check);
        // One percent of the samples is enough for a page of a few text lines, while a blank
        // window stays near 0.
        if (DrawnShare(report) < 0.01)
            check.Note(QStringLiteral("the report window shows no page"));
        report->close();
        // The graph is drawn from the selected rows, so both logs are selected before its button
        // is pressed.
        table->selectAll();
        CheckWindowsOpenedBy(Child<QPushButton>("pbGraph"), check);

        // The camera test's photo in its own report window.
        auto *diagnostics = window->findChild<TDiagnosticsForm *>();
        const QList<QWidget *> before = ShownWindows();
        diagnostics->ShowCameraTestImage(TLogImage(QStringLiteral("photo.jpg"), Jpeg(640, 480)));
        Settle();
        const QList<QWidget *> photo = NewWindows(before);
        // Also guards the calls to first() below, which need a window in the list.
        QCOMPARE(photo.size(), 1);
        // A photo is a solid area, so a fifth of the page is asked for here instead of the
        // hundredth used for text.
        if (DrawnShare(qobject_cast<TLogReportForm *>(photo.first())) < 0.2)
            check.Note(QStringLiteral("the photo window shows no photo"));
        photo.first()->close();

        CheckWindowsOpenedBy(Child<QPushButton>("pMFC"), check);
        CheckWindowsOpenedBy(Child<QPushButton>("pQATests"), check);
        CheckWindowsOpenedBy(Child<QPushButton>("pSSUpdater"), check);

        // Armed before the click on pbAddUser, which returns once the dialog has been checked and
        // rejected.
        answerer.ReadNextDialog();
        Child<QTabWidget>("tabWidget")->setCurrentIndex(1);
        Child<QTabWidget>("twConfig")->setCurrentIndex(2);
        Child<QPushButton>("pbAddUser")->click();

        window->LabelLinkOnClicked(QUrl(QStringLiteral("aboutQt")));

        if (database) {
            // The manager with each of its editors.
            answerer.ReadNextDialog([&answerer](QDialog &manager) {
                for (const char *editor : {"pbManageConnections", "pbManageDevices",
                                           "pbManageDeviceConfigs", "pbManageLocationConfigs"}) {
                    // A missing or disabled button leaves this function early; the manager is
                    // still rejected afterwards by ReadNextDialog.
                    auto *button = manager.findChild<QPushButton *>(QLatin1String(editor));
                    QVERIFY2(button && button->isEnabled(), editor);
                    // The answer for the manager itself is already in use, so the next one can be
                    // armed from inside it. Each click returns after its editor has closed, which
                    // keeps the four editors one after another.
                    answerer.ReadNextDialog();
                    button->click();
                }
            });
            Child<QPushButton>("pbDBConnections")->click();
        }
        // A dialog nobody had armed an answer for is reported before the readability findings.
        QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
        // The problems are gathered and printed together, so one run lists them for the whole row
        // instead of stopping at the first.
        for (const QString &problem : check.Problems())
            qWarning().noquote() << problem;
        QVERIFY2(check.Problems().isEmpty(), "texts or fields that cannot be read, listed above");
    }
};

// Creates the application object the widgets need and runs the slots. As the class is declared in
// a .cpp file, the moc file must be included after it, or the code behind Q_OBJECT would be
// missing at link time.
QTEST_MAIN(TestReadableWindows)
#include "tst_readablewindows.moc"
