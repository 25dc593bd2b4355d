// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// What the command line asks of the program before any window: --help (-h,
// -?, --help-all) and --version (-v) print and end. Every other argument,
// Qt's own options among them, goes on to the application as before.
enum class CommandLineRequest { RunClient, ShowHelp, ShowVersion };

CommandLineRequest commandLineRequest(const QStringList &arguments);

// Prints the usage (in the language of the user's locale) or the version
// (Qt's command-line parser) and returns the exit code. Needs no display: only
// a core application is made.
int answerCommandLine(CommandLineRequest request, int &argc, char **argv);
