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

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
