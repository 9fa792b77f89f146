/*
 * Plays timed closes and stay answers into CloseAsk and checks whether each close asks the page,
 * counts as the same ask or closes at once. Times are passed in, so nothing has to wait.
 */
#include "shell/close_ask.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

using Step = CloseAsk::Step;
using std::chrono::milliseconds;

// At `ms` (from an arbitrary start): a close of the user, with the step it
// must take, or (stay) the page's answer that the window stays.
struct Event {
  long ms;
  bool stay;
  Step step;
};
Event close_at(long ms, Step step) {
  return {ms, false, step};
}
// The step is not read for a stay, which has no result to compare.
Event stay_at(long ms) {
  return {ms, true, Step::ask};
}

// The end of the moment is exclusive: at moment - 1 it is still the same ask, at moment the window
// closes. After a stay, the moment counts from the new ask at 5050.
TEST(CloseAsk, ARepeatWithinAMomentOfTheAskIsTheSameAskALaterOneClosesAtOnce) {
  const long moment = kSameCloseAsk.count();
  struct Case {
    std::string what;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"a double click", {close_at(0, Step::ask), close_at(50, Step::same_ask)}},
      {"the moment's edge",
       {close_at(0, Step::ask), close_at(moment - 1, Step::same_ask),
        close_at(moment, Step::close_now)}},
      {"repeats do not stretch the moment",
       {close_at(0, Step::ask), close_at(600, Step::same_ask),
        close_at(moment + 200, Step::close_now)}},
      {"a deliberate second close over a page that never answers",
       {close_at(0, Step::ask), close_at(60000, Step::close_now)}},
      {"after the page keeps the window the next close asks anew, timed from then",
       {close_at(0, Step::ask), close_at(50, Step::same_ask), stay_at(5000),
        close_at(5050, Step::ask), close_at(5100, Step::same_ask),
        close_at(5050 + moment, Step::close_now)}},
  };
  for (const auto& c : cases) {
    // One tracker per case, since the ask is remembered between calls.
    CloseAsk asks;
    for (const auto& e : c.events) {
      const CloseAsk::Time at{milliseconds(e.ms)};
      if (e.stay) {
        asks.stay();
        continue;
      }
      EXPECT_EQ(asks.close(at), e.step) << c.what << ", the close at " << e.ms << " ms";
    }
  }
}

}  // namespace
}  // namespace quorvel::shell
