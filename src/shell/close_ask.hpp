// The user's closes of the window while the page is asked whether it may go.
// The page shows its close dialog as soon as it gets the ask. A close within
// a moment of the ask (a double click on the close button, a window manager
// sending its request twice) is the same ask; a later one, with the dialog
// on screen, is the user's deliberate "close anyway", which also closes over
// a page that never answers.
#pragma once

#include <chrono>
#include <optional>

namespace quorvel::shell {

// How long from the ask a further close still counts as the same ask.
inline constexpr std::chrono::milliseconds kSameCloseAsk{1000};

class CloseAsk {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What a close of the user does: ask the page (nothing pending), keep
  // waiting for its answer (a repeat of the pending ask), or close at once.
  enum class Step { ask, same_ask, close_now };

  // A close of the user at `now` (a monotonic time).
  Step close(Time now);

  // The page answered that the window stays: the next close asks again.
  void stay() { asked_.reset(); }

 private:
  std::optional<Time> asked_;  // when the pending ask went to the page
};

}  // namespace quorvel::shell
