/*
 * Defines the client's log category and shortens long bodies and texts before they are logged. Up
 * to LoggedBody::limit they go out unchanged; beyond it the beginning is followed by a note of the
 * full size.
 */
#include "app/logging.h"

Q_LOGGING_CATEGORY(lcSkirmish, "skirmish")

QDebug operator<<(QDebug debug, const LoggedBody &logged)
{
    if (logged.body.size() <= LoggedBody::limit)
        return debug << logged.body;
    // Puts the caller's quoting back after noquote, which is meant for the note alone.
    QDebugStateSaver saver(debug);
    debug << logged.body.left(LoggedBody::limit);
    debug.noquote() << QStringLiteral("(cut: the first %1 of %2 bytes)").arg(LoggedBody::limit).arg(logged.body.size());
    return debug;
}

QDebug operator<<(QDebug debug, const LoggedText &logged)
{
    if (logged.text.size() <= LoggedBody::limit)
        return debug << logged.text;
    QDebugStateSaver saver(debug);
    debug << logged.text.left(LoggedBody::limit);
    debug.noquote() << QStringLiteral("(cut: the first %1 of %2 characters)").arg(LoggedBody::limit).arg(logged.text.size());
    return debug;
}

std::string cutForLog(const std::string &text)
{
    // Text of exactly the limit is returned whole.
    if (text.size() <= static_cast<size_t>(LoggedBody::limit))
        return text;
    return text.substr(0, LoggedBody::limit) + " (cut: the first " + std::to_string(LoggedBody::limit) + " of "
        + std::to_string(text.size()) + " bytes)";
}
