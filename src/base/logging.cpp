// SPDX-License-Identifier: MIT
#include "base/logging.h"

// Defines the client's log category and shortens long values for it: both stream operators share
// writeCut for quoted output, cutForLog does the same for plain std::string text, and cutNote
// words the note for all of them.
Q_LOGGING_CATEGORY(lcSkirmish, "skirmish")

namespace {

// Writes the value quoted, cut to its first LoggedBody::limit units with the
// full length noted after it.
template <typename Text>
QDebug writeCut(QDebug debug, const Text &value, const char *unit)
{
    if (value.size() <= LoggedBody::limit)
        return debug << value;
    // Restores the caller's quoting when the function ends; without it the noquote() below would
    // stay on for whatever is streamed next.
    QDebugStateSaver saver(debug);
    debug << value.left(LoggedBody::limit);
    debug.noquote() << cutNote(LoggedBody::limit, value.size(), unit);
    return debug;
}

} // namespace

QDebug operator<<(QDebug debug, const LoggedBody &logged)
{
    return writeCut(debug, logged.body, "bytes");
}

QDebug operator<<(QDebug debug, const LoggedText &logged)
{
    return writeCut(debug, logged.text, "characters");
}

std::string cutForLog(const std::string &text)
{
    if (text.size() <= static_cast<size_t>(LoggedBody::limit))
        return text;
    return text.substr(0, LoggedBody::limit) + ' ' + cutNote(LoggedBody::limit, qint64(text.size())).toStdString();
}

QString cutNote(qint64 shown, qint64 total, const char *unit)
{
    return QStringLiteral("(cut: the first %1 of %2 %3)").arg(shown).arg(total).arg(QLatin1String(unit));
}
