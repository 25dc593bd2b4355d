// SPDX-License-Identifier: MIT
#include "support/debugcapture.h"

namespace {
// Routes Qt's messages into the current DebugCapture. The static handler finds its object through
// this pointer, because a plain function pointer carries no state; the constructor sets both and
// the destructor puts the earlier handler back.
DebugCapture *current = nullptr;
}

DebugCapture::DebugCapture(bool echoLines) : echo(echoLines)
{
    current = this;
    previous = qInstallMessageHandler(&DebugCapture::handler);
}

DebugCapture::~DebugCapture()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

void DebugCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!current)
        return;
    current->captured.append(message);
    if (current->echo && current->previous)
        current->previous(type, context, message);
}

QStringList DebugCapture::lines() const
{
    return captured;
}

int DebugCapture::count(const QString &line) const
{
    return captured.count(line);
}

// Matches whole lines only: "ab" is not found in "cab", though containsText() would find it there.
bool DebugCapture::containsLine(const QString &line) const
{
    return captured.contains(line);
}

bool DebugCapture::containsText(const QString &text) const
{
    for (const QString &line : captured)
        if (line.contains(text))
            return true;
    return false;
}

void DebugCapture::clear()
{
    captured.clear();
}
