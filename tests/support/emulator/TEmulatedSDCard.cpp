/*
 * Keeps an SD card in memory and answers the kiosk's file and camera requests from it. Install
 * registers a handler for each CGI, and the handlers lock the same mutex as the methods a test
 * calls. Files are stored under a normalised key together with the path as given, so lookups
 * ignore case and slash style while answers show the given spelling. A write runs over several
 * requests, start, append and finish, and the file appears only at the finish. A camera test is
 * likewise a start followed by polls.
 */
#include "TEmulatedSDCard.h"

#include "foundation/chunkcipher.h"

#include <QMutexLocker>

namespace {

// The raw (still encoded) value of the argument of that name: file data are bytes, which the
// request's UTF-8 decoding would change.
QByteArray RawArgument(const TEmulatorRequest &request, const QString &key)
{
    // Without a "?" indexOf gives -1, and mid(0) then scans the whole text.
    const int query = request.text.indexOf(QLatin1Char('?'));
    const QStringList parts = request.text.mid(query + 1).split(QLatin1Char('&'));
    for (const QString &part : parts) {
        // The "=" belongs to the comparison, so "D" does not match an argument "DX=1". The first
        // match wins.
        if (part.startsWith(key + QLatin1Char('=')))
            return QByteArray::fromPercentEncoding(part.mid(key.size() + 1).toLatin1());
    }
    return QByteArray();
}

// The key up to and including its last slash: SD:/A/B.TXT gives SD:/A/. A key without a slash
// gives an empty string, since lastIndexOf returns -1.
QString Folder(const QString &key)
{
    return key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

TEmulatedSDCard::TEmulatedSDCard(TKioskEmulator &emulator) : emulator(emulator)
{
    Install(emulator);
}

void TEmulatedSDCard::Install(TKioskEmulator &target)
{
    // The handlers capture a plain this pointer, so this object has to stay alive as long as the
    // emulator may call them.
    target.SetHandler(QStringLiteral("FR.cgi"),
                      [this](const TEmulatorRequest &request) { return ServeRead(request); });
    target.SetHandler(QStringLiteral("FO.cgi"),
                      [this](const TEmulatorRequest &request) { return ServeOperation(request); });
    target.SetHandler(QStringLiteral("FW.cgi"),
                      [this](const TEmulatorRequest &request) { return ServeWrite(request); });
    target.SetHandler(QStringLiteral("camera.cgi"),
                      [this](const TEmulatorRequest &request) { return ServeCamera(request); });
}

// Maps the spellings of one path to one key: sd:\logs\\a.txt becomes SD:/LOGS/A.TXT. Every access
// to the file, folder and read error maps goes through it.
QString TEmulatedSDCard::Key(const QString &path)
{
    QString key = path.toUpper();
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass turns "////" into "//", so it repeats until no double slash is left.
    while (key.contains(QLatin1String("//")))
        key.replace(QLatin1String("//"), QLatin1String("/"));
    return key;
}

void TEmulatedSDCard::AddFile(const QString &path, const QByteArray &data)
{
    QMutexLocker lock(&mutex);
    // Adding the same path in another spelling replaces the entry, the spelling included.
    files.insert(Key(path), {path, data});
}

void TEmulatedSDCard::AddDirectory(const QString &path)
{
    QMutexLocker lock(&mutex);
    QString key = Key(path);
    // The closing slash makes a listed folder equal to its own key and lets noteDirectory find
    // where a folder's name ends.
    if (!key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    directories.insert(key, path);
}

bool TEmulatedSDCard::HasFile(const QString &path) const
{
    QMutexLocker lock(&mutex);
    return files.contains(Key(path));
}

QByteArray TEmulatedSDCard::File(const QString &path) const
{
    QMutexLocker lock(&mutex);
    // An unknown path gives empty bytes, just as an empty file does; HasFile tells them apart.
    return files.value(Key(path)).second;
}

QStringList TEmulatedSDCard::Files() const
{
    QMutexLocker lock(&mutex);
    QStringList paths;
    for (const auto &file : files)
        paths << file.first;
    // The map runs in the order of its upper case keys, which can differ from the order of the
    // paths as given.
    paths.sort();
    return paths;
}

void TEmulatedSDCard::SetCardError(const QString &errorText)
{
    QMutexLocker lock(&mutex);
    cardError = errorText;
}

void TEmulatedSDCard::SetReadError(const QString &path, const QString &errorText)
{
    QMutexLocker lock(&mutex);
    readErrors.insert(Key(path), errorText);
}

void TEmulatedSDCard::SetEncipherReads(bool encipher)
{
    QMutexLocker lock(&mutex);
    encipherReads = encipher;
}

bool TEmulatedSDCard::LastWriteEnciphered() const
{
    QMutexLocker lock(&mutex);
    return lastWriteEnciphered;
}

void TEmulatedSDCard::SetCamera(int photoNumber, int pollsUntilFinished, bool success,
                                const QByteArray &photo)
{
    QMutexLocker lock(&mutex);
    cameraPhoto = photoNumber;
    cameraPollsNeeded = pollsUntilFinished;
    cameraSuccess = success;
    cameraBytes = photo;
    // Clears an earlier error, so a test that wants one has to call SetCameraError after
    // SetCamera.
    cameraError.clear();
    cameraPolls = 0;
}

void TEmulatedSDCard::SetCameraError(const QString &errorText)
{
    QMutexLocker lock(&mutex);
    cameraError = errorText;
}

int TEmulatedSDCard::CameraPolls() const
{
    QMutexLocker lock(&mutex);
    return cameraPolls;
}

TEmulatorAnswer TEmulatedSDCard::ServeRead(const TEmulatorRequest &request)
{
    QMutexLocker lock(&mutex);
    if (!cardError.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, cardError);
    const QString key = Key(request.Argument(QStringLiteral("P")));
    // Checked before the file is looked up, so the set error is given even for a path that does
    // not exist.
    if (readErrors.contains(key))
        return TEmulatorAnswer::Failure(request.cgi, readErrors.value(key));
    if (!files.contains(key))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("File Not Found"));
    const auto &file = files.value(key);
    // Takes what follows the last slash of either kind. With neither, both searches give -1 and
    // mid(0) keeps the whole path.
    const QString name = file.first.mid(std::max(file.first.lastIndexOf(QLatin1Char('/')),
                                                 file.first.lastIndexOf(QLatin1Char('\\')))
                                        + 1);
    return TEmulatorAnswer::Chunked(file.second, name, encipherReads);
}

TEmulatorAnswer TEmulatedSDCard::ServeOperation(const TEmulatorRequest &request)
{
    QMutexLocker lock(&mutex);
    if (!cardError.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, cardError);
    const QString path = request.Argument(QStringLiteral("P"));
    QString key = Key(path);
    // Uses the key before a closing slash is added and looks in the files only, so folders cannot
    // be removed. RM wins when LS is given as well.
    if (request.HasArgument(QStringLiteral("RM"))) {
        if (files.remove(key) == 0)
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("File Not Found"));
        return TEmulatorAnswer::Success(request.cgi);
    }
    if (!request.HasArgument(QStringLiteral("LS")))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Operation"));
    // With the closing slash, SD:/LOG/ is not taken for the start of SD:/LOGS/A.TXT.
    if (!key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    QStringList dirs;
    QStringList names;
    auto noteDirectory = [&](const QString &childKey, const QString &given) {
        // The direct sub-folder of the listed one that holds childKey.
        const QString below = childKey.mid(key.size());
        const int slash = below.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            return;
        const QString givenBelow = given.mid(given.size() - (childKey.size() - key.size()));
        const QString name = givenBelow.left(slash);
        // A folder found in two spellings is listed once, under the first. Added directories are
        // searched before files, so their spelling is preferred to one from a file's path.
        if (!dirs.contains(name, Qt::CaseInsensitive))
            dirs << name;
    };
    for (auto it = directories.cbegin(); it != directories.cend(); ++it) {
        // The folder being listed is not an entry of its own listing.
        if (it.key().startsWith(key) && it.key() != key) {
            QString given = it.value();
            given.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!given.endsWith(QLatin1Char('/')))
                given += QLatin1Char('/');
            noteDirectory(it.key(), given);
        }
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!it.key().startsWith(key))
            continue;
        QString given = it.value().first;
        given.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A file deeper down only contributes the sub-folder it lies in, so a folder that was
        // never added still shows up when it holds a file.
        if (Folder(it.key()) == key)
            names << given.mid(given.lastIndexOf(QLatin1Char('/')) + 1);
        else
            noteDirectory(it.key(), given);
    }
    // The kiosk lists files and folders mixed; the reader sorts them out.
    QByteArray inner = "<LS value=\"" + path.toHtmlEscaped().toUtf8() + "\"/>";
    for (const QString &name : qAsConst(names))
        inner += "<file value=\"" + name.toHtmlEscaped().toUtf8() + "\"/>";
    for (const QString &name : qAsConst(dirs))
        inner += "<dir value=\"" + name.toHtmlEscaped().toUtf8() + "\"/>";
    return TEmulatorAnswer::Success(request.cgi, inner);
}

TEmulatorAnswer TEmulatedSDCard::ServeWrite(const TEmulatorRequest &request)
{
    QMutexLocker lock(&mutex);
    if (!cardError.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, cardError);
    const QString mode = request.Argument(QStringLiteral("M"));
    // A start drops the pieces of a write that was not finished. The path and the "E" flag are
    // taken from here alone; an append only supplies data.
    if (mode == QLatin1String("s")) {
        writing = true;
        writePath = request.Argument(QStringLiteral("P"));
        writeEnciphered = request.HasArgument(QStringLiteral("E"));
        writeData = RawArgument(request, QStringLiteral("D"));
        return TEmulatorAnswer::Success(request.cgi);
    }
    // Comes before the check of the mode, so without a start even an unknown mode is answered with
    // this error.
    if (!writing)
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("No File Open"));
    if (mode == QLatin1String("a")) {
        writeData += RawArgument(request, QStringLiteral("D"));
        return TEmulatorAnswer::Success(request.cgi);
    }
    // An unknown mode leaves the write open with its data, and the next piece can still follow.
    if (mode != QLatin1String("f"))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Mode"));
    // Closed before deciphering, so a finish that fails also ends the write: nothing is stored and
    // a new start is needed.
    writing = false;
    QByteArray data = writeData;
    if (writeEnciphered && !Kestrova::DecryptChunks(writeData, data, emulator.KeyPhrase()))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Decryption Failed"));
    // A write that failed to decipher does not get here and leaves the flag of the one before.
    lastWriteEnciphered = writeEnciphered;
    files.insert(Key(writePath), {writePath, data});
    return TEmulatorAnswer::Success(request.cgi);
}

TEmulatorAnswer TEmulatedSDCard::ServeCamera(const TEmulatorRequest &request)
{
    QMutexLocker lock(&mutex);
    if (request.HasArgument(QStringLiteral("cameraTest"))) {
        if (!cameraError.isEmpty())
            return TEmulatorAnswer::Failure(request.cgi, cameraError);
        // The polls of each test are counted from its start.
        cameraPolls = 0;
        return TEmulatorAnswer::Success(
            request.cgi, "<photoNo value=\"" + QByteArray::number(cameraPhoto) + "\"/>");
    }
    if (request.HasArgument(QStringLiteral("clearImages"))) {
        if (!cardError.isEmpty())
            return TEmulatorAnswer::Failure(request.cgi, cardError);
        for (auto it = files.begin(); it != files.end();) {
            // Keys are in upper case, so this matches the folder in any spelling and at any depth.
            if (it.key().contains(QLatin1String("/IMAGES/")))
                it = files.erase(it);
            else
                ++it;
        }
        return TEmulatorAnswer::Success(request.cgi);
    }
    if (!request.HasArgument(QStringLiteral("cameraFinished")))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Command"));
    ++cameraPolls;
    // With 2 polls needed, polls 1 and 2 get this answer and poll 3 gets the result. It has no
    // error element, which sets "not finished yet" apart from a Failure.
    if (cameraPollsNeeded < 0 || cameraPolls <= cameraPollsNeeded)
        return TEmulatorAnswer::Xml("<camera.cgi><success value=\"0\"/></camera.cgi>");
    if (cameraSuccess) {
        // Each folder takes 1000 photo numbers: photo 1234 becomes
        // sd:/IMAGES/IF000001/IM001234.JPG. A further poll stores it again under the same key.
        const QString path = QStringLiteral("sd:/IMAGES/IF%1/IM%2.JPG")
                                 .arg(cameraPhoto / 1000, 6, 10, QLatin1Char('0'))
                                 .arg(cameraPhoto, 6, 10, QLatin1Char('0'));
        files.insert(Key(path), {path, cameraBytes});
    }
    // The request succeeds even when the photo did not; that outcome is in cameraSuccess alone.
    return TEmulatorAnswer::Success(
        request.cgi, "<cameraSuccess value=\"" + QByteArray(cameraSuccess ? "1" : "0") + "\"/>");
}
