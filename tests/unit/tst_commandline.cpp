// SPDX-License-Identifier: MIT
// What the command line asks before any window: only --help and --version;
// Qt's own single-dash options and anything else go on to the application.
#include "app/commandline.h"

#include <QtTest>

Q_DECLARE_METATYPE(CommandLineRequest)

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
};

void CommandLineTest::request_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLineRequest>("expected");
    const auto run = CommandLineRequest::RunClient;
    QTest::newRow("no arguments") << QStringList{"skirmish"} << run;
    QTest::newRow("--help") << QStringList{"skirmish", "--help"} << CommandLineRequest::ShowHelp;
    QTest::newRow("-h") << QStringList{"skirmish", "-h"} << CommandLineRequest::ShowHelp;
    QTest::newRow("--help-all") << QStringList{"skirmish", "--help-all"} << CommandLineRequest::ShowHelp;
    QTest::newRow("--version") << QStringList{"skirmish", "--version"} << CommandLineRequest::ShowVersion;
    QTest::newRow("-v") << QStringList{"skirmish", "-v"} << CommandLineRequest::ShowVersion;
    QTest::newRow("help after Qt's options")
        << QStringList{"skirmish", "-platform", "offscreen", "--help"} << CommandLineRequest::ShowHelp;
    // "-reverse" holds a v and "-style" an s: a Qt option is one word.
    QTest::newRow("Qt's -reverse") << QStringList{"skirmish", "-reverse"} << run;
    QTest::newRow("Qt's -platform with a value") << QStringList{"skirmish", "-platform", "offscreen"} << run;
    QTest::newRow("Qt's -qwindowtitle with a value") << QStringList{"skirmish", "-qwindowtitle", "x"} << run;
    QTest::newRow("an unknown option, as always") << QStringList{"skirmish", "--unknown"} << run;
    QTest::newRow("a plain argument, as always") << QStringList{"skirmish", "file.txt"} << run;
}

void CommandLineTest::request()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLineRequest, expected);
    QCOMPARE(commandLineRequest(arguments), expected);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
