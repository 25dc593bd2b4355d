// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QWidget;

// Runs `action` once the window has painted for the first time, at the end of
// that event-loop pass, so that work the first paint does not need (loading
// the TLS backend for a request, for one) does not delay it. A window that is
// not shown when control first returns to the event loop runs it then; one
// shown but never painted runs it after `latestMs` at the latest. Nothing runs
// if the window is destroyed first.
void whenFirstPainted(QWidget *window, std::function<void()> action, int latestMs = 1000);
