#include "watchdog.h"

#include <boost/asio/steady_timer.hpp>

namespace lumora::core {

namespace asio = boost::asio;

// Shared with the timer's pending wait, which may complete after the watchdog is gone.
struct Watchdog::State {
  explicit State(const asio::any_io_executor& executor) : timer(executor) {}

  asio::steady_timer timer;
  Check check;
  Clock::time_point armed = Clock::time_point::max();
};

Watchdog::Watchdog(const asio::any_io_executor& executor)
    : state_(std::make_shared<State>(executor)) {}

Watchdog::~Watchdog() {
  state_->check = nullptr;
  state_->timer.cancel();
}

void Watchdog::watch(Check check, Clock::time_point first) {
  state_->check = std::move(check);
  wake_by(first);
}

void Watchdog::wake_by(Clock::time_point when) {
  if (when < state_->armed) arm(state_, when);
}

void Watchdog::arm(const std::shared_ptr<State>& state, Clock::time_point when) {
  state->armed = when;
  // Setting the expiry cancels the wait armed before, whose handler then does nothing.
  state->timer.expires_at(when);
  state->timer.async_wait([state](const boost::system::error_code& error) {
    if (error || !state->check) return;
    state->armed = Clock::time_point::max();
    const Clock::time_point next = state->check(Clock::now());
    if (next < state->armed) arm(state, next);
  });
}

}  // namespace lumora::core
