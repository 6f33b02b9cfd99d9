/*
 * Turns photo file names and camera replies into photo numbers, and negative numbers into the
 * image states they stand for. One table serves both the name and the text of a state, and one XML
 * walk serves both reply parsers, which pick their elements in a callback. The fallback results -1
 * and -2 are themselves entries of that table.
 */
#include "comms/kioskphotos.h"

#include "foundation/sharedfunctions.h"

#include <QXmlStreamReader>

namespace Kestrova {

namespace {

struct TImageState
{
    const char *name;
    const char *text;
};

// Photo numbers -1 to -6, in order.
constexpr TImageState kImageStates[] = {
    {"IM_None", "No Image"},       {"IM_Error", "Unknown Error"}, {"IM_ErrSD", "Error SD Card"},
    {"IM_ErrNC", "Not Connected"}, {"IM_ErrNE", "Not Enabled"},   {"IM_ErrIF", "IF Board Comms"},
};

const TImageState *ImageState(int number)
{
    if (number >= 0)
        return nullptr;
    // Checked before the negation below, which would overflow for the lowest int; such numbers
    // show as "Unknown Error".
    if (number < -6)
        return &kImageStates[1];
    // -3 gives index 2, "IM_ErrSD".
    return &kImageStates[-number - 1];
}

// Reads every start element with a "value" attribute of the reply.
template <typename TVisit>
void VisitValues(const QByteArray &body, TVisit visit)
{
    // A parse error also ends the loop, after the elements before it have been visited. The name
    // handed to the visitor refers to the reader's own text and must not be kept beyond the call.
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.hasAttribute(QStringLiteral("value")))
            visit(reader.name(), attributes.value(QStringLiteral("value")).toString());
    }
}

} // namespace

int ImageNumberFromFileName(const QString &name)
{
    QString rest = SplitPath(name);
    // "IM_0007.jpg" is stripped down to "0007" and read as 7.
    rest.remove(QStringLiteral("IM"));
    rest.remove(QLatin1Char('_'));
    rest.remove(QStringLiteral(".JPG"), Qt::CaseInsensitive);
    bool ok = false;
    const int number = rest.toInt(&ok, 10);
    return ok ? number : -2;
}

QString ImageStatusName(int number)
{
    const TImageState *state = ImageState(number);
    return state ? QString::fromLatin1(state->name) : QString();
}

QString ImageStatusText(int number)
{
    const TImageState *state = ImageState(number);
    return state ? QString::fromLatin1(state->text) : QString();
}

// errorText is written only when the reply has an "error" element; otherwise the caller's text
// stays.
int ParseCameraTestReply(const QByteArray &body, QString &errorText)
{
    int number = -1;
    VisitValues(body, [&](const QStringRef &name, const QString &value) {
        if (name == QLatin1String("photoNo"))
            number = value.toInt(nullptr, 10);
        else if (name == QLatin1String("error"))
            errorText = value;
    });
    return number;
}

bool ParseCameraFinishedReply(const QByteArray &body, bool &cameraSuccess)
{
    bool finished = false;
    // Cleared first, so a reply without the element does not leave the caller's old value.
    cameraSuccess = false;
    VisitValues(body, [&](const QStringRef &name, const QString &value) {
        if (name == QLatin1String("cameraSuccess"))
            cameraSuccess = value.toInt(nullptr, 10) != 0;
        else if (name == QLatin1String("success"))
            finished = value.toInt(nullptr, 10) != 0;
    });
    return finished;
}

} // namespace Kestrova
