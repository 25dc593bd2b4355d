// SPDX-License-Identifier: MIT
#pragma once

#include <QtTest>

#include <functional>

// Waits for condition while the event loop runs, for code outside a test
// function (a session run from main) where QTRY_VERIFY cannot report: true
// once it holds, false when it still does not after timeoutMs.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}
