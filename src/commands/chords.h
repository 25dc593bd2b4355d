// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

// The characters a key event adds to a chord, before lower-casing. Ctrl with a
// letter delivers its control character (1 for A up to 26 for Z), which is
// turned back into the letter's capital: code + 64. The event text's Latin-1
// bytes are read as one hexadecimal number; an empty text, or one too long to
// fit a signed 32-bit number, counts as 0 and so gives "@". Any text whose
// number is above 31 is returned unchanged.
QString chordCharacter(const QString &eventText);

// What a key pressed with Ctrl does, judged by the key: its event text is no
// guide, since Ctrl+Return and Ctrl+M both give "\r" (code 13).
enum class CtrlKeyRole {
    NotChord,    // Ctrl with Shift or Alt, Ctrl itself, or Tab, Escape, Backspace
    ChordLetter, // the chord takes the key's character (chordCharacter)
    PressesPost, // Ctrl+Return or Ctrl+Enter (the keypad's too): the POST button
};
CtrlKeyRole ctrlKeyRole(int key, Qt::KeyboardModifiers modifiers);

struct ChordResolution
{
    enum Outcome {
        Exact,     // the chord is a key name; its text is looked up by the chord itself
        Ambiguous, // key names contain the chord (ignoring case) but none equals it
        NoMatch,   // no key name contains the chord
    };
    Outcome outcome;

    // The debug line for a chord that chose nothing, empty for Exact.
    QString message() const;
};

// Looks the typed characters up among the key names, in the order given (the
// shortcut table's own iteration order).
ChordResolution resolveChord(const QStringList &keyNames, const QString &pressedKeys);

// What the user is told of a chord that named no command: nothing for Exact.
std::optional<DesktopNotification> unresolvedChordNotice(const ChordResolution &resolution, const QString &chord);

// Whether a Ctrl+letter belongs to the chord being typed. A text field or a
// list with the focus keeps the Ctrl+letters it edits or selects with
// (fieldUsesKey: Ctrl+A, C, V, X, Y, Z and the like) unless a chord has begun
// already (chordSoFar not empty) or a command's key name begins with the
// letter; every other Ctrl+letter is the chord's, wherever the focus is.
bool chordTakesKey(const QStringList &keyNames, const QString &chordSoFar, const QString &character, bool fieldUsesKey);

// True when a chord's text goes to the composer for the template fields rather
// than being posted: it holds "(" and a digit, and later a ")", on any line.
bool chordTextGoesToComposer(const QString &text);
