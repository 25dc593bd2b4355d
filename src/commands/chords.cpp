// SPDX-License-Identifier: MIT
#include "commands/chords.h"

#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <QRegularExpression>

// Turns keys pressed with Ctrl into a chord and decides what the chord means. ctrlKeyRole judges a
// key by its code, chordCharacter gives the character it adds, and chordTakesKey settles whether
// the chord or the focused field gets it. The finished chord goes through resolveChord, whose
// result supplies both a debug message and a notice for the user. The functions keep no state, so
// the caller holds the chord typed so far.
QString chordCharacter(const QString &eventText)
{
    // toInt fails (and gives 0) past the signed 32-bit range.
    const int code = eventText.toLatin1().toHex().toInt(nullptr, 16);
    // Code 19, which Ctrl+S delivers, gives 83, the letter "S".
    if (code <= 31)
        return QString(QChar(code + 64));
    return eventText;
}

CtrlKeyRole ctrlKeyRole(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keypad's Enter comes with the keypad modifier.
        return (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier ? CtrlKeyRole::PressesPost
                                                                        : CtrlKeyRole::NotChord;
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        // Tab, Escape and Backspace deliver the codes 9, 27 and 8, which chordCharacter would turn
        // into "I", "[" and "H".
        return CtrlKeyRole::NotChord;
    default:
        break;
    }
    // The comparison is exact, so a keypad digit, which carries the keypad modifier, is no chord
    // letter; only Enter has that modifier ignored.
    return modifiers == Qt::ControlModifier ? CtrlKeyRole::ChordLetter : CtrlKeyRole::NotChord;
}

QString ChordResolution::message() const
{
    switch (outcome) {
    case Ambiguous:
        return QStringLiteral("There are too many candities.");
    case NoMatch:
        return QStringLiteral("There is not such a short cut key.");
    case Exact:
        break;
    }
    return QString();
}

std::optional<DesktopNotification> unresolvedChordNotice(const ChordResolution &resolution, const QString &chord)
{
    switch (resolution.outcome) {
    case ChordResolution::Exact:
        return std::nullopt;
    case ChordResolution::Ambiguous:
        return DesktopNotification{
            NotificationKind::ChordNotKnown, notificationSummary(NotificationKind::ChordNotKnown),
            QCoreApplication::translate("Notification",
                                        "Ctrl+%1 is only part of command keys: hold Ctrl until the whole key is typed.")
                .arg(chord),
            0};
    case ChordResolution::NoMatch:
        break;
    }
    return DesktopNotification{
        NotificationKind::ChordNotKnown, notificationSummary(NotificationKind::ChordNotKnown),
        QCoreApplication::translate("Notification", "No command in key.txt has the key \"%1\".").arg(chord), 0};
}

bool chordTakesKey(const QStringList &keyNames, const QString &chordSoFar, const QString &character, bool fieldUsesKey)
{
    // Once a chord has begun it takes every further letter, so a field cannot swallow the middle
    // of a key name.
    if (!fieldUsesKey || !chordSoFar.isEmpty())
        return true;
    for (const QString &name : keyNames)
        if (name.startsWith(character, Qt::CaseInsensitive))
            return true;
    return false;
}

ChordResolution resolveChord(const QStringList &keyNames, const QString &pressedKeys)
{
    // Matches anywhere in a name, not just at its start. With the keys "ab" and "abc", the chord
    // "ab" is Exact, "b" is Ambiguous and "x" is NoMatch.
    const QStringList candidates = keyNames.filter(pressedKeys, Qt::CaseInsensitive);
    if (candidates.isEmpty())
        return {ChordResolution::NoMatch};
    for (const QString &candidate : candidates) {
        // Equality respects case, unlike the filter. A single candidate that merely contains the
        // chord still counts as Ambiguous.
        if (candidate == pressedKeys)
            return {ChordResolution::Exact};
    }
    return {ChordResolution::Ambiguous};
}

bool chordTextGoesToComposer(const QString &text)
{
    // The digit must follow the bracket directly: "(1 name)" matches, "(a1)" does not. The options
    // let the closing bracket stand on a later line and accept digits of other scripts. The
    // pattern is built once and reused.
    static const QRegularExpression pattern(QStringLiteral("\\(\\d.*\\)"),
                                            QRegularExpression::DotMatchesEverythingOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}
