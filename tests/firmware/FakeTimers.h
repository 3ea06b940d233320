#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "firmware/UpdateProcess.h"

namespace travo::test {

using Micros = std::int64_t;
inline constexpr Micros kMs = 1000;
inline constexpr Micros kSecond = 1000 * kMs;

// A request's payload as a vector, to compare with the bytes expected.
inline std::vector<std::uint8_t> BytesOf(const BootRequest& request) {
    const auto bytes = request.bytes();
    return {bytes.begin(), bytes.end()};
}

// The update window's two timers on a fake clock in microseconds: TimerTimeout every second
// from `timeoutPhase`, TimerMaquina every 50 ms from the moment it is enabled. Ticks fire in
// time order; every step of the process is kept with its time, and each request is handed to
// `onRequest` as soon as it is made, the way the window sends it at once.
class FakeTimers {
public:
    struct Event {
        Micros at = 0;
        UpdateStep step;
    };

    FakeTimers(UpdateProcess& process, const UpdateImage& image, Micros timeoutPhase)
        : process_(process), image_(image), nextTimeout_(timeoutPhase) {}

    std::function<void(const BootRequest&, Micros)> onRequest;
    // Called after each TimerTimeout tick, to put a reply exactly between two ticks.
    std::function<void(Micros)> onTimeoutTick;

    Micros now() const { return now_; }
    const std::vector<Event>& events() const { return events_; }

    UpdateStep PressButton3(bool portOpen = true) {
        return Record(process_.Button3Click(portOpen, image_));
    }

    // Fires every tick due up to and including `until`.
    void RunUntil(Micros until) {
        for (;;) {
            const Micros maquina =
                process_.timerMaquinaEnabled ? nextMaquina_ : std::numeric_limits<Micros>::max();
            const Micros next = std::min(maquina, nextTimeout_);
            if (next > until) {
                break;
            }
            now_ = next;
            if (next == nextTimeout_) {
                process_.TimerTimeoutTimer();
                nextTimeout_ += kSecond;
                if (onTimeoutTick) {
                    onTimeoutTick(now_);
                }
            } else {
                nextMaquina_ += 50 * kMs;
                Record(process_.TimerMaquinaTimer(image_));
            }
        }
        now_ = until;
    }

    // Runs until a step shows a message, at most `limit` from now.
    std::optional<Event> RunUntilMessage(Micros limit) {
        const std::size_t seen = events_.size();
        const Micros end = now_ + limit;
        while (now_ < end) {
            RunUntil(std::min(end, now_ + 50 * kMs));
            for (std::size_t i = seen; i < events_.size(); ++i) {
                if (events_[i].step.message) {
                    return events_[i];
                }
            }
        }
        return std::nullopt;
    }

    // Times at which requests with this code were made.
    std::vector<Micros> RequestTimes(std::uint8_t code) const {
        std::vector<Micros> times;
        for (const auto& event : events_) {
            if (event.step.request && event.step.request->code == code) {
                times.push_back(event.at);
            }
        }
        return times;
    }

    // The first time Label3 was set to this text, if ever.
    std::optional<Micros> StatusShownAt(std::string_view text) const {
        for (const auto& event : events_) {
            if (event.step.label3 && event.step.label3->text == text) {
                return event.at;
            }
        }
        return std::nullopt;
    }

private:
    UpdateStep Record(UpdateStep step) {
        const bool enabled = process_.timerMaquinaEnabled;
        if (enabled && !wasEnabled_) {
            nextMaquina_ = now_ + 50 * kMs;
        }
        wasEnabled_ = enabled;
        events_.push_back({now_, step});
        if (step.request && onRequest) {
            onRequest(*step.request, now_);
        }
        return step;
    }

    UpdateProcess& process_;
    UpdateImage image_;
    Micros now_ = 0;
    Micros nextTimeout_;
    Micros nextMaquina_ = 0;
    bool wasEnabled_ = false;
    std::vector<Event> events_;
};

}  // namespace travo::test
