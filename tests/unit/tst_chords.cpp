// SPDX-License-Identifier: MIT
#include "commands/chords.h"

#include <QtTest>

// Checks how a Ctrl key press becomes part of a command key, from the raw event text to the notice
// shown when the typed chord names no command. The pieces are tested one by one: the character an
// event stands for, whether a press is a chord letter at all, whether the chord or the text field
// gets it, how the collected letters match the known keys, and where the command's text goes. Qt
// Test runs a slot once per row of the slot with the same name plus _data, and the cases share no
// state.
class TestChords : public QObject
{
    Q_OBJECT

private slots:
    void character_data();
    void character();
    void resolution_data();
    void resolution();
    void messages();
    void goesToComposer_data();
    void goesToComposer();
    void keyGoesToChordOrField_data();
    void keyGoesToChordOrField();
    void unresolvedChordIsTold();
    void ctrlKeyRoleByTheKey_data();
    void ctrlKeyRoleByTheKey();
};

// Rows pair the text of a key event with the chord character expected from it. A text is read as
// one big-endian number: 1 to 31 become a letter or sign, 0 or a number too large for a signed
// 32-bit integer becomes "@", and other texts come back as they are.
void TestChords::character_data()
{
    QTest::addColumn<QString>("eventText");
    QTest::addColumn<QString>("chord");

    // Ctrl with a letter delivers its control character.
    const char *const controlNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O", "P",
                                        "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_"};
    // A control code is 64 below its character: 1 + 64 is 65, "A", and 27 + 64 is 91, "[". The
    // table starts at code 1, hence the index code - 1; its 31 entries must stay in character-code
    // order.
    for (int code = 1; code <= 31; ++code) {
        QTest::addRow("control %d", code) << QString(QChar(code)) << QString::fromLatin1(controlNames[code - 1]);
    }
    QTest::newRow("empty text (arrow or function key)") << ""
                                                        << "@";
    // Zero follows the same sum, 0 + 64 being "@", so a NUL and an event without text give the
    // same chord character.
    QTest::newRow("NUL") << QString(QChar(0)) << "@";
    QTest::newRow("ordinary letter") << "a"
                                     << "a";
    // Lowering is left to the caller, so "A" must not come back as "a" here.
    QTest::newRow("upper-case letter kept for the caller to lower") << "A"
                                                                    << "A";
    QTest::newRow("space") << " "
                           << " ";
    QTest::newRow("DEL") << QString(QChar(127)) << QString(QChar(127));
    QTest::newRow("Latin-1 letter") << QString::fromUtf8("é") << QString::fromUtf8("é");
    QTest::newRow("Japanese character") << QString::fromUtf8("あ") << QString::fromUtf8("あ");
    // Compressed key events: several characters read as one number.
    QTest::newRow("two control characters") << QString::fromLatin1("\x01\x02") << QString::fromLatin1("\x01\x02");
    // Read as one number this is 0x61626364, below the signed limit 0x7fffffff, so the text is
    // kept.
    QTest::newRow("four letters fit 32 bits") << "abcd"
                                              << "abcd";
    // A fifth character needs 40 bits, more than the number can hold.
    QTest::newRow("five letters overflow to @") << "abcde"
                                                << "@";
    // The explicit length 4 is needed because the text holds NUL bytes; without it the string
    // would end after its first character and the row would test something else.
    QTest::newRow("0x80000000 overflows to @") << QString::fromLatin1("\x80\x00\x00\x00", 4) << "@";
    QTest::newRow("0x7fffffff still fits")
        << QString::fromLatin1("\x7f\xff\xff\xff", 4) << QString::fromLatin1("\x7f\xff\xff\xff", 4);
}

void TestChords::character()
{
    QFETCH(QString, eventText);
    QFETCH(QString, chord);
    QCOMPARE(chordCharacter(eventText), chord);
}

// Rows give the known keys, the typed letters and the outcome. A key equal to the letters wins;
// failing that, a key that merely contains them makes the result ambiguous, and otherwise there is
// no match.
void TestChords::resolution_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("outcome");

    const QStringList example = {"gm", "lunch", "n"};
    QTest::newRow("exact") << example << "gm" << int(ChordResolution::Exact);
    // "lunch" also contains "n" and comes first in the list, yet the equal key decides.
    QTest::newRow("exact while another key contains it") << example << "n" << int(ChordResolution::Exact);
    QTest::newRow("exact long key") << example << "lunch" << int(ChordResolution::Exact);
    QTest::newRow("prefix only") << example << "g" << int(ChordResolution::Ambiguous);
    // Candidates need not begin with the typed letters: "unc" sits inside "lunch".
    QTest::newRow("infix only") << example << "unc" << int(ChordResolution::Ambiguous);
    QTest::newRow("longer than any key") << example << "gmx" << int(ChordResolution::NoMatch);
    QTest::newRow("none") << example << "x" << int(ChordResolution::NoMatch);
    QTest::newRow("empty map") << QStringList() << "gm" << int(ChordResolution::NoMatch);
    // Containing is tested without regard to case, equality with it. So "cap" finds "Cap" as a
    // candidate but cannot select it.
    QTest::newRow("upper-case key is a candidate but never equal")
        << QStringList{"Cap"} << "cap" << int(ChordResolution::Ambiguous);
    // Two candidates precede the equal key, so a search that gives up at the second candidate
    // would wrongly report Ambiguous.
    QTest::newRow("exact found after other candidates")
        << QStringList{"ab", "abc", "a"} << "a" << int(ChordResolution::Exact);
}

void TestChords::resolution()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, pressed);
    QFETCH(int, outcome);
    // Outcomes travel as int because a test column of the enum type would first need a metatype
    // declaration.
    QCOMPARE(int(resolveChord(keys, pressed).outcome), outcome);
}

// The texts are compared character for character, so any change of wording must be made here too.
// An exact match has no message.
void TestChords::messages()
{
    QCOMPARE(ChordResolution{ChordResolution::NoMatch}.message(), QStringLiteral("There is not such a short cut key."));
    QCOMPARE(ChordResolution{ChordResolution::Ambiguous}.message(), QStringLiteral("There are too many candities."));
    QVERIFY(ChordResolution{ChordResolution::Exact}.message().isEmpty());
}

// A text goes to the composer when it holds "(" directly followed by a digit and a ")" somewhere
// after that. No colon is needed.
void TestChords::goesToComposer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("composer");

    QTest::newRow("placeholder") << "Lunch at (1:the usual place)" << true;
    QTest::newRow("parenthesis and digit, no colon") << "Meet at (10am)" << true;
    QTest::newRow("closing parenthesis far later") << "(1 then more) text" << true;
    // The closing parenthesis may be on a later line, so a pattern whose wildcard stops at line
    // breaks would fail this row.
    QTest::newRow("across a line break") << "(1\nnext line)" << true;
    // Digits outside ASCII count as well.
    QTest::newRow("full-width digit") << QString::fromUtf8("(１:場所)") << true;
    QTest::newRow("plain text") << "Good morning" << false;
    QTest::newRow("empty (no command chosen)") << "" << false;
    QTest::newRow("parenthesis without digit") << "(a:b)" << false;
    QTest::newRow("digit not right after the parenthesis") << "( 1:b)" << false;
    QTest::newRow("never closed") << "(1:abc" << false;
    // Both parts are present, but the only ")" comes before "(1", so the order matters.
    QTest::newRow("closed before it opens") << ")(1" << false;
}

void TestChords::goesToComposer()
{
    QFETCH(QString, text);
    QFETCH(bool, composer);
    QCOMPARE(chordTextGoesToComposer(text), composer);
}

// Expected results refer to the keys "say", "gm" and "away" set in the test function. The field
// gets a press only if it uses that key, no chord has begun and no command begins with the
// character.
void TestChords::keyGoesToChordOrField_data()
{
    QTest::addColumn<QString>("chordSoFar");
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("fieldUsesKey");
    QTest::addColumn<bool>("chord");

    QTest::newRow("a key the field does not use") << ""
                                                  << "s" << false << true;
    QTest::newRow("a key nothing begins with, unused by the field") << ""
                                                                    << "q" << false << true;
    // The one row where the field wins: none of the three keys begins with "c".
    QTest::newRow("select all, no command begins with it: the field's") << ""
                                                                        << "c" << true << false;
    QTest::newRow("select all, a command begins with it: the chord's") << ""
                                                                       << "a" << true << true;
    // The typed "A" must be matched as "a", which begins "away"; compared as typed it would go to
    // the field.
    QTest::newRow("upper case as typed") << ""
                                         << "A" << true << true;
    // Once "s" has been typed, "a" continues "say", although the field would use that key too.
    QTest::newRow("editing key inside a chord: the chord's") << "s"
                                                             << "a" << true << true;
    QTest::newRow("editing key ending a chord: the chord's") << "sa"
                                                             << "y" << true << true;
}

void TestChords::keyGoesToChordOrField()
{
    QFETCH(QString, chordSoFar);
    QFETCH(QString, character);
    QFETCH(bool, fieldUsesKey);
    QFETCH(bool, chord);
    const QStringList keys{QStringLiteral("say"), QStringLiteral("gm"), QStringLiteral("away")};
    QCOMPARE(chordTakesKey(keys, chordSoFar, character, fieldUsesKey), chord);
}

// An exact match yields no notice. For the other outcomes QVERIFY leaves the function on an empty
// result, so the notice is not dereferenced when there is none.
void TestChords::unresolvedChordIsTold()
{
    QVERIFY(!unresolvedChordNotice({ChordResolution::Exact}, QStringLiteral("gm")));
    const auto noMatch = unresolvedChordNotice({ChordResolution::NoMatch}, QStringLiteral("sygm"));
    QVERIFY(noMatch);
    QCOMPARE(noMatch->kind, NotificationKind::ChordNotKnown);
    QCOMPARE(noMatch->body, QStringLiteral("No command in key.txt has the key \"sygm\"."));
    const auto part = unresolvedChordNotice({ChordResolution::Ambiguous}, QStringLiteral("sa"));
    QVERIFY(part);
    QCOMPARE(part->body,
             QStringLiteral("Ctrl+sa is only part of command keys: hold Ctrl until the whole key is typed."));
}

// Rows give a key, its modifiers and the expected role, flags and enum both stored as int. Ctrl
// must be held, and Shift or Alt beside it rules the press out.
void TestChords::ctrlKeyRoleByTheKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("role");
    const int ctrl = int(Qt::ControlModifier);
    const int letter = int(CtrlKeyRole::ChordLetter);
    const int post = int(CtrlKeyRole::PressesPost);
    const int none = int(CtrlKeyRole::NotChord);
    // Ctrl+M and Ctrl+Return both give the text "\r": only the key tells them apart.
    QTest::newRow("Ctrl+M is the letter m") << int(Qt::Key_M) << ctrl << letter;
    QTest::newRow("Ctrl+Return posts") << int(Qt::Key_Return) << ctrl << post;
    QTest::newRow("Ctrl+Enter posts") << int(Qt::Key_Enter) << ctrl << post;
    // The keypad flag is allowed for Enter, while the digit 7 with the same flag further down is
    // no chord letter.
    QTest::newRow("Ctrl+Enter on the keypad posts") << int(Qt::Key_Enter) << (ctrl | int(Qt::KeypadModifier)) << post;
    QTest::newRow("Return alone is nothing") << int(Qt::Key_Return) << int(Qt::NoModifier) << none;
    QTest::newRow("keypad Enter alone is nothing") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << none;
    QTest::newRow("Ctrl+Shift+Return is nothing") << int(Qt::Key_Return) << (ctrl | int(Qt::ShiftModifier)) << none;
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << none;
    QTest::newRow("Ctrl+Backtab") << int(Qt::Key_Backtab) << ctrl << none;
    QTest::newRow("Ctrl+Escape") << int(Qt::Key_Escape) << ctrl << none;
    QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl << none;
    // Pressing Ctrl arrives as a key event of its own, before any letter, and must not add to the
    // chord.
    QTest::newRow("Ctrl itself") << int(Qt::Key_Control) << ctrl << none;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << letter;
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << (ctrl | int(Qt::ShiftModifier)) << none;
    QTest::newRow("Ctrl+Alt+A") << int(Qt::Key_A) << (ctrl | int(Qt::AltModifier)) << none;
    QTest::newRow("Ctrl+7") << int(Qt::Key_7) << ctrl << letter;
    QTest::newRow("Ctrl+7 on the keypad") << int(Qt::Key_7) << (ctrl | int(Qt::KeypadModifier)) << none;
    // The key without text a chord has always taken as "@".
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << ctrl << letter;
}

void TestChords::ctrlKeyRoleByTheKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, role);
    QCOMPARE(int(ctrlKeyRole(key, Qt::KeyboardModifiers(modifiers))), role);
}

// No window is needed, so this main creates only a core application and runs without a display.
// The moc file is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestChords)
#include "tst_chords.moc"
