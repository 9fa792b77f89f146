/*
 * Turns separately reported drag steps into page events through four flags and the last pointer
 * position. motion and drop record the position, and data later puts it in the payload with the
 * paths. drag-over is held back until drag-enter has gone out.
 */
#include "shell/drops.hpp"

#include "shell/bridge.hpp"

namespace quorvel::shell {

bool DropTracker::motion(double x, double y, std::optional<PageEvent>& out) {
  // A motion cancels a leave not yet settled, so the drag goes on without a second drag-enter.
  leave_pending_ = false;
  x_ = x;
  y_ = y;
  out.reset();
  if (!inside_) {
    inside_ = true;
    enter_pending_ = true;
    return true;
  }
  if (!enter_pending_) out = PageEvent{"drag-over", drag_over_payload(x, y)};
  return false;
}

void DropTracker::leave() {
  leave_pending_ = inside_;
}

std::optional<PageEvent> DropTracker::settle_leave() {
  if (!leave_pending_ || dropping_) return std::nullopt;
  leave_pending_ = false;
  inside_ = false;
  bool entered = !enter_pending_;
  enter_pending_ = false;
  // A page that never heard of the drag has nothing to hide.
  if (!entered) return std::nullopt;
  return PageEvent{"drag-leave", "{}"};
}

void DropTracker::drop(double x, double y) {
  leave_pending_ = false;
  dropping_ = true;
  x_ = x;
  y_ = y;
}

std::optional<PageEvent> DropTracker::data(const std::vector<std::string>& paths) {
  if (dropping_) {
    dropping_ = false;
    inside_ = false;
    enter_pending_ = false;
    return PageEvent{"drag-drop", drag_payload(paths, x_, y_)};
  }
  if (enter_pending_) {
    enter_pending_ = false;
    return PageEvent{"drag-enter", drag_payload(paths, x_, y_)};
  }
  return std::nullopt;
}

}  // namespace quorvel::shell
