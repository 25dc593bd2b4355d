// SPDX-License-Identifier: MIT
// The client's --help page speaks the language of the user's locale: its own
// description and Qt's headings and option texts alike.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the client as a child process once per data row and searches what it prints for the texts
// expected in that row's language. Each row pairs a LANG value with those texts, so the locale
// reaches the client through its environment alone.
class HelpPageTest : public QObject
{
    Q_OBJECT

private slots:
    void helpFollowsTheLocale_data();
    void helpFollowsTheLocale();
};

void HelpPageTest::helpFollowsTheLocale_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lines");

    // Shared by two rows: with "C", where no language is chosen, the page must read as it does for
    // en_GB.
    const QStringList english{"Usage: ", "Posts and follows #skirmish updates from one account in one window.",
                              "Options:", "-h, --help     Displays help on commandline options.",
                              "-v, --version  Displays version information."};
    QTest::newRow("Japanese") << "ja_JP.UTF-8"
                              << QStringList{"使い方: ",
                                             "ひとつのアカウントの #skirmish の投稿を、ひとつのウィンドウで投稿して"
                                             "追いかけます。",
                                             "オプション:",
                                             "-h, --help     コマンドラインオプションのヘルプを表示します。",
                                             "--help-all     Qt 固有のオプションを含むヘルプを表示します。",
                                             "-v, --version  バージョン情報を表示します。"};
    QTest::newRow("English") << "en_GB.UTF-8" << english;
    QTest::newRow("no language chosen") << "C" << english;
}

void HelpPageTest::helpFollowsTheLocale()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, lines);

    // Declared before the process, so it is destroyed after it and the folder outlasts the client.
    QTemporaryDir workingDirectory;
    QProcess client;
    client.setWorkingDirectory(workingDirectory.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These take precedence over LANG: an inherited LC_ALL=en_GB.UTF-8 would give the Japanese row
    // an English page.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    client.setProcessEnvironment(environment);
    // The client's own main (with a hook that would close a window, which
    // --help never shows).
    client.start(QStringLiteral(SKIRMISH_CLOSE_PROBE), {QStringLiteral("--help")});
    // Also false when the client could not be started, so the exit code below belongs to a
    // finished run.
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitCode(), 0);
    const QString page = QString::fromUtf8(client.readAllStandardOutput());
    // A substring match: order and further options are ignored, but the spacing inside an option's
    // line must agree exactly.
    for (const QString &line : lines)
        QVERIFY2(page.contains(line), qPrintable(page));
}

QTEST_GUILESS_MAIN(HelpPageTest)
#include "tst_helppage.moc"
