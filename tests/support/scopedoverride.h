// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <utility>

// Test seams that always restore. Every process-wide value a test changes (the
// stream's timings, the service configuration, the notification bus, the
// working directory, the default TLS configuration, logging rules) is changed
// through one of these, so a failed QCOMPARE that returns early still puts the
// old value back for the rest of the test program.

// Keeps a copy of a value held in a variable (a seam returned by reference)
// and puts it back when the scope ends. Change the value through it:
//
//     ScopedOverride timing(timingForNewStreamSessions());
//     timing->stallTimeoutMs = 200;
//
// A test class that changes a seam for all its cases holds one as a member.
template <typename T>
class ScopedOverride
{
public:
    explicit ScopedOverride(T &target) : m_target(target), m_saved(target) {}
    ScopedOverride(T &target, T value) : ScopedOverride(target) { m_target = std::move(value); }
    ~ScopedOverride() { m_target = m_saved; }
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

    T &operator*() { return m_target; }
    T *operator->() { return &m_target; }
    const T &saved() const { return m_saved; }
    // Back to the value it had when the override began.
    void restore() { m_target = m_saved; }

private:
    T &m_target;
    T m_saved;
};

// The same for a value behind a setter: set() changes it, and the value it
// had before is set again when the scope ends.
//
//     ScopedSetting<QString> folder(QDir::setCurrent, QDir::currentPath());
//     folder.set(scratch.path());
template <typename T>
class ScopedSetting
{
public:
    using Setter = std::function<void(const T &)>;

    ScopedSetting(Setter setter, T previous) : m_setter(std::move(setter)), m_previous(std::move(previous)) {}
    ~ScopedSetting() { m_setter(m_previous); }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

    void set(const T &value) { m_setter(value); }

private:
    Setter m_setter;
    T m_previous;
};
