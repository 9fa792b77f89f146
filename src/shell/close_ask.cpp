/*
 * Times each close against the pending ask, whose time later closes leave unchanged.
 */
#include "shell/close_ask.hpp"

namespace quorvel::shell {

CloseAsk::Step CloseAsk::close(Time now) {
  if (!asked_) {
    asked_ = now;
    return Step::ask;
  }
  return now - *asked_ < kSameCloseAsk ? Step::same_ask : Step::close_now;
}

}  // namespace quorvel::shell
