// File drops on the window, as the page's drag-and-drop events. GTK reports
// motion, leave, drop and the dropped data separately (and a leave right
// before every drop); this turns them into "drag-enter", "drag-over",
// "drag-drop" and "drag-leave" with their payloads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

struct PageEvent {
  std::string event;
  std::string payload_json;
};

class DropTracker {
 public:
  // The pointer moved over the window during a drag. On the first motion of
  // a drag the caller must ask for the dragged data (returns true); later
  // motions give "drag-over".
  bool motion(double x, double y, std::optional<PageEvent>& out);
  // The drag left the window, or is about to drop: settled by `settle_leave`
  // on the next turn of the main loop.
  void leave();
  std::optional<PageEvent> settle_leave();
  // The user dropped: the caller asks for the data, then calls `data`.
  void drop(double x, double y);
  // The dragged paths arrived: "drag-enter" on the first motion's request,
  // "drag-drop" after a drop.
  std::optional<PageEvent> data(const std::vector<std::string>& paths);

 private:
  bool inside_ = false;
  bool enter_pending_ = false;
  bool dropping_ = false;
  bool leave_pending_ = false;
  double x_ = 0, y_ = 0;
};

}  // namespace quorvel::shell
