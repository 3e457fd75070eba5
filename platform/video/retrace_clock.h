// The VGA's vertical retrace as a function of real time: a 70 Hz frame whose
// first 64 microseconds (two scan lines of 449 at 31.5 kHz) are the retrace.
#pragma once

#include <chrono>
#include <cstdint>

namespace video {

class RetraceClock {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds period{1'000'000'000 / 70};
    static constexpr std::chrono::nanoseconds retrace_length{64'000};

    explicit RetraceClock(clock::time_point origin = clock::now()) : origin_(origin) {}

    // Frame number at t (the frame's retrace starts it).
    std::int64_t frame_at(clock::time_point t) const { return (t - origin_) / period; }
    bool in_retrace(clock::time_point t) const { return (t - origin_) % period < retrace_length; }
    // Each frame has two phases: 2n (retrace) and 2n + 1 (the picture).
    std::int64_t phase_at(clock::time_point t) const { return 2 * frame_at(t) + (in_retrace(t) ? 0 : 1); }
    static bool phase_in_retrace(std::int64_t phase) { return phase % 2 == 0; }
    // The first change of the retrace signal after t.
    clock::time_point next_edge(clock::time_point t) const {
        auto start = origin_ + frame_at(t) * period;
        return in_retrace(t) ? start + retrace_length : start + period;
    }

private:
    clock::time_point origin_;
};

} // namespace video
