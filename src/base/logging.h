// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <string>

// Every diagnostic line of the client goes to this category ("skirmish"), but
// those of the OAuth library, which go to "skirmish.oauth". QT_LOGGING_RULES
// silences both ("skirmish*.debug=false") or each alone.
Q_DECLARE_LOGGING_CATEGORY(lcSkirmish)

// A body from the network as a debug line shows it: in double quotes, cut to
// its first 4 KiB with the full length noted after it, so that a huge reply
// never becomes as much output.
struct LoggedBody
{
    static constexpr qsizetype limit = 4096;
    QByteArray body;
};
QDebug operator<<(QDebug debug, const LoggedBody &logged);

// The same for a text from the network (a service's error message).
struct LoggedText
{
    QString text;
};
QDebug operator<<(QDebug debug, const LoggedText &logged);

// The note after a cut value: "(cut: the first <shown> of <total> <unit>)".
QString cutNote(qint64 shown, qint64 total, const char *unit = "bytes");

// One debug line as text, worded exactly as qCDebug(lcSkirmish) << items...
// would write it: for pieces that decide what is written without writing it.
// The window writes it with qCDebug(lcSkirmish).noquote().
template <typename... Items>
QString debugLine(const Items &...items)
{
    QString line;
    {
        QDebug debug(&line);
        (debug << ... << items);
    }
    if (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

// The same cut for a text written unquoted (the JSON parser's error message).
std::string cutForLog(const std::string &text);
