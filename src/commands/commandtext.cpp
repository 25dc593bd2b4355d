// SPDX-License-Identifier: MIT
#include "commands/commandtext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>

namespace {
// Prepares the commands of key.txt for display and finds entries that would not work as written.
// QSettings supplies the values but not their line numbers, so scanCommandFile walks the raw bytes
// separately to find lines, open quotes and cut texts. commandFileFaults joins that scan with the
// entries QSettings read and sorts by line. The result is worded twice: describe gives a full line
// with the remedy, commandFileFaultsNotice a short bubble.
constexpr qsizetype labelTextLength = 7;
}

QString commandButtonLabel(const QString &key, const QString &text)
{
    // A text of 7 characters stays whole; for the key "ab", "Good morning" becomes "ab:Good
    // mo...".
    if (text.size() > labelTextLength)
        return key + QLatin1Char(':') + text.left(labelTextLength) + QLatin1String("...");
    return key + QLatin1Char(':') + text;
}

QString commandToolTip(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // The ellipsis takes one place, so the result has exactly maxLength characters; maxLength must
    // be at least 1.
    return text.left(maxLength - 1) + QChar(0x2026);
}

QList<CommandEntry> readCommandEntries(QSettings &settings)
{
    QList<CommandEntry> entries;
    const QStringList keys = settings.childKeys();
    entries.reserve(keys.size());
    for (const QString &key : keys) {
        const QVariant value = settings.value(key, QVariant());
        // A value split at commas is a list, and a list of several items converts to an empty
        // string. isList keeps such an entry apart from one whose text really is empty.
        entries.append({key, value.toString(), value.userType() == QMetaType::QStringList});
    }
    return entries;
}

QString CommandFileFault::describe() const
{
    // The key is filled in last, so a "%1" or "%2" inside it is not taken for a placeholder. The
    // sentences below are appended to this text, and the arg() for TooLong applies to its own
    // literal only.
    const QString where = QStringLiteral("key.txt line %1 (key \"%2\"): ").arg(line).arg(key);
    switch (kind) {
    case UnclosedQuote:
        return where
            + QStringLiteral("a double quote is never closed, so the lines after it became this command's "
                             "text; close the quote at the end of the text.");
    case SemicolonCut:
        return where
            + QStringLiteral("the text ends at an unquoted \";\" (the rest is a comment); put the whole "
                             "text in double quotes.");
    case EmptyText:
        return where + QStringLiteral("the text is empty, so the button posts nothing; write the text after \"=\".");
    case TooLong:
        return where
            + QStringLiteral("the text is longer than %1 characters and gets no button; shorten it.")
                  .arg(maximumCommandTextLength);
    case UnquotedComma:
        return where
            + QStringLiteral("the text holds an unquoted \",\", so it is read as a list and the button posts "
                             "nothing; put the whole text in double quotes.");
    }
    return where;
}

namespace {

bool isRootSection(const QByteArray &name)
{
    // In an INI file QSettings keeps keys without a group under [General], so entries there are
    // top-level like those before any section.
    return name.isEmpty() || name == "General";
}

} // namespace

CommandFileScan scanCommandFile(const QByteArray &content)
{
    CommandFileScan scan;
    const QList<QByteArray> lines = content.split('\n');
    bool root = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            // For "[General]" the bracket is at index 8 and mid(1, 7) gives "General"; without a
            // closing bracket the rest of the line is the name.
            root = isRootSection(end < 0 ? line.mid(1) : line.mid(1, end - 1));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Lines are reported counting from 1. The number is taken before the value is followed, so
        // a fault points at the line where the entry starts.
        const int lineNumber = i + 1;
        const QString key = QString::fromUtf8(line.left(equals).trimmed());
        if (root)
            scan.lineOfKey.insert(key, lineNumber);

        // The value, across lines while a quote is open.
        bool quoted = false;
        // Set at the first ";" outside quotes, which ends the value; the byte loop stops there.
        bool cut = false;
        // Becomes true once the value holds anything besides blanks outside quotes and the quote
        // marks themselves.
        bool text = false;
        QByteArray value = line.mid(equals + 1);
        // Index of the last line that belongs to the value; it moves on while a quote stays open.
        int last = i;
        for (;;) {
            for (qsizetype at = 0; at < value.size() && !cut; ++at) {
                const char c = value.at(at);
                if (c == '\\') {
                    // Skips the escaped byte, so that a \" does not open or close a quote.
                    ++at;
                    text = true;
                } else if (c == '"') {
                    quoted = !quoted;
                } else if (c == ';' && !quoted) {
                    cut = true;
                } else if (quoted || (c != ' ' && c != '\t' && c != '\r')) {
                    // Blanks count inside quotes only: a value of two quoted spaces is text, while
                    // two bare spaces or an empty pair of quotes are not.
                    text = true;
                }
            }
            if (!quoted || last + 1 >= lines.size())
                break;
            // The quoted state carries over to the next line, which is taken untrimmed. Comment
            // marks and section headers in it are therefore part of the value.
            value = lines.at(++last);
        }
        // Entries of other sections report no faults, but their values still have to be followed,
        // or the lines inside an open quote would be read as entries.
        if (!root) {
            i = last;
            continue;
        }
        // A quoted text may run over lines on purpose; one that swallows
        // what looks like further entries, or the rest of the file, does not.
        bool swallowedEntry = false;
        for (int swallowed = i + 1; swallowed <= last; ++swallowed)
            swallowedEntry = swallowedEntry || lines.at(swallowed).contains('=');
        // With the line a="one followed by b=two", the quote does close, but the second line
        // contains "=", so UnclosedQuote is reported for "a". This takes precedence over a cut in
        // the same value.
        if (quoted || swallowedEntry)
            scan.faults.append({CommandFileFault::UnclosedQuote, lineNumber, key});
        else if (cut)
            scan.faults.append({CommandFileFault::SemicolonCut, lineNumber, key});
        // Separate from the checks above: a=;b reports SemicolonCut and then EmptyText for the
        // same line.
        if (!text && !quoted)
            scan.faults.append({CommandFileFault::EmptyText, lineNumber, key});
        // Resumes after the value; otherwise its continuation lines would be scanned again as
        // entries.
        i = last;
    }
    return scan;
}

QList<CommandFileFault> commandFileFaults(const CommandFileScan &scan, const QList<CommandEntry> &entries)
{
    QList<CommandFileFault> faults = scan.faults;
    // These two faults depend on the value as QSettings delivered it, so they come from the
    // entries, and the scan only adds the line.
    for (const CommandEntry &entry : entries) {
        if (entry.isList)
            faults.append({CommandFileFault::UnquotedComma, scan.lineOfKey.value(entry.key), entry.key});
        else if (entry.text.size() > maximumCommandTextLength)
            faults.append({CommandFileFault::TooLong, scan.lineOfKey.value(entry.key), entry.key});
    }
    // Stable, so several faults of one line keep their order, those of the scan first.
    std::stable_sort(faults.begin(), faults.end(),
                     [](const CommandFileFault &a, const CommandFileFault &b) { return a.line < b.line; });
    return faults;
}

DesktopNotification nothingPostedNotice(const CommandEntry &entry, int line)
{
    // A line of 0 or less means that it is not known, and only the file is named.
    const QString where =
        line > 0 ? QCoreApplication::translate("Notification", "key.txt line %1").arg(line) : QStringLiteral("key.txt");
    const QString body = entry.isList
        ? QCoreApplication::translate("Notification",
                                      "The text of \"%1\" (%2) holds an unquoted comma, so it is read as a list "
                                      "and nothing was posted. Put the whole text in double quotes.")
        : QCoreApplication::translate("Notification",
                                      "The text of \"%1\" (%2) is empty, so nothing was posted. Write the text "
                                      "after \"=\".");
    // Both placeholders are replaced in one call, so a "%2" inside the key stays as it is.
    return DesktopNotification{NotificationKind::NothingPosted, notificationSummary(NotificationKind::NothingPosted),
                               body.arg(entry.key, where), 0};
}

std::optional<DesktopNotification> commandFileFaultsNotice(const QList<CommandFileFault> &faults)
{
    if (faults.isEmpty())
        return std::nullopt;
    constexpr int listed = 3;
    QStringList lines;
    // mid() gives fewer when there are fewer. Seven faults make three lines, "(and 4 more)" and
    // the closing hint.
    for (const CommandFileFault &fault : faults.mid(0, listed)) {
        const char *problem = "";
        switch (fault.kind) {
        case CommandFileFault::UnclosedQuote:
            problem = QT_TRANSLATE_NOOP("Notification", "line %1 (%2): a double quote is never closed");
            break;
        case CommandFileFault::SemicolonCut:
            problem = QT_TRANSLATE_NOOP("Notification", "line %1 (%2): the text ends at an unquoted \";\"");
            break;
        case CommandFileFault::EmptyText:
            problem = QT_TRANSLATE_NOOP("Notification", "line %1 (%2): the text is empty");
            break;
        case CommandFileFault::TooLong:
            problem = QT_TRANSLATE_NOOP("Notification", "line %1 (%2): the text is too long for a button");
            break;
        case CommandFileFault::UnquotedComma:
            problem = QT_TRANSLATE_NOOP("Notification", "line %1 (%2): an unquoted \",\" makes the text a list");
            break;
        }
        // The texts above are only marked for translation; the lookup happens here, before the
        // line and key are filled in.
        lines << QCoreApplication::translate("Notification", problem).arg(fault.line).arg(fault.key);
    }
    if (faults.size() > listed)
        lines << QCoreApplication::translate("Notification", "(and %n more)", nullptr, int(faults.size() - listed));
    lines << QCoreApplication::translate("Notification", "The debug output and the manual page say how to fix each.");
    // The summary counts all the faults, not just the listed ones.
    return DesktopNotification{NotificationKind::CommandFileFaults,
                               notificationSummary(NotificationKind::CommandFileFaults, int(faults.size())),
                               lines.join(QLatin1Char('\n')), 0};
}

QByteArray readCommandFileContent(const QSettings &settings)
{
    const QString path = settings.fileName();
    if (path.isEmpty())
        return QByteArray();
    // The settings were read from a regular file; anything else now (a FIFO
    // would hold the window up) is not read.
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    // Checks the opened file itself, since the path may have come to name something else after the
    // test above.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return QByteArray();
    // A failure gives the same empty result as an empty file, for which scanCommandFile finds no
    // faults.
    return file.readAll();
}
