#include "submission/tls_handshake_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace checksum_submit {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

struct Step {
  ConnectionProgress progress;
  bool started;  // the handshake's clock runs from this step's time or earlier
  bool done;
};

constexpr ConnectionProgress nothingYet{};
constexpr ConnectionProgress connected{true, false, false, false, false};
constexpr ConnectionProgress tlsConnected{true, false, false, true, false};
constexpr ConnectionProgress sent{true, false, false, true, true};
constexpr ConnectionProgress tunnelAsked{true, true, false, false, false};
constexpr ConnectionProgress tunnelOpen{true, true, true, false, false};
constexpr ConnectionProgress tunnelTls{true, true, true, true, false};
// A reused connection reports the request under way at once.
constexpr ConnectionProgress reused{true, false, false, false, true};

TEST(ObserveHandshake, TimesOnlyTheHandshakeWithTheServer) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    int startStep;  // the step whose time the clock starts from; -1 when it never starts
  } cases[] = {
      {"direct",
       {{nothingYet, false, false}, {connected, true, false}, {tlsConnected, true, true}},
       1},
      {"name look-up and connect take their time",
       {{nothingYet, false, false}, {nothingYet, false, false}, {connected, true, false}},
       2},
      {"tunnel wait is not part of it",
       {{tunnelAsked, false, false},
        {tunnelAsked, false, false},
        {tunnelOpen, true, false},
        {tunnelTls, true, true}},
       2},
      {"reused connection", {{nothingYet, false, false}, {reused, false, true}}, -1},
      {"finished handshake stays finished",
       {{connected, true, false}, {sent, true, true}, {connected, true, true}},
       0},
  };
  for (const auto& c : cases) {
    HandshakeWatch watch;
    const Clock::time_point origin{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Clock::time_point now = origin + seconds(i);
      watch = observeHandshake(watch, c.steps[i].progress, now);
      EXPECT_EQ(watch.start.has_value(), c.steps[i].started) << c.name << " step " << i;
      EXPECT_EQ(watch.done, c.steps[i].done) << c.name << " step " << i;
    }
    if (c.startStep >= 0) {
      ASSERT_TRUE(watch.start) << c.name;
      EXPECT_EQ(*watch.start, origin + seconds(c.startStep)) << c.name;
    }
  }
}

}  // namespace
}  // namespace checksum_submit
