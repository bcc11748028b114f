// An event slot raised into its one handler: arguments by reference, nothing
// without a handler, and a handler that replaces or removes itself while it
// runs, or destroys the slot, goes on running on what it captured (the
// sanitizer build reports a use of a handler freed under it).
#include "platform/runtime/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bx {
namespace {

TEST(Event, RaisesIntoItsHandlerWithArgumentsByReference) {
  Event<int&> event;
  int value = 1;
  event.Raise(value);  // no handler: nothing happens
  EXPECT_FALSE(event.connected());
  event.Connect([](int& v) { v *= 10; });
  EXPECT_TRUE(event.connected());
  event.Raise(value);
  EXPECT_EQ(value, 10);
  event.Connect(nullptr);
  EXPECT_FALSE(event.connected());
  event.Raise(value);
  EXPECT_EQ(value, 10);
}

TEST(Event, AHandlerThatReplacesOrRemovesItselfRunsOnOnWhatItCaptured) {
  Event<> event;
  std::vector<std::string> log;
  const std::string first(40, 'a'), second(40, 'b');  // heap-held captures
  event.Connect([&, mine = first] {
    event.Connect([&, mine = second] {
      event.Disconnect();
      log.push_back(mine);  // after removing itself
    });
    log.push_back(mine);  // after replacing itself
    event.Raise();        // raised again from inside: the new handler runs
    log.push_back(mine);
  });
  event.Raise();
  EXPECT_EQ(log, (std::vector<std::string>{first, second, first}));
  EXPECT_FALSE(event.connected());
  event.Raise();  // nothing left
  EXPECT_EQ(log.size(), 3u);
}

TEST(Event, AHandlerMayDestroyTheSlotThatRaisedIt) {
  auto event = std::make_unique<Event<>>();
  std::string seen;
  const std::string text(40, 'c');
  event->Connect([&, mine = text] {
    event.reset();  // the owner goes, say a child unloaded by its handler
    seen = mine;
  });
  event->Raise();
  EXPECT_EQ(seen, text);
  EXPECT_EQ(event, nullptr);
}

}  // namespace
}  // namespace bx
