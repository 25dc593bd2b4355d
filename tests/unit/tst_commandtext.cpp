// SPDX-License-Identifier: MIT
#include "commands/commandtext.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Entries = QList<QPair<QString, QString>>;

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
};

void TestCommandText::label_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("seven characters shown whole") << "gm"
                                                  << "Good mo"
                                                  << "gm:Good mo";
    QTest::newRow("eight characters cut to seven") << "gm"
                                                   << "Good mor"
                                                   << "gm:Good mo...";
    QTest::newRow("long text") << "gm"
                               << "Good morning"
                               << "gm:Good mo...";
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

void TestCommandText::entries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entries>("expected");

    QTest::newRow("keys in character-code order, not file order")
        << QByteArray("[General]\nb=bee\na=ay\nC=sea\n") << Entries{{"C", "sea"}, {"a", "ay"}, {"b", "bee"}};
    QTest::newRow("keys before any section header count as General")
        << QByteArray("b=bee\na=ay\n") << Entries{{"a", "ay"}, {"b", "bee"}};
    QTest::newRow("keys of other sections are not commands")
        << QByteArray("gm=Good morning\n[Other]\nx=not a command\n") << Entries{{"gm", "Good morning"}};
    QTest::newRow("quoted comma kept") << QByteArray("n=\"Busy now, back later\"\n")
                                       << Entries{{"n", "Busy now, back later"}};
    QTest::newRow("unquoted comma makes a list, read as empty text")
        << QByteArray("n=Busy now, back later\n") << Entries{{"n", ""}};
    QTest::newRow("unquoted semicolon starts a comment") << QByteArray("s=before;after\n") << Entries{{"s", "before"}};
    QTest::newRow("quoted semicolon kept") << QByteArray("s=\"before;after\"\n") << Entries{{"s", "before;after"}};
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
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    QSettings settings(path, QSettings::IniFormat);

    Entries actual;
    for (const CommandEntry &entry : readCommandEntries(settings))
        actual.append({entry.key, entry.text});
    QCOMPARE(actual, expected);
}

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
    QTest::newRow("a quoted text over two lines is meant")
        << QByteArray("[General]\nlong=\"first line\nsecond line\"\ngm=Good morning\n") << Faults{}
        << QStringList{"gm", "long"};
    QTest::newRow("an unquoted semicolon cuts")
        << QByteArray("[General]\nn=Busy; back later\ngm=Good morning\n") << Faults{{2, CommandFileFault::SemicolonCut}}
        << QStringList{"gm", "n"};
    QTest::newRow("an escaped quote is no quote")
        << QByteArray("[General]\nq=\"say \\\"hi\\\" now\"\ngm=Good morning\n") << Faults{} << QStringList{"gm", "q"};
    QTest::newRow("empty texts") << QByteArray("[General]\ne=\nq=\"\"\ngm=Good morning\n")
                                 << Faults{{2, CommandFileFault::EmptyText}, {3, CommandFileFault::EmptyText}}
                                 << QStringList{"e", "gm", "q"};
    QTest::newRow("keys before any section, CRLF lines")
        << QByteArray("gm=Good morning\r\nn=Busy; later\r\n") << Faults{{2, CommandFileFault::SemicolonCut}}
        << QStringList{"gm", "n"};
    QTest::newRow("other sections are not commands")
        << QByteArray("[General]\ngm=Good morning\n[other]\nx=a;b\ny=\n") << Faults{} << QStringList{"gm"};
}

void TestCommandText::faultsAreFoundWithTheirLines()
{
    QFETCH(QByteArray, file);
    QFETCH(Faults, faults);
    QFETCH(QStringList, keys);

    Faults found;
    for (const CommandFileFault &fault : scanCommandFile(file).faults)
        found.append({fault.line, int(fault.kind)});
    QCOMPARE(found, faults);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.txt"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.childKeys(), keys);
    QCOMPARE(readCommandFileContent(settings), file);
}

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
    QCOMPARE(lines.mid(0, 4),
             (QStringList{"line 1 (k1): the text is empty", "line 2 (k2): a double quote is never closed",
                          "line 3 (k3): the text is empty", "(and 2 more)"}));
    QCOMPARE(faults[0].describe(),
             QStringLiteral("key.txt line 1 (key \"k1\"): the text is empty, so the button "
                            "posts nothing; write the text after \"=\"."));
}

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
