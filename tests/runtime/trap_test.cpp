/*
 * Contrasts two ways of handling a runtime error: Trapped gives up its block and reports the error
 * to the observer, while ContinueOnError moves on to its next closure.
 */
#include "platform/runtime/trap.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/checked_math.h"

namespace bx {
namespace {

std::vector<int> g_trapped;
void Record(const RuntimeError& e) { g_trapped.push_back(e.number()); }

TEST(Trap, FirstErrorAbandonsTheRestAndKeepsWhatWasDone) {
  g_trapped.clear();
  SetTrapObserver(&Record);
  std::vector<int> done;
  Trapped([&] {
    done.push_back(1);
    // Overflows with error 6, so the 2 is not appended.
    Add16(32767, 1);
    done.push_back(2);
  });
  EXPECT_EQ(done, std::vector<int>{1});
  EXPECT_EQ(g_trapped, std::vector<int>{6});
  SetTrapObserver(nullptr);
}

TEST(Trap, ContinueOnErrorRunsEveryStatement) {
  std::vector<int> done;
  ContinueOnError([&] { done.push_back(1); }, [&] { Raise(ErrorCode::SubscriptOutOfRange); },
                  [&] { done.push_back(3); });
  EXPECT_EQ(done, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace bx
