#pragma once

#include "TKioskEmulator.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// The kiosk's SD card and camera, served through a TKioskEmulator: files read with "FR.cgi",
// removed and listed with "FO.cgi", written from the pieces of "FW.cgi" (deciphered with the
// kiosk's key phrase when the start carries "E"), and the camera test of "camera.cgi". Paths
// are compared as the card does: "\" and "/" alike, letters in any case. Installing it replaces
// the handlers of those CGIs. Every member is safe to call from any thread.
class TEmulatedSDCard
{
public:
    explicit TEmulatedSDCard(TKioskEmulator &emulator);

    TEmulatedSDCard(const TEmulatedSDCard &) = delete;
    TEmulatedSDCard &operator=(const TEmulatedSDCard &) = delete;

    void AddFile(const QString &path, const QByteArray &data);
    void AddDirectory(const QString &path);
    bool HasFile(const QString &path) const;
    QByteArray File(const QString &path) const;
    // Every file's path as it was given or written, sorted.
    QStringList Files() const;

    // Every request on the card fails with this kiosk error ("SDCard Missing"); empty for none.
    void SetCardError(const QString &errorText);
    // Reading this path fails with this kiosk error, every time.
    void SetReadError(const QString &path, const QString &errorText);
    // Files are sent enciphered with the kiosk's key phrase.
    void SetEncipherReads(bool encipher);
    // Whether the last completed write came enciphered.
    bool LastWriteEnciphered() const;

    // The next camera test gives this photo number; after that many "cameraFinished" polls
    // answered "success" 0 the kiosk says it has finished (never with -1), with the camera's
    // success, and a successful photo is stored under the folder layout's path.
    void SetCamera(int photoNumber, int pollsUntilFinished, bool cameraSuccess,
                   const QByteArray &photo);
    // "camera.cgi?clearImages" removes every file under "/IMAGES/".
    // The camera test fails with this error text and no photo number.
    void SetCameraError(const QString &errorText);
    int CameraPolls() const;

private:
    static QString Key(const QString &path);
    void Install(TKioskEmulator &emulator);
    TEmulatorAnswer ServeRead(const TEmulatorRequest &request);
    TEmulatorAnswer ServeOperation(const TEmulatorRequest &request);
    TEmulatorAnswer ServeWrite(const TEmulatorRequest &request);
    TEmulatorAnswer ServeCamera(const TEmulatorRequest &request);

    TKioskEmulator &emulator;
    mutable QMutex mutex;
    // By key: the path as given, and the bytes.
    QMap<QString, QPair<QString, QByteArray>> files;
    QMap<QString, QString> directories;
    QString cardError;
    QHash<QString, QString> readErrors;
    bool encipherReads = false;

    QString writePath;
    QByteArray writeData;
    bool writeEnciphered = false;
    bool writing = false;
    bool lastWriteEnciphered = false;

    int cameraPhoto = 0;
    int cameraPollsNeeded = 0;
    bool cameraSuccess = true;
    QByteArray cameraBytes;
    QString cameraError;
    int cameraPolls = 0;
};
