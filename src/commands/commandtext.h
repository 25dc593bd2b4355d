// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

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
