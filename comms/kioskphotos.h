#pragma once

#include <QByteArray>
#include <QString>

namespace Kestrova {

// The photo number in a kiosk photo's file name or path (IM001234.JPG, IM_0007.jpg); -2 when
// the name holds no number.
int ImageNumberFromFileName(const QString &name);
// For a negative photo number, the image state's name ("IM_None", "IM_ErrSD", ...) and its
// display text; empty for a photo.
QString ImageStatusName(int number);
QString ImageStatusText(int number);

// The photo number of a "camera.cgi?cameraTest" reply, -1 when it carries none, and the
// kiosk's error text.
int ParseCameraTestReply(const QByteArray &body, QString &errorText);
// True when a "cameraFinished" reply says the camera has finished ("success" non-zero);
// cameraSuccess tells whether it took the photo.
bool ParseCameraFinishedReply(const QByteArray &body, bool &cameraSuccess);

} // namespace Kestrova
