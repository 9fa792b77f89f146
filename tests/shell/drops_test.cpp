/*
 * Replays scripted drag signals through a DropTracker and compares the page events that come out.
 * The first motion of a drag asks for its data, the arrival of the data gives the enter, and later
 * motions give overs. A leave is held back until settle_leave() confirms it, because one also
 * comes right before a drop. After a drop, the next data gives the drop event.
 */
#include "shell/drops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

// Steps of GTK's drag signals, and the page events they must give.
struct Step {
  enum Kind { Motion, Leave, Settle, Drop, Data } kind;
  // Read for Motion and Drop only, as paths is for Data only.
  double x = 0, y = 0;
  std::vector<std::string> paths = {};
};

// Feeds the steps to one new tracker and returns its events in order, each as name, space and
// JSON. The counter, if given, is added to and not reset.
std::vector<std::string> play(const std::vector<Step>& steps, int* data_requests = nullptr) {
  DropTracker t;
  std::vector<std::string> out;
  auto note = [&](const std::optional<PageEvent>& e) {
    if (e) out.push_back(e->event + " " + e->payload_json);
  };
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Motion: {
        std::optional<PageEvent> over;
        // motion() has to stay the left operand: it advances the tracker, and behind a null
        // data_requests it would not be called at all.
        if (t.motion(s.x, s.y, over) && data_requests) ++*data_requests;
        note(over);
        break;
      }
      case Step::Leave:
        // Neither a leave nor a drop gives an event itself; that comes from the later
        // settle_leave() or data().
        t.leave();
        break;
      case Step::Settle:
        note(t.settle_leave());
        break;
      case Step::Drop:
        t.drop(s.x, s.y);
        break;
      case Step::Data:
        note(t.data(s.paths));
        break;
    }
  }
  return out;
}

// The enter takes the position of the latest motion before its data, so 1,2 followed by 3,4
// reports 3,4. The drop event takes the drop's own position, 12,22 and not the 11,21 of the last
// motion. Settling after a drop tells nothing, and neither does data that comes once a leave has
// settled.
TEST(Drops, SignalsBecomeThePagesEvents) {
  const std::vector<std::string> fotos = {"/home/u/Fotos"};
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  } cases[] = {
      {"drag in and drop (GTK leaves right before the drop)",
       {{Step::Motion, 10, 20},
        {Step::Data, 0, 0, fotos},
        {Step::Motion, 11, 21},
        {Step::Leave},
        {Step::Drop, 12, 22},
        {Step::Settle},
        {Step::Data, 0, 0, fotos}},
       {"drag-enter {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":10,\"y\":20}}",
        "drag-over {\"position\":{\"x\":11,\"y\":21}}",
        "drag-drop {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":12,\"y\":22}}"}},
      {"drag in and out",
       {{Step::Motion, 1, 2}, {Step::Data, 0, 0, fotos}, {Step::Leave}, {Step::Settle}},
       {"drag-enter {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":1,\"y\":2}}",
        "drag-leave {}"}},
      {"a leave followed by a motion before it settles is no leave",
       {{Step::Motion, 1, 2},
        {Step::Data, 0, 0, fotos},
        {Step::Leave},
        {Step::Motion, 3, 4},
        {Step::Settle}},
       {"drag-enter {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":1,\"y\":2}}",
        "drag-over {\"position\":{\"x\":3,\"y\":4}}"}},
      {"no over before the enter has its paths",
       {{Step::Motion, 1, 2}, {Step::Motion, 3, 4}, {Step::Data, 0, 0, fotos}},
       {"drag-enter {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":3,\"y\":4}}"}},
      {"out before the paths came: nothing to tell",
       {{Step::Motion, 1, 2}, {Step::Leave}, {Step::Settle}, {Step::Data, 0, 0, fotos}},
       {}},
      {"a drop of things without paths",
       {{Step::Motion, 1, 2},
        {Step::Data},
        {Step::Leave},
        {Step::Drop, 5, 6},
        {Step::Settle},
        {Step::Data}},
       {"drag-enter {\"paths\":[],\"position\":{\"x\":1,\"y\":2}}",
        "drag-drop {\"paths\":[],\"position\":{\"x\":5,\"y\":6}}"}},
      {"two drags one after the other",
       {{Step::Motion, 1, 1},
        {Step::Data, 0, 0, fotos},
        {Step::Leave},
        {Step::Drop, 1, 1},
        {Step::Data, 0, 0, fotos},
        {Step::Motion, 2, 2},
        {Step::Data, 0, 0, {"/tmp/b"}},
        {Step::Leave},
        {Step::Settle}},
       {"drag-enter {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":1,\"y\":1}}",
        "drag-drop {\"paths\":[\"/home/u/Fotos\"],\"position\":{\"x\":1,\"y\":1}}",
        "drag-enter {\"paths\":[\"/tmp/b\"],\"position\":{\"x\":2,\"y\":2}}", "drag-leave {}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(c.steps), c.events);
  }
}

// The first motion asks; the second, before the data, and the third, after it, do not. The settled
// leave ends that drag, so the last motion asks again, which makes two.
TEST(Drops, AsksForTheDataOncePerDrag) {
  int requests = 0;
  play({{Step::Motion},
        {Step::Motion},
        {Step::Data},
        {Step::Motion},
        {Step::Leave},
        {Step::Settle},
        {Step::Motion}},
       &requests);
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace quorvel::shell
