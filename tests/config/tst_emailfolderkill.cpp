#include "comms/singletonregistry.h"
#include "config/TEmailConfigForm.h"
#include "foundation/TKVUSettings.h"
#include "foundation/filesandhosts.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKioskEmail.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using Kestrova::Utility::TEmailConfigForm;

namespace {

constexpr int kFiles = TEmailConfigForm::FileCount;
using TSet = std::array<QByteArray, kFiles>;

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// Every entry of the folder, hidden ones too, by name and bytes.
QMap<QString, QByteArray> Contents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        contents.insert(entries.fileName(), ReadBytes(entries.filePath()));
    }
    return contents;
}

// A folder of the five files as a user or the kiosk leaves them; "new" differs in each.
QString MakeSource(const QString &folder, const QString &variant)
{
    QDir().mkpath(folder);
    for (int index = 0; index < kFiles; ++index) {
        const QString name = TEmailConfigForm::KioskFileName(index);
        QByteArray bytes = TEmulatedKioskEmail::DefaultFile(name);
        if (variant == QLatin1String("new"))
            bytes.replace("username=kiosk", "username=other").replace("subject=", "subject=New%20");
        WriteBytes(folder + QLatin1Char('/') + name, bytes);
    }
    return folder;
}

// The e-mail page on the setup folder under root, its dialogs answered by script.
class TPage
{
public:
    explicit TPage(const QString &root)
        : previous(Kestrova::GetSettings()), settings(MakeSettings(root))
    {
        Kestrova::SetSettings(settings);
        form = std::make_unique<TEmailConfigForm>();
    }
    ~TPage()
    {
        form.reset();
        Kestrova::SetSettings(previous);
    }
    TPage(const TPage &) = delete;
    TPage &operator=(const TPage &) = delete;

    void Click(const char *button, const QString &folder)
    {
        answers.AnswerNextFile(folder);
        QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
    TSet WorkingCopies() const
    {
        TSet set;
        for (int index = 0; index < kFiles; ++index)
            set[size_t(index)] = ReadBytes(form->TemporaryFilePath(index));
        return set;
    }

    std::shared_ptr<Kestrova::TKVUSettings> previous;
    std::shared_ptr<Kestrova::TKVUSettings> settings;
    TScriptedDialogAnswerer answers;
    std::unique_ptr<TEmailConfigForm> form;

private:
    static std::shared_ptr<Kestrova::TKVUSettings> MakeSettings(const QString &root)
    {
        QDir().mkpath(root + QStringLiteral("/setup"));
        return std::make_shared<Kestrova::TKVUSettings>(root + QStringLiteral("/setup/u.ini"),
                                                        root + QStringLiteral("/setup/"),
                                                        root + QStringLiteral("/docs"));
    }
};

// The child process: opens the source folder in the page and saves it into the target, and
// stops itself with SIGKILL after the given step of its file-set writes (0: none).
int SaveAndStop(const QString &root, const QString &source, const QString &target, int stopAfter)
{
    TPage page(root);
    int steps = 0;
    SetFileSetStepObserver([&steps, stopAfter] {
        if (++steps == stopAfter)
            std::raise(SIGKILL);
    });
    page.Click("pbOpenEmailConfig", source);
    page.Click("pbSaveEmailConfig", target);
    return page.answers.Boxes().isEmpty() && page.form->LastFolder() == target ? 0 : 1;
}

} // namespace

class TestEmailFolderKill : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QProcess::ExitStatus RunChild(const QString &root, const QString &source, const QString &target,
                                  int stopAfter, int &exitCode)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--save-and-stop"), root, source, target, QString::number(stopAfter)});
        if (!child.waitForStarted(KestrovaTest::Patient(7500))
            || !child.waitForFinished(KestrovaTest::Patient(30000)))
            return QProcess::CrashExit;
        exitCode = child.exitCode();
        return child.exitStatus();
    }

    TSet SavedSet(const QString &source, const QString &name)
    {
        const QString target = dir.filePath(name);
        int exitCode = -1;
        if (RunChild(dir.filePath(name + QStringLiteral("-root")), source, target, 0, exitCode)
                != QProcess::NormalExit
            || exitCode != 0)
            return TSet();
        TSet set;
        for (int index = 0; index < kFiles; ++index)
            set[size_t(index)]
                = ReadBytes(target + QLatin1Char('/') + TEmailConfigForm::KioskFileName(index));
        return set;
    }

private slots:
    // Killed after any step of its writes, the page's open and save leave the saved folder, as
    // the page reads it back, holding the old five files or the new five, next to what else the
    // folder held; the working copies stay owner-only and are empty once a page opens again.
    void killedSaveLeavesTheOldSetOrTheNew()
    {
        QVERIFY(dir.isValid());
        const QString oldSource = MakeSource(dir.filePath(QStringLiteral("old-source")), "old");
        const QString newSource = MakeSource(dir.filePath(QStringLiteral("new-source")), "new");
        const TSet oldSet = SavedSet(oldSource, QStringLiteral("old"));
        const TSet newSet = SavedSet(newSource, QStringLiteral("new"));
        for (int index = 0; index < kFiles; ++index) {
            QVERIFY(!oldSet[size_t(index)].isEmpty());
            QVERIFY(oldSet[size_t(index)] != newSet[size_t(index)]);
        }

        bool sawOld = false;
        bool sawNew = false;
        int stop = 1;
        for (;; ++stop) {
            const QString run = dir.filePath(QStringLiteral("run%1").arg(stop));
            const QString target = run + QStringLiteral("/saved");
            QDir().mkpath(target);
            for (int index = 0; index < kFiles; ++index) {
                const QString name = TEmailConfigForm::KioskFileName(index);
                QVERIFY(WriteBytes(target + QLatin1Char('/') + name, oldSet[size_t(index)]));
            }
            QVERIFY(WriteBytes(target + QStringLiteral("/notes.txt"), "the user's own"));
            const QMap<QString, QByteArray> before = Contents(target);

            int exitCode = -1;
            const QString root = run + QStringLiteral("/root");
            const QProcess::ExitStatus status = RunChild(root, newSource, target, stop, exitCode);
            if (status == QProcess::NormalExit) {
                // Past its last step: the save went through whole.
                QCOMPARE(exitCode, 0);
                QCOMPARE(Contents(target).value(QStringLiteral("notes.txt")),
                         QByteArray("the user's own"));
                break;
            }

            // What the killed page left beside its working copies holds the password too.
            QDirIterator left(root + QStringLiteral("/setup"), QDir::Files | QDir::Hidden);
            while (left.hasNext()) {
                struct stat info;
                const QByteArray path = QFile::encodeName(left.next());
                QVERIFY(::stat(path.constData(), &info) == 0);
                if (left.fileName() != QLatin1String("u.ini"))
                    QVERIFY2((info.st_mode & 077) == 0, path.constData());
            }

            TPage page(root);
            const QStringList setup = QDir(root + QStringLiteral("/setup"))
                                          .entryList(QDir::Files | QDir::Hidden, QDir::Name);
            QCOMPARE(setup.filter(QLatin1String("set")), QStringList());
            QCOMPARE(page.WorkingCopies(), TSet());

            page.Click("pbOpenEmailConfig", target);
            QCOMPARE(page.answers.Boxes().size(), 0);
            const TSet read = page.WorkingCopies();
            QVERIFY2(read == oldSet || read == newSet, qPrintable(QString::number(stop)));
            sawOld = sawOld || read == oldSet;
            sawNew = sawNew || read == newSet;
            // Nothing else of the folder changed, and nothing of the save is left in it.
            QMap<QString, QByteArray> after = Contents(target);
            if (read == newSet) {
                for (int index = 0; index < kFiles; ++index)
                    after[TEmailConfigForm::KioskFileName(index)] = oldSet[size_t(index)];
            }
            QCOMPARE(after, before);
        }
        // Each of the two writes (the working copies, then the folder) makes and fills five files.
        QVERIFY(stop > 2 * 2 * kFiles);
        QVERIFY(sawOld);
        QVERIFY(sawNew);
    }
};

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--save-and-stop") == 0)
        return SaveAndStop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]).toInt());
    TestEmailFolderKill test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_emailfolderkill.moc"
