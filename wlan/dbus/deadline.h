// SPDX-License-Identifier: MIT
// A point in time by which a step must be done, and the time left until
// then, as sd-bus wants it (microseconds).
#pragma once

#include <chrono>
#include <cstdint>

namespace wlan::dbus {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline after(std::chrono::milliseconds span) { return Deadline(Clock::now() + span); }
  static Deadline afterMs(int ms) { return after(std::chrono::milliseconds(ms)); }
  static Deadline at(Clock::time_point end) { return Deadline(end); }

  bool passed() const { return Clock::now() >= end_; }
  // At least 1 while the deadline has not passed, since 0 means "no bound"
  // to sd-bus; 0 once it has.
  std::uint64_t leftUs() const {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<std::uint64_t>(left.count());
  }
  // The earlier of the two.
  Deadline capped(std::chrono::milliseconds span) const {
    Clock::time_point other = Clock::now() + span;
    return Deadline(other < end_ ? other : end_);
  }
  // The later of this and `other`.
  Deadline atLeast(Clock::time_point other) const { return Deadline(other > end_ ? other : end_); }

 private:
  explicit Deadline(Clock::time_point end) : end_(end) {}
  Clock::time_point end_;
};

}  // namespace wlan::dbus
