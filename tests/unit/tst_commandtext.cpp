// SPDX-License-Identifier: MIT
#include "commands/commandtext.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Entries = QList<QPair<QString, QString>>;

// Checks how "key.txt" turns into command buttons and into messages about entries that will not
// work. Files are written to a temporary folder and read through QSettings, so the tests fix the
// behaviour of the real INI reader together with the project's own code. Entries come from what
// QSettings reads; faults come from a scan of the raw bytes combined with those entries, and the
// resulting list feeds one shared notification. Line numbers found by the scan therefore have to
// fit the keys that QSettings reports.
class TestCommandText : public QObject
{
    Q_OBJECT

private slots:
    void label_data();
    void label();
    void entries_data();
    void entries();
    void missingFileHasNoEntries();
    void faultsAreFoundWithTheirLines_data();
    void faultsAreFoundWithTheirLines();
    void faultsMakeOneNotification();
    void emptyButtonSaysWhyNothingWasPosted_data();
    void emptyButtonSaysWhyNothingWasPosted();
};

// A label is the key, a colon and the text, of which at most seven characters are shown. A longer
// text gets three dots after the seventh; the key is never cut.
void TestCommandText::label_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("seven characters shown whole") << "gm"
                                                  << "Good mo"
                                                  << "gm:Good mo";
    // Just past the limit: the eighth character, "r", is replaced by dots, so the label grows
    // longer than the whole text would have been.
    QTest::newRow("eight characters cut to seven") << "gm"
                                                   << "Good mor"
                                                   << "gm:Good mo...";
    QTest::newRow("long text") << "gm"
                               << "Good morning"
                               << "gm:Good mo...";
    // Seven characters here are 21 bytes in UTF-8, so the limit must count characters and not
    // bytes.
    QTest::newRow("seven Japanese characters shown whole")
        << "j" << QString::fromUtf8("おはようござい") << QString::fromUtf8("j:おはようござい");
    QTest::newRow("eight Japanese characters cut to seven")
        << "j" << QString::fromUtf8("おはようございま") << QString::fromUtf8("j:おはようござい...");
    QTest::newRow("empty text") << "list"
                                << ""
                                << "list:";
    QTest::newRow("long key name never shortened") << "averylongkeyname"
                                                   << "hi"
                                                   << "averylongkeyname:hi";
    QTest::newRow("placeholder text cut inside the placeholder") << "lunch"
                                                                 << "Lunch at (1:the usual place)"
                                                                 << "lunch:Lunch a...";
}

void TestCommandText::label()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(commandButtonLabel(key, text), label);
}

// Rows hold the bytes of a file and the key and text pairs expected from it, in the order the
// buttons get them.
void TestCommandText::entries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entries>("expected");

    // Upper-case letters have lower codes than lower-case ones, "C" being 67 and "a" 97, so "C"
    // comes first although it is last in the file.
    QTest::newRow("keys in character-code order, not file order")
        << QByteArray("[General]\nb=bee\na=ay\nC=sea\n") << Entries{{"C", "sea"}, {"a", "ay"}, {"b", "bee"}};
    QTest::newRow("keys before any section header count as General")
        << QByteArray("b=bee\na=ay\n") << Entries{{"a", "ay"}, {"b", "bee"}};
    // Inside another section the key would be "Other/x" to QSettings, and only keys without a
    // section prefix are commands.
    QTest::newRow("keys of other sections are not commands")
        << QByteArray("gm=Good morning\n[Other]\nx=not a command\n") << Entries{{"gm", "Good morning"}};
    QTest::newRow("quoted comma kept") << QByteArray("n=\"Busy now, back later\"\n")
                                       << Entries{{"n", "Busy now, back later"}};
    // QSettings turns the unquoted comma into a string list of two parts, and a list of several
    // parts converts to an empty string.
    QTest::newRow("unquoted comma makes a list, read as empty text")
        << QByteArray("n=Busy now, back later\n") << Entries{{"n", ""}};
    QTest::newRow("unquoted semicolon starts a comment") << QByteArray("s=before;after\n") << Entries{{"s", "before"}};
    QTest::newRow("quoted semicolon kept") << QByteArray("s=\"before;after\"\n") << Entries{{"s", "before;after"}};
    // The doubled backslash in the source puts a backslash and an "n" into the file; QSettings
    // turns the two into one line break.
    QTest::newRow("escaped line break decoded") << QByteArray("m=\"one\\ntwo\"\n") << Entries{{"m", "one\ntwo"}};
    QTest::newRow("UTF-8 values") << QByteArray("o=おはようございます\n")
                                  << Entries{{"o", QString::fromUtf8("おはようございます")}};
    QTest::newRow("placeholders read as written")
        << QByteArray("lunch=Lunch at (1:the usual place) with (2:colleagues)\n")
        << Entries{{"lunch", "Lunch at (1:the usual place) with (2:colleagues)"}};
    QTest::newRow("empty value") << QByteArray("e=\n") << Entries{{"e", ""}};
    QTest::newRow("section header only") << QByteArray("[General]\n") << Entries{};
}

void TestCommandText::entries()
{
    QFETCH(QByteArray, file);
    QFETCH(Entries, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("key.txt"));
    {
        // The inner block closes the file and so writes its buffer out before QSettings opens the
        // same path.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    QSettings settings(path, QSettings::IniFormat);

    Entries actual;
    // Entries are copied into plain pairs, which can be compared as one list with the expected
    // column.
    for (const CommandEntry &entry : readCommandEntries(settings))
        actual.append({entry.key, entry.text});
    QCOMPARE(actual, expected);
}

// Without a file the result is an empty list, not an error.
void TestCommandText::missingFileHasNoEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("key.txt")), QSettings::IniFormat);
    QVERIFY(readCommandEntries(settings).isEmpty());
    // Reading must not create the file.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("key.txt"))));
}

using Faults = QList<QPair<int, int>>; // (line, CommandFileFault::Kind)

void TestCommandText::faultsAreFoundWithTheirLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QStringList>("keys"); // what QSettings reads, to show the fault is real

    QTest::newRow("a sound file") << QByteArray("[General]\ngm=Good morning\nn=\"Busy; back later\"\n") << Faults{}
                                  << QStringList{"gm", "n"};
    QTest::newRow("an unclosed quote swallows the rest")
        << QByteArray("[General]\ngm=Good morning\nq=\"never closed\nn=Busy\nsay=(1:text)\n")
        << Faults{{3, CommandFileFault::UnclosedQuote}} << QStringList{"gm", "q"};
    // A line break inside quotes is no fault by itself. The second line holds no entry of its own,
    // so nothing was swallowed.
    QTest::newRow("a quoted text over two lines is meant")
        << QByteArray("[General]\nlong=\"first line\nsecond line\"\ngm=Good morning\n") << Faults{}
        << QStringList{"gm", "long"};
    QTest::newRow("an unquoted semicolon cuts")
        << QByteArray("[General]\nn=Busy; back later\ngm=Good morning\n") << Faults{{2, CommandFileFault::SemicolonCut}}
        << QStringList{"gm", "n"};
    QTest::newRow("an escaped quote is no quote")
        << QByteArray("[General]\nq=\"say \\\"hi\\\" now\"\ngm=Good morning\n") << Faults{} << QStringList{"gm", "q"};
    // A bare "e=" and a pair of quotes with nothing between them count alike as empty.
    QTest::newRow("empty texts") << QByteArray("[General]\ne=\nq=\"\"\ngm=Good morning\n")
                                 << Faults{{2, CommandFileFault::EmptyText}, {3, CommandFileFault::EmptyText}}
                                 << QStringList{"e", "gm", "q"};
    QTest::newRow("keys before any section, CRLF lines")
        << QByteArray("gm=Good morning\r\nn=Busy; later\r\n") << Faults{{2, CommandFileFault::SemicolonCut}}
        << QStringList{"gm", "n"};
    // Both lines below "[other]" would be faults in the command section, a cut text and an empty
    // one, but are passed over.
    QTest::newRow("other sections are not commands")
        << QByteArray("[General]\ngm=Good morning\n[other]\nx=a;b\ny=\n") << Faults{} << QStringList{"gm"};
    // One escaped quote alone: counted as a quote, it would open a text that
    // swallows the next entry.
    QTest::newRow("a single escaped quote is no quote")
        << QByteArray("[General]\nq=\"a \\\" b\"\ngm=Good morning\n") << Faults{} << QStringList{"gm", "q"};
    // This quote does close, yet "n=Busy" lies between its ends and is lost as a command. That
    // entry inside the text separates the case from a text meant to span two lines.
    QTest::newRow("a quote closed on a later line after swallowing an entry")
        << QByteArray("[General]\nq=\"first\nn=Busy\nlast\"\ngm=Good morning\n")
        << Faults{{2, CommandFileFault::UnclosedQuote}} << QStringList{"gm", "q"};
    // Blanks before a comment: QSettings reads an empty text.
    QTest::newRow("a text of blanks only is empty")
        << QByteArray("[General]\ne=  \t ; a note\ngm=Good morning\n")
        << Faults{{2, CommandFileFault::SemicolonCut}, {2, CommandFileFault::EmptyText}} << QStringList{"e", "gm"};
    QTest::newRow("an unquoted comma makes a list")
        << QByteArray("[General]\ngm=Good morning\nn=Busy now, back later\n")
        << Faults{{3, CommandFileFault::UnquotedComma}} << QStringList{"gm", "n"};
    QTest::newRow("the same key in another section keeps the line of the command")
        << QByteArray("[General]\nn=Busy, later\n[other]\nn=x\n") << Faults{{2, CommandFileFault::UnquotedComma}}
        << QStringList{"n"};
    QTest::newRow("a too-long text above another fault, in line order")
        << QByteArray("[General]\nbig=" + QByteArray(maximumCommandTextLength + 1, 'x') + "\ne=\n")
        << Faults{{2, CommandFileFault::TooLong}, {3, CommandFileFault::EmptyText}} << QStringList{"big", "e"};
}

void TestCommandText::faultsAreFoundWithTheirLines()
{
    QFETCH(QByteArray, file);
    QFETCH(Faults, faults);
    QFETCH(QStringList, keys);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.txt"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    QSettings settings(path, QSettings::IniFormat);
    // Proves the row's premise first: these are the keys QSettings really gets from the file, so a
    // swallowed entry is indeed gone.
    QCOMPARE(settings.childKeys(), keys);
    // The raw content must equal the written bytes, CRLF included, or the line numbers of the scan
    // could drift from the file.
    QCOMPARE(readCommandFileContent(settings), file);

    // The faults the scan finds and those only the read entries show, in line order.
    Faults found;
    // Scan and entries go in together, and the order of the returned list is part of what is
    // compared.
    for (const CommandFileFault &fault : commandFileFaults(scanCommandFile(file), readCommandEntries(settings)))
        found.append({fault.line, int(fault.kind)});
    QCOMPARE(found, faults);
}

// An empty fault list gives no notification at all; otherwise there is one for the whole file,
// however many faults it has.
void TestCommandText::faultsMakeOneNotification()
{
    QVERIFY(!commandFileFaultsNotice({}));
    QList<CommandFileFault> faults;
    for (int line = 1; line <= 5; ++line)
        faults.append({CommandFileFault::EmptyText, line, QStringLiteral("k%1").arg(line)});
    faults[1].kind = CommandFileFault::UnclosedQuote;
    const auto notice = commandFileFaultsNotice(faults);
    QVERIFY(notice);
    QCOMPARE(notice->kind, NotificationKind::CommandFileFaults);
    QCOMPARE(notice->summary, QStringLiteral("key.txt: 5 entries need attention"));
    const QStringList lines = notice->body.split(QLatin1Char('\n'));
    // Three faults are listed and the rest counted: 5 - 3 gives "(and 2 more)".
    QCOMPARE(lines.mid(0, 4),
             (QStringList{"line 1 (k1): the text is empty", "line 2 (k2): a double quote is never closed",
                          "line 3 (k3): the text is empty", "(and 2 more)"}));
    // The long form names the file, the key and the remedy, while the notification carries only a
    // short reason per line.
    QCOMPARE(faults[0].describe(),
             QStringLiteral("key.txt line 1 (key \"k1\"): the text is empty, so the button "
                            "posts nothing; write the text after \"=\"."));

    // Exactly as many as are listed: nothing more to count.
    const auto three = commandFileFaultsNotice(faults.mid(0, 3));
    QVERIFY(three);
    QCOMPARE(three->summary, QStringLiteral("key.txt: 3 entries need attention"));
    // With three faults the counting line disappears, and the pointer to the longer explanations
    // follows the list directly.
    QCOMPARE(three->body,
             QStringLiteral("line 1 (k1): the text is empty\n"
                            "line 2 (k2): a double quote is never closed\n"
                            "line 3 (k3): the text is empty\n"
                            "The debug output and the manual page say how to fix each."));

    const CommandFileFault comma{CommandFileFault::UnquotedComma, 4, QStringLiteral("n")};
    QCOMPARE(commandFileFaultsNotice({comma})->body.split(QLatin1Char('\n')).first(),
             QStringLiteral("line 4 (n): an unquoted \",\" makes the text a list"));
    QCOMPARE(comma.describe(),
             QStringLiteral("key.txt line 4 (key \"n\"): the text holds an unquoted \",\", so it "
                            "is read as a list and the button posts nothing; put the whole text "
                            "in double quotes."));
}

// Rows vary whether the entry was read as a list and the line it stands on. Both cases leave the
// text empty, so only the list flag can tell which advice fits.
void TestCommandText::emptyButtonSaysWhyNothingWasPosted_data()
{
    QTest::addColumn<bool>("isList");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("body");
    QTest::newRow("an empty text") << false << 3
                                   << "The text of \"e\" (key.txt line 3) is empty, so nothing was posted. Write the "
                                      "text after \"=\".";
    QTest::newRow("a list") << true << 7
                            << "The text of \"e\" (key.txt line 7) holds an unquoted comma, so it is read as a "
                               "list and nothing was posted. Put the whole text in double quotes.";
    QTest::newRow("no line known") << false << 0
                                   << "The text of \"e\" (key.txt) is empty, so nothing was posted. Write the text "
                                      "after \"=\".";
}

void TestCommandText::emptyButtonSaysWhyNothingWasPosted()
{
    QFETCH(bool, isList);
    QFETCH(int, line);
    QFETCH(QString, body);
    // The entry is built with an empty text in all rows, as pressing such a button would find it.
    const DesktopNotification notice = nothingPostedNotice({QStringLiteral("e"), QString(), isList}, line);
    QCOMPARE(notice.kind, NotificationKind::NothingPosted);
    QCOMPARE(notice.summary, QStringLiteral("Nothing posted"));
    QCOMPARE(notice.body, body);
}

// Files and settings need no window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
