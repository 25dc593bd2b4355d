// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QSettings;

// One line of "key.txt": the key name a chord spells and the text it posts.
struct CommandEntry
{
    QString key;
    QString text;
    // QSettings read the value as a list (an unquoted comma split the text):
    // the text is empty and the command would post nothing.
    bool isList = false;
};

// The label of a command button: the key name, ":" and the text, the text cut
// to its first 7 UTF-16 code units followed by "..." when it is longer.
QString commandButtonLabel(const QString &key, const QString &text);

// The entries of the root section (keys before any header or under [General]),
// in the order QSettings lists its child keys (ascending by character code).
// A value that QSettings reads as a list (an unquoted comma) gives an empty text.
QList<CommandEntry> readCommandEntries(QSettings &settings);

// A command text longer than this does not become a button: a click would
// post a page, and putting it into the composer when the mouse passes would
// stall the window (4 KiB take about a frame; 16 KiB took up to 0.3 s).
constexpr qsizetype maximumCommandTextLength = 4 * 1024;

// The tool tip of a command button: its text, cut to maxLength characters
// and an ellipsis (a tool tip of a few KiB takes longer than a frame to lay out).
QString commandToolTip(const QString &text, qsizetype maxLength = 500);

// An entry of "key.txt" that is read otherwise than its author meant.
struct CommandFileFault
{
    enum Kind {
        UnclosedQuote, // a double quote never closed: the lines after it became this text
        SemicolonCut,  // an unquoted ";" began a comment: the text ends before it
        EmptyText,     // the button would post nothing
        TooLong,       // over maximumCommandTextLength: no button
        UnquotedComma  // QSettings read a list: the button posts nothing
    };
    Kind kind;
    int line; // from 1
    QString key;

    // The debug line: "key.txt line 3 (key \"say\"): ... fix".
    QString describe() const;
};

// What a reading of "key.txt" shows besides its entries: the faults of the
// root section's entries in the order of their lines, and the line of each
// key (the last, where a key is written twice). The rules follow the INI
// reading of the entries: a double quote opens a text that runs to the next
// one, across lines; outside quotes ";" begins a comment; "\\" escapes the
// next character.
struct CommandFileScan
{
    QList<CommandFileFault> faults;
    QHash<QString, int> lineOfKey;
};
CommandFileScan scanCommandFile(const QByteArray &content);

// Every fault of the file in the order of its lines: those of the scan, and
// those only the read entries show (a text too long for a button, a text
// QSettings read as a list).
QList<CommandFileFault> commandFileFaults(const CommandFileScan &scan, const QList<CommandEntry> &entries);

// What a click on the button of an entry without text says: why nothing was
// posted and how to mend key.txt (line: from 1, 0 when unknown).
DesktopNotification nothingPostedNotice(const CommandEntry &entry, int line);
// The bytes of the file behind the settings, for the scan; nothing when they
// are kept in memory only.
QByteArray readCommandFileContent(const QSettings &settings);

// The one notification for all the faults of the file; nothing without faults.
std::optional<DesktopNotification> commandFileFaultsNotice(const QList<CommandFileFault> &faults);
