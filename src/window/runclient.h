// SPDX-License-Identifier: MIT
#pragma once

// Creates the application and the one window, shows it, runs the event loop and
// returns the loop's result. The arguments go to the application object,
// but for --help and --version, which print and end at once. copy tells where
// the settings may live (see settingsLocationFor).
enum class ProgramCopy;
int runClient(int &argc, char **argv, ProgramCopy copy);
