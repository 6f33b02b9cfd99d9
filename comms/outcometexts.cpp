/*
 * Chooses the words for a failed kiosk request by how far it may have got. A request that was
 * refused or never sent shows its own error; one whose outcome is open warns that the kiosk may
 * have acted and adds how to check. PartWriteFailureText handles writes of several steps and hands
 * over to WriteFailureText when nothing can have changed.
 */
#include "comms/outcometexts.h"

namespace Kestrova {

namespace {

// Photos named one a line; a card full of them would otherwise fill the screen.
constexpr int kMostPhotosNamed = 10;

// Needed where a step's name, such as "config item 37", opens the sentence. Empty text is returned
// as it is, because at(0) needs a character.
QString Capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.at(0).toUpper() + text.mid(1);
}

// What to do after a step whose outcome is not known.
QString CheckAfter(const TCommsManagerResult &result, const QString &check)
{
    return result.Outcome() == TCommsManagerResult::LinkLost
               ? QStringLiteral("Connect again. ") + check
               : check;
}

} // namespace

QString SeeWhatItHolds(const QString &how)
{
    return QStringLiteral("To see what it holds, %1.").arg(how);
}

QString WriteFailureText(const TCommsManagerResult &result, const QString &prefix,
                         const QString &check)
{
    switch (result.Outcome()) {
    case TCommsManagerResult::Done:
        return QString();
    case TCommsManagerResult::Refused:
    case TCommsManagerResult::NotSent:
        return prefix + result.ErrorString();
    case TCommsManagerResult::NoAnswer:
        return QStringLiteral("The kiosk did not answer in time: it may have carried out the "
                              "request all the same.\n\n")
               + CheckAfter(result, check);
    case TCommsManagerResult::LinkLost:
        return QStringLiteral("The link to the kiosk was lost before it answered: the kiosk may "
                              "have carried out the request all the same.\n\n")
               + CheckAfter(result, check);
    }
    return result.ErrorString();
}

QString PartWriteFailureText(const TCommsManagerResult &failure, const TPartWrite &steps)
{
    const TCommsManagerResult::tOutcome outcome = failure.Outcome();
    // A step can itself travel in pieces, so it may have failed and still left something on the
    // kiosk.
    const bool inPart = failure.PiecesAccepted() > 0;
    // The short way out for a write that left the kiosk as it was: the outcome is known, no
    // earlier step was written and no piece of this one was accepted. Unsent steps are not listed
    // then.
    if (!failure.OutcomeUnknown() && steps.written.isEmpty() && !inPart)
        return WriteFailureText(failure, QString(), steps.check);

    const QString orPart = inPart ? QStringLiteral(", or only part of it") : QString();
    QString text;
    switch (outcome) {
    case TCommsManagerResult::Done:
        return QString();
    case TCommsManagerResult::Refused:
        text = inPart ? QStringLiteral("The kiosk took part of %1, then refused the rest: %2")
                      : QStringLiteral("The kiosk refused %1: %2");
        // Both values go in with one call, so a "%1" or "%2" inside the step's name or the error
        // text is not taken for a placeholder.
        text = text.arg(steps.failed, failure.ErrorString());
        break;
    case TCommsManagerResult::NotSent:
        text = inPart ? QStringLiteral("Only part of %1 was sent: %2")
                      : QStringLiteral("%1 was not sent: %2");
        text = Capitalised(text.arg(steps.failed, failure.ErrorString()));
        break;
    case TCommsManagerResult::NoAnswer:
        text = QStringLiteral("The kiosk did not answer in time for %1: it may have taken it "
                              "all the same%2.")
                   .arg(steps.failed, orPart);
        break;
    case TCommsManagerResult::LinkLost:
        text = QStringLiteral("The link to the kiosk was lost while %1 was sent: the kiosk "
                              "may have taken it all the same%2.")
                   .arg(steps.failed, orPart);
        break;
    }
    // This newline and the one that starts each list leave a blank line above the first list.
    if (!steps.written.isEmpty() || !steps.unsent.isEmpty())
        text += QStringLiteral("\n");
    if (!steps.written.isEmpty())
        text += QStringLiteral("\nWritten: ") + steps.written.join(QStringLiteral(", "));
    if (!steps.unsent.isEmpty())
        text += QStringLiteral("\nNot sent: ") + steps.unsent.join(QStringLiteral(", "));
    // The advice is joined in the order to follow it: connect again, what the kiosk now holds, how
    // to look. A step refused after others were written gives only the middle part, since its
    // outcome is known.
    QStringList after;
    if (outcome == TCommsManagerResult::LinkLost)
        after << QStringLiteral("Connect again.");
    if (!steps.mix.isEmpty())
        after << steps.mix;
    if (failure.OutcomeUnknown())
        after << steps.check;
    if (!after.isEmpty())
        text += QStringLiteral("\n\n") + after.join(QLatin1Char(' '));
    return text;
}

QString SkippedPhotosText(const QStringList &skipped)
{
    if (skipped.isEmpty())
        return QString();
    QString text = skipped.size() == 1
                       ? QStringLiteral("1 photo could not be read from the kiosk. Its row is "
                                        "kept without it:")
                       : QStringLiteral("%1 photos could not be read from the kiosk. Their rows "
                                        "are kept without them:")
                             .arg(skipped.size());
    // With 12 photos this names ten and adds "and 2 more"; with exactly ten, all are named and
    // that last line is left out.
    for (const QString &photo : skipped.mid(0, kMostPhotosNamed))
        text += QStringLiteral("\n") + photo;
    if (skipped.size() > kMostPhotosNamed)
        text += QStringLiteral("\nand %1 more").arg(skipped.size() - kMostPhotosNamed);
    return text;
}

} // namespace Kestrova
