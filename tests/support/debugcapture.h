// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every line of the Qt debug output while it lives (and still echoes
// it, so a failing test shows what the client said).
class DebugCapture
{
public:
    explicit DebugCapture(bool echo = true);
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QStringList lines() const;
    int count(const QString &line) const;
    bool containsLine(const QString &line) const;
    bool containsText(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QStringList captured;
    QtMessageHandler previous;
    bool echo;
};
