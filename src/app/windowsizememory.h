// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSize>

// Which sizes of the window are saved: only one the user gives it. The sizes
// that starting sets (the restored size, which may be clamped to a smaller
// or scaled screen, and the nudge when the window is shown) are for this run
// only, so a stored size that fits never changes by starting, and a start on a
// small screen does not shrink the window of every later start.
class WindowSizeMemory : public QObject
{
public:
    using QObject::QObject;

    // The window is being shown: its own resizes follow.
    void showing() { running = false; }
    // The start is over (the window has been shown) at size shown.
    void started(const QSize &shown);
    // Whether a resize to size is saved. Before the start is over, nothing is;
    // after it, every size but the one the start left (the first resize away
    // from it ends that exception).
    bool saves(const QSize &size);

private:
    bool running = false;
    QSize startSize;
};
