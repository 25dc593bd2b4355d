// SPDX-License-Identifier: MIT
#include "app/commandline.h"

#include "app/uilanguage.h"
#include "deployment.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Qt's own texts on the help page, translated with the client's so that the
// page speaks one language without Qt's translation package.
[[maybe_unused]] const char *const parserTexts[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Usage: %1"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "[options]"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Options:"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Arguments:"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help on commandline options."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help including Qt specific options."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays version information."),
};

// The parser's own help and version options, and an explanation of what the
// program does with everything else.
void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("commandline",
                                    "Posts and follows #skirmish updates from one account in one window.\n"
                                    "The program takes no options of its own besides these; Qt's options\n"
                                    "(such as -platform, -style, -reverse) work as in every Qt program.\n"
                                    "See skirmish(1) for authorization, key.txt and veri.cer."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's options are single-dash words (-reverse, -platform): never read
    // as bundles of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

} // namespace

CommandLineRequest commandLineRequest(const QStringList &arguments)
{
    QCommandLineParser parser;
    describe(parser);
    // Unknown options are not an error: they are Qt's, or ignored as always.
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        return CommandLineRequest::ShowHelp;
    if (parser.isSet(QStringLiteral("version")))
        return CommandLineRequest::ShowVersion;
    return CommandLineRequest::RunClient;
}

int answerCommandLine(CommandLineRequest request, int &argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("skirmish"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SKIRMISH_VERSION));
    // The help page speaks the user's language, as the window does.
    installUiLanguage(application);
    QCommandLineParser parser;
    describe(parser);
    parser.parse(QCoreApplication::arguments());
    if (request == CommandLineRequest::ShowVersion)
        parser.showVersion();
    parser.showHelp(0);
    return 0;
}
