// The engine's sense of time: a clock it reads and deadlines over it, so that tests and the
// fuzzer can drive time through their fake ports instead of waiting for it.
#pragma once

#include <algorithm>
#include <chrono>

namespace talpir::link {

// Time as the engine reads it. The engine never sleeps: time passes in the port's reads, so a
// fake port moves a fake clock on by the wait it was given.
class LinkClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~LinkClock() = default;
    virtual TimePoint now() const = 0;

    // The machine's steady clock, shared.
    static const LinkClock& steady();
};

class SteadyClock : public LinkClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

inline const LinkClock& LinkClock::steady() {
    static const SteadyClock clock;
    return clock;
}

// A moment on a clock, or never.
class Deadline {
public:
    using TimePoint = LinkClock::TimePoint;

    Deadline(const LinkClock& clock, std::chrono::milliseconds after)
        : m_clock(&clock), m_at(clock.now() + after) {}
    static Deadline never(const LinkClock& clock) { return Deadline(clock, TimePoint::max()); }

    bool passed() const { return m_at != TimePoint::max() && m_clock->now() >= m_at; }
    // What is left, in whole milliseconds (cut, not rounded), never below zero.
    std::chrono::milliseconds left() const {
        if (m_at == TimePoint::max()) {
            return std::chrono::milliseconds::max();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_at - m_clock->now());
        return std::max(left, std::chrono::milliseconds::zero());
    }
    // The next single wait: at most longest, and no further than the deadline.
    std::chrono::milliseconds waitAtMost(std::chrono::milliseconds longest) const {
        return std::min(left(), longest);
    }

private:
    Deadline(const LinkClock& clock, TimePoint at) : m_clock(&clock), m_at(at) {}

    const LinkClock* m_clock;
    TimePoint m_at;
};

// A clock that moves only when told: tests and the fuzzer advance it in their fake ports.
class ManualClock : public LinkClock {
public:
    TimePoint now() const override { return m_now; }
    void advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    TimePoint m_now{};
};

}  // namespace talpir::link
