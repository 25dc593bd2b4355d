// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>

// A precise single shot that fires only after a coarse timer started now with
// the given wait has fired (coarse timers may fire up to 5 % late): a sign
// that the client is past the moment it would have acted.
inline QTimer *pastDue(qint64 waitMs)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater, Qt::QueuedConnection);
    timer->start(std::chrono::milliseconds(waitMs + waitMs / 20 + 50));
    return timer;
}
