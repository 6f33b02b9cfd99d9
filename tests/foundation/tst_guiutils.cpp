/*
 * Drives the widget helpers with real windows, focus changes and file dialogs, and checks their
 * effect on the on-screen keyboard, kinetic scrolling, tab titles and list rows. Before the first
 * test, two small scripts are put into a temporary folder and PATH is pointed at it, so that
 * bringing up the keyboard adds a line to a log. The log grows through the whole run, so a test
 * notes the count at its start and compares the difference. The forced flag is shared by the
 * process as well and is reset after each test. The later tests look at widget state alone.
 */
#include "foundation/TOnScreenKeyboard.h"
#include "foundation/guiutils.h"

#include <QtTest>
#include <QtWidgets>

// The process-wide keyboard is Onboard here, played by a stand-in script
// that logs every start; the stand-in dbus-send logs every later Show. So
// the log has one line per time the keyboard was brought up.
class tst_GuiUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void focusShowsKeyboardOnNamedEditorsOnly_data();
    void focusShowsKeyboardOnNamedEditorsOnly();
    void switchingOffRemovesFilterAndOnTwiceKeepsOne();
    void fileDialogsShowKeyboardFirstOnlyWhenForced_data();
    void fileDialogsShowKeyboardFirstOnlyWhenForced();
    void kineticScrollingReachesNamedViewsOnly();
    void disablingKineticScrollingLeavesOtherObjectsAlone();
    void editedMarkIsAppendedOnce_data();
    void editedMarkIsAppendedOnce();
    void removesFirstTabWithTitle();
    void listRowEnabledFlagLeavesOtherFlags();

private:
    // These two and FocusInActiveWindow are helpers. They are kept out of the slots section,
    // because Qt Test would take a private slot without arguments for a test.
    int Shows() const;
    void ExpectShows(int shows);
    void FocusInActiveWindow(QWidget *window, QWidget *target);

    // Belongs to the test object, so the scripts and the log outlive the single tests and go when
    // the object does.
    QTemporaryDir dir;
    QByteArray savedPath;
};

// The order matters: the scripts must exist and PATH must lead to them before the shared keyboard
// object is first asked whether it is available.
void tst_GuiUtils::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    for (const char *name : {"onboard", "dbus-send"}) {
        QFile script(dir.filePath(QStringLiteral("bin/") + QLatin1String(name)));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each run appends one line: the program name without its folder, then its arguments. The
        // script needs nothing beyond what the shell has built in, because PATH leads to no other
        // programs.
        script.write(QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" >> '%1'\n")
                         .arg(dir.filePath(QStringLiteral("log")))
                         .toUtf8());
        // Closing flushes the text, so the script is complete before anything can start it.
        script.close();
        // Without the execute permission the file would not be found as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    savedPath = qgetenv("PATH");
    // PATH is replaced, not extended, so a keyboard program installed on the machine cannot be
    // started by mistake.
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))));
    QVERIFY(OnScreenKeyboardInstance().IsAvailable());
}

void tst_GuiUtils::cleanupTestCase()
{
    qputenv("PATH", savedPath);
}

// Qt Test calls this after each test and each data row, failed ones included, so a forced keyboard
// does not carry over into the next one.
void tst_GuiUtils::cleanup()
{
    SetKeyboardForcedFlag(false);
}

// Counts the line ends in the log. Before the first start there is no log yet, which counts as 0.
int tst_GuiUtils::Shows() const
{
    QFile log(dir.filePath(QStringLiteral("log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
}

// Waits until the log has exactly this many lines. If it falls short, the check is repeated until
// the time limit of QTRY_COMPARE. A failure returns from this helper alone: the test is marked as
// failed, but the caller runs on.
void tst_GuiUtils::ExpectShows(int shows)
{
    // A count that already fits would pass at once, before an unwanted start had written its line.
    // So when 3 is expected and 3 is there, it waits first to let a fourth appear.
    if (shows == Shows())
        QTest::qWait(100); // give a wrongly started program time to show up
    QTRY_COMPARE(Shows(), shows);
}

// A widget gets the keyboard focus only in an active window, so the window is shown and activated
// before the focus is set. The focus-in event sent then is what the keyboard filter reacts to.
void tst_GuiUtils::FocusInActiveWindow(QWidget *window, QWidget *target)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    target->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(target->hasFocus());
}

void tst_GuiUtils::focusShowsKeyboardOnNamedEditorsOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("shows");

    QTest::newRow("named line edit") << "QLineEdit"
                                     << "leHost" << 1;
    QTest::newRow("unnamed line edit") << "QLineEdit"
                                       << "" << 0;
    QTest::newRow("named text edit") << "QTextEdit"
                                     << "teMessage" << 1;
    // A text browser is a QTextEdit by inheritance and has a name here, yet this one must not
    // bring up the keyboard.
    QTest::newRow("About box text") << "QTextBrowser"
                                    << "tbAbout" << 0;
    QTest::newRow("named spin box") << "QSpinBox"
                                    << "sbPort" << 1;
    QTest::newRow("named double spin box") << "QDoubleSpinBox"
                                           << "dsbLimit" << 1;
    QTest::newRow("named time edit") << "QTimeEdit"
                                     << "teTime" << 1;
    // QDateEdit derives from QDateTimeEdit. A search for both classes finds the widget twice, and
    // the keyboard must still come up once.
    QTest::newRow("date edit, also a date-time edit") << "QDateEdit"
                                                      << "deDate" << 1;
    QTest::newRow("named date-time edit") << "QDateTimeEdit"
                                          << "dteClock" << 1;
    // A name is not enough: a button takes no text, so no keyboard is expected.
    QTest::newRow("named push button") << "QPushButton"
                                       << "pbConnect" << 0;
}

void tst_GuiUtils::focusShowsKeyboardOnNamedEditorsOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, shows);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *inner = new QWidget(&window); // editors nested below the root are found too
    auto *innerLayout = new QVBoxLayout(inner);
    QWidget *target = nullptr;
    if (kind == QLatin1String("QLineEdit"))
        target = new QLineEdit;
    else if (kind == QLatin1String("QTextEdit"))
        target = new QTextEdit;
    else if (kind == QLatin1String("QTextBrowser"))
        target = new QTextBrowser;
    else if (kind == QLatin1String("QSpinBox"))
        target = new QSpinBox;
    else if (kind == QLatin1String("QDoubleSpinBox"))
        target = new QDoubleSpinBox;
    else if (kind == QLatin1String("QTimeEdit"))
        target = new QTimeEdit;
    else if (kind == QLatin1String("QDateEdit"))
        target = new QDateEdit;
    else if (kind == QLatin1String("QDateTimeEdit"))
        target = new QDateTimeEdit;
    else
        target = new QPushButton;
    // The name is set before the keyboard is switched on, because the unnamed row expects the
    // editor to be passed over.
    target->setObjectName(name);
    innerLayout->addWidget(target);
    layout->addWidget(inner);

    // Earlier rows have left their lines in the log, so the row compares with this count and not
    // with zero.
    const int before = Shows();
    // Switching on for a window also sets the process-wide forced flag, which the next line
    // checks.
    SetOnScreenKeyboardEnabled(&window, true);
    QVERIFY(KeyboardForcedFlag().forced);
    FocusInActiveWindow(&window, target);
    ExpectShows(before + shows);
}

// Goes through on twice, off, and the flag alone. The count rises by one in the first part and
// must stand still in the other two.
void tst_GuiUtils::switchingOffRemovesFilterAndOnTwiceKeepsOne()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("Connect"));
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("leHost"));
    layout->addWidget(other);
    layout->addWidget(edit);

    int shows = Shows();
    SetOnScreenKeyboardEnabled(&window, true);
    SetOnScreenKeyboardEnabled(&window, true);
    FocusInActiveWindow(&window, edit);
    // Two filters on the same editor would have added two lines for one focus change.
    ExpectShows(++shows);

    SetOnScreenKeyboardEnabled(&window, false);
    QVERIFY(!KeyboardForcedFlag().forced);
    // The editor has the focus already, so it has to lose it first; setting it again would send no
    // new focus-in event.
    other->setFocus();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    ExpectShows(shows);

    // The flag alone does not install the filter.
    SetKeyboardForcedFlag(true);
    other->setFocus();
    edit->setFocus();
    ExpectShows(shows);
}

void tst_GuiUtils::fileDialogsShowKeyboardFirstOnlyWhenForced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("accept");

    // Three kinds of dialog, each forced and not forced, make six rows. The cancelled one below is
    // the seventh.
    for (const char *kind : {"folder", "open", "save"}) {
        QTest::addRow("%s, forced", kind) << kind << true << true;
        QTest::addRow("%s, not forced", kind) << kind << false << true;
    }
    QTest::newRow("open, cancelled") << "open" << true << false;
}

// The dialog functions block until the dialog is closed. A timer, which keeps ticking in the event
// loop of the dialog, therefore plays the user: it finds the dialog, notes the keyboard count and
// answers.
void tst_GuiUtils::fileDialogsShowKeyboardFirstOnlyWhenForced()
{
    QFETCH(QString, kind);
    QFETCH(bool, forced);
    QFETCH(bool, accept);

    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("messages.qzm"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // To open, the file must exist. To save, a name that is not taken is used, so the dialog has
    // no reason to ask about overwriting.
    const QString answer = kind == QLatin1String("folder") ? folder.path()
                           : kind == QLatin1String("open")
                               ? existing
                               : folder.filePath(QStringLiteral("new.qzm"));

    // Answers the dialog once it is up, noting how often the keyboard had been
    // brought up while it was open.
    const int before = Shows();
    // Stays -1 if no dialog ever appeared, and the comparison at the end then fails.
    int showsWhenOpen = -1;
    QElapsedTimer open;
    bool answered = false;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (answered) {
            if (modal) // the dialog refused the answer: end it so that the test fails, not hangs
                modal->close();
            return;
        }
        // Gives null while there is no modal window or a different kind of one, and the next tick
        // tries again.
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        // The keyboard program starts asynchronously: give its log line time
        // to arrive while the dialog is still up.
        if (!open.isValid())
            open.start();
        // Waits up to five seconds for the log line. When the keyboard is not forced, the first
        // tick that sees the dialog answers it.
        if (forced && Shows() == before && open.elapsed() < 5000)
            return;
        // Set before the answer is given, since accept may open a message box with an event loop
        // of its own. The timer ticks there too and must then take the branch that closes it.
        answered = true;
        showsWhenOpen = Shows();
        if (accept) {
            // Typed, as a user would: the dialog's own checks of the name run on accept.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // On failure this leaves the lambda alone. As answered is already set, the next tick
            // closes the dialog and the test ends.
            QVERIFY(name);
            name->setText(answer);
            // accept is protected in QFileDialog but public in QDialog. It is virtual, so the
            // checks of the file dialog still run.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
    // Has to start before the dialog call, which does not return until the dialog has been
    // answered.
    answerer.start(20);

    // A native dialog would be no QFileDialog widget on the screen, and the timer could neither
    // find it nor type into it.
    const auto options = QFileDialog::DontUseNativeDialog;
    QString chosen;
    QString selectedFilter = QStringLiteral("Messages (*.qzm)");
    const QString filter = QStringLiteral("Messages (*.qzm);;All (*)");
    const QString caption = QStringLiteral("Choose");
    if (kind == QLatin1String("folder"))
        chosen = GetExistingDirectoryWithKeyboard(forced, nullptr, caption, folder.path(),
                                                  QFileDialog::ShowDirsOnly | options);
    else if (kind == QLatin1String("open"))
        chosen = GetOpenFileNameWithKeyboard(forced, nullptr, caption, folder.path(), filter,
                                             &selectedFilter, options);
    else
        chosen = GetSaveFileNameWithKeyboard(forced, nullptr, caption, folder.path(), filter,
                                             &selectedFilter, options);

    // A cancelled dialog gives an empty string.
    QCOMPARE(chosen, accept ? answer : QString());
    // The count was taken while the dialog was open, so a forced keyboard must have come up by
    // then, and exactly once.
    QCOMPARE(showsWhenOpen, before + (forced ? 1 : 0));
    ExpectShows(showsWhenOpen); // and not again after the dialog
}

// Three named views of different classes must get a scroller, and an unnamed table beside them
// none.
void tst_GuiUtils::kineticScrollingReachesNamedViewsOnly()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("saDetails"));
    auto *table = new QTableWidget(20, 4);
    table->setObjectName(QStringLiteral("twLog"));
    auto *view = new QTableView;
    view->setObjectName(QStringLiteral("tvUsers"));
    auto *unnamed = new QTableWidget(20, 4);
    for (QWidget *widget : {static_cast<QWidget *>(area), static_cast<QWidget *>(table),
                            static_cast<QWidget *>(view), static_cast<QWidget *>(unnamed)})
        layout->addWidget(widget);

    SetKineticScrolling(&window, true);
    for (QObject *object : {static_cast<QObject *>(area), static_cast<QObject *>(table),
                            static_cast<QObject *>(view)}) {
        QVERIFY2(QScroller::hasScroller(object), qPrintable(object->objectName()));
        // A scroller by itself does not react to the user. The grabbed gesture connects it to the
        // input.
        QVERIFY(QScroller::grabbedGesture(object) != Qt::GestureType(0));
        const QScrollerProperties properties = QScroller::scroller(object)->scrollerProperties();
        QCOMPARE(properties.scrollMetric(QScrollerProperties::HorizontalOvershootPolicy)
                     .value<QScrollerProperties::OvershootPolicy>(),
                 QScrollerProperties::OvershootAlwaysOff);
        // The vertical policy is compared with that of fresh default properties, so only the
        // horizontal overshoot may have been changed.
        QCOMPARE(properties.scrollMetric(QScrollerProperties::VerticalOvershootPolicy),
                 QScrollerProperties().scrollMetric(QScrollerProperties::VerticalOvershootPolicy));
    }
    QVERIFY(!QScroller::hasScroller(unnamed));

    SetKineticScrolling(&window, false);
    QVERIFY(!QScroller::hasScroller(unnamed)); // switching off makes no scroller either
}

// QScroller::scroller creates a scroller for an object that has none, so switching off has to ask
// hasScroller first. Null pointers must be accepted by both functions.
void tst_GuiUtils::disablingKineticScrollingLeavesOtherObjectsAlone()
{
    QTableWidget table(5, 5);
    DisableKineticScrolling(&table);
    QVERIFY(!QScroller::hasScroller(&table));
    DisableKineticScrolling(nullptr);
    SetKineticScrolling(nullptr, true);
}

void tst_GuiUtils::editedMarkIsAppendedOnce_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("marked");
    QTest::newRow("plain") << "Messages"
                           << "Messages*";
    QTest::newRow("already marked") << "Messages*"
                                    << "Messages*";
    // An empty title stays empty and does not turn into a lone star.
    QTest::newRow("empty") << ""
                           << "";
    // Only a star at the end counts as the mark, so this title still gets one.
    QTest::newRow("star inside") << "A*B"
                                 << "A*B*";
}

void tst_GuiUtils::editedMarkIsAppendedOnce()
{
    QFETCH(QString, title);
    QFETCH(QString, marked);
    QCOMPARE(AddEditedMark(title), marked);
    // Marking twice gives the same text as marking once, so callers need not remember whether a
    // title is marked.
    QCOMPARE(AddEditedMark(AddEditedMark(title)), marked);
}

void tst_GuiUtils::removesFirstTabWithTitle()
{
    QTabWidget tabs;
    for (const char *title : {"Messages", "System", "Messages", "Email"})
        tabs.addTab(new QWidget, QString::fromLatin1(title));
    // The titles of tabs 0 and 2 are equal, so the page pointer is what tells which of them was
    // removed.
    QWidget *secondMessages = tabs.widget(2);

    QVERIFY(!RemoveTabByText(&tabs, QStringLiteral("Custom Data")));
    QVERIFY(!RemoveTabByText(&tabs, QStringLiteral("messages"))); // exact text only
    QCOMPARE(tabs.count(), 4);

    // Tab 0 goes and the rest move up by one: "System" is now at 0 and the second "Messages" at 1.
    QVERIFY(RemoveTabByText(&tabs, QStringLiteral("Messages")));
    QCOMPARE(tabs.count(), 3);
    QCOMPARE(tabs.tabText(0), QStringLiteral("System"));
    QCOMPARE(tabs.widget(1), secondMessages);
    QVERIFY(!RemoveTabByText(nullptr, QStringLiteral("System")));
}

void tst_GuiUtils::listRowEnabledFlagLeavesOtherFlags()
{
    QListWidget list;
    list.addItems({"Relay 1", "Relay 2"});
    QListWidgetItem *item = list.item(1);
    // Flags that differ from the defaults, so a helper that wrote a fixed set instead of changing
    // one bit would be noticed.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);

    DisableListItem(&list, 1);
    QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    EnableListItem(&list, 1);
    QCOMPARE(item->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The neighbouring row must not have been touched.
    QVERIFY(list.item(0)->flags() & Qt::ItemIsEnabled);

    SetListItemEnabled(&list, 7, false); // no such row: nothing happens
    SetListItemEnabled(nullptr, 0, false);
    QCOMPARE(list.count(), 2);
}

// Creates a QApplication, which widgets need before the first of them is made.
QTEST_MAIN(tst_GuiUtils)
#include "tst_guiutils.moc"
