#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace lumora::core {

// Runs a connection's check of its deadlines no later than the check asks, with one timer
// that is armed again only when it fires before the check's time or an earlier time is
// asked for: moving a deadline later costs a store, not a timer operation.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // Acts on what has expired by `now`; returns when it is to run next, Clock::time_point::max()
  // for never.
  using Check = std::function<Clock::time_point(Clock::time_point now)>;

  explicit Watchdog(const boost::asio::any_io_executor& executor);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // The check never runs after this.
  ~Watchdog();

  // From now on `check` runs, first by `first`.
  void watch(Check check, Clock::time_point first);
  // Makes the check run by `when` at the latest.
  void wake_by(Clock::time_point when);

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, Clock::time_point when);

  std::shared_ptr<State> state_;
};

}  // namespace lumora::core
