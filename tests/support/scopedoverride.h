#pragma once

// Keeps a copy of a process-wide value (a timing or deployment seam) and puts
// it back when the scope ends, also when a failed QCOMPARE returns early.
//
//     ScopedOverride timing(streamTiming());
//     streamTiming().stallMs = 200;
template <typename T>
class ScopedOverride
{
public:
    explicit ScopedOverride(T &target) : m_target(target), m_saved(target) {}
    ~ScopedOverride() { m_target = m_saved; }
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

    T &operator*() { return m_target; }
    T *operator->() { return &m_target; }
    const T &saved() const { return m_saved; }

private:
    T &m_target;
    T m_saved;
};
