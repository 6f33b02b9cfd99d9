/*
 * Keeps the login state a test sets up and answers the login request from it. The setters and
 * ServeLogin share one mutex, so values can change while requests are served. A login takes two
 * requests: getKey fetches the challenge, and a later request sends an answer that ServeLogin
 * compares with its own result from the stored challenge, PIN and constants. ServeLogin leaves the
 * challenge in place afterwards.
 */
#include "TEmulatedKiosk.h"

#include <mutex>

namespace {

// The kiosk reads the numbers as the utility does: decimal, cut to 16 bits, 0 when no number.
quint16 LowWord(const QString &text)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // Going through the unsigned type keeps the low bits of a negative number: -1 gives 65535, and
    // 65537 gives 1.
    return ok ? quint16(quint64(number) & 0xFFFFu) : quint16(0);
}

} // namespace

// Replaces the first element of that name in place, which keeps the order of the list, and appends
// an unknown name. It takes no lock, because its callers already hold the mutex.
void TEmulatedKiosk::SetElement(TElements &elements, const QString &name, const QString &value)
{
    for (auto &element : elements) {
        if (element.first == name) {
            element.second = value;
            return;
        }
    }
    elements.append({name, value});
}

void TEmulatedKiosk::SetSerial(const QString &serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    SetElement(status, QStringLiteral("Serial"), serial);
    SetElement(diagnostics, QStringLiteral("Serial"), serial);
}

void TEmulatedKiosk::SetFirmware(const QString &version)
{
    std::lock_guard<std::mutex> lock(mutex);
    SetElement(status, QStringLiteral("Firmware"), version);
    SetElement(diagnostics, QStringLiteral("Firmware"), version);
}

void TEmulatedKiosk::SetLogPosition(int newest, int oldest)
{
    std::lock_guard<std::mutex> lock(mutex);
    SetElement(diagnostics, QStringLiteral("LogRecord"), QString::number(newest));
    SetElement(diagnostics, QStringLiteral("LogOldest"), QString::number(oldest));
}

void TEmulatedKiosk::SetLoginConstants(const Kestrova::TLoginConstants &constants)
{
    std::lock_guard<std::mutex> lock(mutex);
    loginConstants = constants;
}

void TEmulatedKiosk::SetChallenge(const QString &key)
{
    std::lock_guard<std::mutex> lock(mutex);
    challenge = key;
}

void TEmulatedKiosk::SetUser(const QString &pin, const QString &levelName)
{
    std::lock_guard<std::mutex> lock(mutex);
    userPin = pin;
    userLevel = levelName;
}

TEmulatorAnswer TEmulatedKiosk::ServeLogin(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (request.HasArgument(QStringLiteral("getKey"))) {
        // Without a challenge the answer is still a success, just with no getKey element.
        if (challenge.isEmpty())
            return TEmulatorAnswer::Success(request.cgi);
        return TEmulatorAnswer::Success(request.cgi,
                                        Elements({{QStringLiteral("getKey"), challenge}}));
    }
    const quint16 key = LowWord(challenge);
    const QString answer = request.Argument(QStringLiteral("password"));
    QString granted = QStringLiteral("none");
    if (request.HasArgument(QStringLiteral("factory"))) {
        // Compared as text, so the answer must be the plain decimal form: "042" fails where "42"
        // is expected.
        if (answer == QString::number(Kestrova::LoginKeyTransform(key, loginConstants)))
            granted = QStringLiteral("factory");
    } else if (request.HasArgument(QStringLiteral("hashed"))) {
        // Both the PIN and the result are cut to 16 bits, so the PINs 1 and 65537 expect the same
        // answer.
        const quint32 expected
            = Kestrova::LoginAnswer(LowWord(userPin), key, loginConstants) & 0xFFFFu;
        if (answer == QString::number(expected))
            granted = userLevel;
    }
    // A request with neither "factory" nor "hashed" gets here too, with "none" granted. A user
    // level set to "none" counts as no login even when the PIN is right.
    emulator.GrantLogin(request, granted != QLatin1String("none"));
    return TEmulatorAnswer::Success(request.cgi, Elements({{QStringLiteral("password"), granted}}));
}
