/*
 * Checks that the compiled-in sheets, images and fonts are present and usable, that the sheets
 * have the intended effect on real widgets, and that TKVUSettings puts them together correctly.
 * The widget tests set a sheet on a container and examine a child's pixels, font or size hint,
 * because the text of a sheet does not show which rule wins. NormalSheet and TouchSheet read the
 * resources afresh at each call and serve both as input for the widgets and as the expected text
 * for the settings.
 */
#include "foundation/TKVUSettings.h"
#include "resources/resources.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QString ReadResource(const QString &name)
{
    // A resource that cannot be opened gives a null string and no failure. Two missing sheets
    // would therefore compare equal, so the composition test first checks that the normal sheet is
    // not empty.
    QFile file(name);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll())
                                                            : QString();
}

QString NormalSheet()
{
    return ReadResource(QStringLiteral(":/resources/style.css"));
}
QString TouchSheet()
{
    // The order matters: between rules of equal weight the later one wins, so the touch additions
    // must follow the normal sheet to override it.
    return NormalSheet() + ReadResource(QStringLiteral(":/resources/styleTouch.css"));
}

// A widget of the named class and object name inside a container that carries the sheet, as the
// main window carries it for every widget inside it.
QWidget *AddStyled(QWidget &container, const QString &className, const QString &objectName)
{
    // A class name without a branch here becomes a plain QFrame, so a test of another widget class
    // needs its own branch.
    QWidget *widget = nullptr;
    if (className == QLatin1String("QPushButton"))
        widget = new QPushButton(&container);
    else if (className == QLatin1String("QLineEdit"))
        widget = new QLineEdit(&container);
    else if (className == QLatin1String("QLabel"))
        widget = new QLabel(&container);
    else
        widget = new QFrame(&container);
    // Rules that select by object name match on this, which is how two frames can look different
    // under the same sheet.
    widget->setObjectName(objectName);
    // The container must already have a layout. It is also the widget's parent and deletes it, so
    // callers keep only a plain pointer.
    container.layout()->addWidget(widget);
    return widget;
}

} // namespace

class TestStyleSheets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compilesInEveryResourceTheSheetsAndFontsNeed_data();
    void compilesInEveryResourceTheSheetsAndFontsNeed();
    void servesTheFontFamiliesAskedFor_data();
    void servesTheFontFamiliesAskedFor();
    void paintsAreasInTheSheetColours_data();
    void paintsAreasInTheSheetColours();
    void makesTouchButtonsTallerWithTenPointTextButEmailButtonsKeepEight_data();
    void makesTouchButtonsTallerWithTenPointTextButEmailButtonsKeepEight();
    void composesTouchAdditionsOnceHoweverOftenSwitched();
};

// QtTest calls this once before the other tests, which open paths under :/resources/.
void TestStyleSheets::initTestCase()
{
    Kestrova::InitResources();
}

void TestStyleSheets::compilesInEveryResourceTheSheetsAndFontsNeed_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"style.css", "styleTouch.css", "downArrow.png", "upArrow.png",
                             "Switzerland Condensed Bold.ttf", "arial.ttf", "arialbd.ttf",
                             "cmunss.ttf", "texgyrepagella-regular.otf"})
        QTest::newRow(name) << QStringLiteral(":/resources/") + QString::fromLatin1(name);
}

void TestStyleSheets::compilesInEveryResourceTheSheetsAndFontsNeed()
{
    QFETCH(QString, name);
    QFile file(name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
    QVERIFY(file.size() > 0);
    // Opening shows only that the bytes are there. Decoding also shows that the image format can
    // be read in this build.
    if (name.endsWith(QLatin1String(".png")))
        QVERIFY(!QImage(name).isNull());
    if (name.endsWith(QLatin1String(".css"))) {
        // Every image that a sheet names is compiled in.
        const QString sheet = ReadResource(name);
        // Captures whatever stands between the parentheses: url(:/a.png) gives :/a.png. Quotes
        // would be captured as well and the image would not load, so the sheets have to name
        // images without them.
        QRegularExpressionMatchIterator urls
            = QRegularExpression(QStringLiteral("url\\(([^)]*)\\)")).globalMatch(sheet);
        while (urls.hasNext()) {
            const QString image = urls.next().captured(1);
            QVERIFY2(!QImage(image).isNull(), qPrintable(image));
        }
    }
}

void TestStyleSheets::servesTheFontFamiliesAskedFor_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("askedFor");
    QTest::addColumn<QString>("served");
    // The only row where the two names differ: a font asked for without spaces must still lead to
    // the family spelled with them.
    QTest::newRow("report title") << "texgyrepagella-regular.otf"
                                  << "TeXGyrePagella"
                                  << "TeX Gyre Pagella";
    QTest::newRow("report table") << "cmunss.ttf"
                                  << "CMU Sans Serif"
                                  << "CMU Sans Serif";
    QTest::newRow("regular") << "arial.ttf"
                             << "Liberation Sans"
                             << "Liberation Sans";
    // Shares its family with the row above. Each row registers and removes its own file, so the
    // regular and the bold file are checked separately.
    QTest::newRow("bold") << "arialbd.ttf"
                          << "Liberation Sans"
                          << "Liberation Sans";
    // The family differs from the file name, and fonts are found by family, so code has to ask for
    // DejaVu Sans to get this file.
    QTest::newRow("condensed bold") << "Switzerland Condensed Bold.ttf"
                                    << "DejaVu Sans"
                                    << "DejaVu Sans";
}

void TestStyleSheets::servesTheFontFamiliesAskedFor()
{
    QFETCH(QString, resource);
    QFETCH(QString, askedFor);
    QFETCH(QString, served);
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/resources/") + resource);
    QVERIFY(id >= 0);
    QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(served));
    // QFontInfo reports the font that is really used, while QFont would only repeat the name it
    // was given.
    QCOMPARE(QFontInfo(QFont(askedFor)).family(), served);
    // Removed again so that a font registered by one row cannot satisfy a later one.
    QVERIFY(QFontDatabase::removeApplicationFont(id));
}

void TestStyleSheets::paintsAreasInTheSheetColours_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QPoint>("where"); // negative coordinates count from the right or bottom
    QTest::addColumn<QColor>("colour");
    const QColor white(255, 255, 255), blueGrey(127, 157, 185), darkBlue(16, 74, 124),
        grey(172, 172, 172);
    // AddStyled sets no text, so the sampled point shows the background and cannot fall on a
    // letter.
    QTest::newRow("button face") << "QPushButton"
                                 << "pbAny" << QPoint(20, 10) << QColor(234, 234, 234);
    QTest::newRow("button border") << "QPushButton"
                                   << "pbAny" << QPoint(0, 10) << grey;
    QTest::newRow("line edit") << "QLineEdit"
                               << "leAny" << QPoint(20, 10) << QColor(245, 245, 255);
    QTest::newRow("banner label") << "QLabel"
                                  << "lBanner" << QPoint(20, 10) << darkBlue;
    QTest::newRow("title frame") << "QFrame"
                                 << "fTitle" << QPoint(20, 10) << darkBlue;
    QTest::newRow("frame without border") << "QFrame"
                                          << "fAny" << QPoint(-1, 10) << white;
    QTest::newRow("status frame right border") << "QFrame"
                                               << "fStatus" << QPoint(-1, 10) << blueGrey;
    // Pairs with the row above: the last column has the border colour and the third from the right
    // is already white, so the border is at most two pixels wide.
    QTest::newRow("status frame inside") << "QFrame"
                                         << "fStatus" << QPoint(-3, 10) << white;
    QTest::newRow("status line bottom border") << "QFrame"
                                               << "fLineStatus3" << QPoint(20, -1) << blueGrey;
    // Pairs with the row above: the border runs along the bottom only and must not appear at the
    // right edge.
    QTest::newRow("status line right edge") << "QFrame"
                                            << "fLineStatus3" << QPoint(-1, 10) << white;
}

void TestStyleSheets::paintsAreasInTheSheetColours()
{
    QFETCH(QString, className);
    QFETCH(QString, objectName);
    QFETCH(QPoint, where);
    QFETCH(QColor, colour);
    QWidget container;
    container.setLayout(new QVBoxLayout);
    container.setStyleSheet(NormalSheet());
    QWidget *widget = AddStyled(container, className, objectName);
    // The fixed size puts the sampled points at known places: (20, 10) lies well inside 80 by 30.
    widget->setFixedSize(80, 30);
    container.ensurePolished();
    const QImage image = widget->grab().toImage();
    // In an image 80 pixels wide, -1 gives column 79 and -3 gives 77. Counting from the image and
    // not from the widget keeps -1 on the last column even when screen scaling makes the image
    // larger.
    const QPoint at(where.x() < 0 ? image.width() + where.x() : where.x(),
                    where.y() < 0 ? image.height() + where.y() : where.y());
    // rgb() compares 8-bit channels. Comparing QColor objects would also compare how each one
    // stores its colour.
    QCOMPARE(image.pixelColor(at).rgb(), colour.rgb());
}

void TestStyleSheets::makesTouchButtonsTallerWithTenPointTextButEmailButtonsKeepEight_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("touchPoints");
    QTest::newRow("any button") << "pbConnect" << 10;
    // These buttons are told apart by object name alone and keep 8-point text under the touch
    // sheet.
    for (const char *name : {"pbDownloadEmailConfig", "pbUploadEmailConfig", "pbDefaultEmailConfig",
                             "pbDownloadEmailLog", "pbOpenEmailConfig", "pbSaveEmailConfig"})
        QTest::newRow(name) << QString::fromLatin1(name) << 8;
}

void TestStyleSheets::makesTouchButtonsTallerWithTenPointTextButEmailButtonsKeepEight()
{
    QFETCH(QString, objectName);
    QFETCH(int, touchPoints);
    QWidget normal;
    normal.setLayout(new QVBoxLayout);
    normal.setStyleSheet(NormalSheet());
    QWidget *normalButton = AddStyled(normal, QStringLiteral("QPushButton"), objectName);
    // The cast holds because AddStyled makes a QPushButton for this class name. Both buttons get
    // the same text, so a difference in height comes from the sheets.
    static_cast<QPushButton *>(normalButton)->setText(QStringLiteral("Read"));
    normal.ensurePolished();
    // Polishing the container does not polish its children. Until the button itself is polished,
    // its font is not yet the one from the sheet.
    normalButton->ensurePolished();

    QWidget touch;
    touch.setLayout(new QVBoxLayout);
    touch.setStyleSheet(TouchSheet());
    QWidget *touchButton = AddStyled(touch, QStringLiteral("QPushButton"), objectName);
    static_cast<QPushButton *>(touchButton)->setText(QStringLiteral("Read"));
    touch.ensurePolished();
    touchButton->ensurePolished();

    QCOMPARE(normalButton->font().pointSize(), 8);
    QCOMPARE(touchButton->font().pointSize(), touchPoints);
    // 2.5em of the button's own font, above the normal button's padded text height.
    const int em = QFontInfo(touchButton->font()).pixelSize();
    // Whole-number arithmetic rounds the limit down: with an em of 13 pixels it is 32 and not
    // 32.5.
    QVERIFY2(
        touchButton->sizeHint().height() >= em * 5 / 2,
        qPrintable(QStringLiteral("%1 < 2.5 x %2").arg(touchButton->sizeHint().height()).arg(em)));
    // The e-mail buttons have 8-point text under both sheets, so for them the extra height cannot
    // come from a larger font.
    QVERIFY(touchButton->sizeHint().height() > normalButton->sizeHint().height());
}

void TestStyleSheets::composesTouchAdditionsOnceHoweverOftenSwitched()
{
    QTemporaryDir dir;
    // All paths lie inside the temporary directory, so the test neither depends on nor changes the
    // settings of the account that runs it.
    Kestrova::TKVUSettings settings(dir.filePath(QStringLiteral("setup/KestrovaUtility.ini")),
                                    dir.filePath(QStringLiteral("setup/")),
                                    dir.filePath(QStringLiteral("docs")));
    QVERIFY(!NormalSheet().isEmpty());
    // The normal sheet is in place before LoadFontsAndStyleSheet is first called here.
    QCOMPARE(settings.StyleSheet(), NormalSheet());
    // Two rounds show that each composition starts anew: appending to the previous sheet would
    // repeat the touch part in the second round or keep it after switching back.
    for (int round = 0; round < 2; ++round) {
        settings.SetTouchStyle(true);
        QCOMPARE(settings.StyleSheet(), NormalSheet()); // the switch alone does not recompose
        settings.LoadFontsAndStyleSheet();
        QCOMPARE(settings.StyleSheet(), TouchSheet());
        settings.SetTouchStyle(false);
        settings.LoadFontsAndStyleSheet();
        QCOMPARE(settings.StyleSheet(), NormalSheet());
    }
    // The fonts are registered again at every composition, the report's families among them.
    const QStringList families = QFontDatabase().families();
    for (const char *family :
         {"TeX Gyre Pagella", "CMU Sans Serif", "Liberation Sans", "DejaVu Sans"})
        QVERIFY2(families.contains(QLatin1String(family)), family);
    QCOMPARE(QFontInfo(QFont(QStringLiteral("TeXGyrePagella"))).family(),
             QStringLiteral("TeX Gyre Pagella"));
}

// Widgets, fonts and grabbed images need a full QApplication, which the main function without a
// GUI does not create.
QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
