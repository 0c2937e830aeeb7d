#include "registry/store/figures.h"

#include <gtest/gtest.h>

#include "support/temporary_folder.h"

namespace checksum_submit {
namespace {

constexpr std::int64_t noon = 1774699200;  // 2026-03-28T12:00:00Z, a whole minute

TEST(WindowStart, IsTheStartOfTheOldestMinuteEndingWithNow) {
  const struct {
    std::int64_t now;
    std::size_t minutes;
    std::int64_t start;
  } cases[] = {
      {noon, 1, noon},
      {noon + 59, 1, noon},
      {noon + 59, 10, noon - 540},
      {noon + 60, 10, noon - 480},
      {noon - 1, 60, noon - 3600},
      // Before 1970 minutes still begin on a whole minute, rounded down.
      {-1, 1, -60},
      {-60, 1, -60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowStart(c.now, c.minutes), c.start) << c.now << " " << c.minutes;
  }
}

TEST(StatsFrom, LaysTheMinutesOutEndingWithTheCurrentOne) {
  StoreFigures figures;
  figures.https = 7;
  figures.sms = 2;
  figures.distinctChecksums = 5;
  figures.firstReceivedAt = noon - 7200;
  figures.lastReceivedAt = noon + 130;
  // Minutes: one too old for the window, its first, the current one, and one ahead of our
  // clock (an SMS gateway's).
  figures.perMinute = {{noon - 180, 4}, {noon - 120, 1}, {noon - 60, 2},
                       {noon, 3},       {noon + 60, 4},  {noon + 120, 9}};
  // Seconds of each channel: one before the last 60, the first and the last of them, one
  // counted by both channels, and one ahead of our clock.
  figures.perSecond = {{noon + 1, 5},  {noon + 2, 1},  {noon + 30, 2},
                       {noon + 61, 1}, {noon + 62, 9}, {noon + 30, 1}};
  figures.late = LateCounts{noon, 3, 0};
  figures.latest = {{"sms", std::string(64, 'a'), noon + 70, "", "+48600100200", {}, ""}};

  const RegistryStats stats = statsFrom(figures, noon + 61, 4);
  // The 60 seconds up to noon + 61, from noon + 2 on, of both channels.
  EXPECT_EQ(stats.lastMinute, 5);
  ASSERT_TRUE(stats.deadline);
  EXPECT_EQ(stats.deadline->at, noon);
  EXPECT_EQ(stats.deadline->https.inTime, 4);
  EXPECT_EQ(stats.deadline->https.late, 3);
  EXPECT_EQ(stats.deadline->sms.inTime, 2);
  EXPECT_EQ(stats.deadline->sms.late, 0);
  EXPECT_EQ(stats.takenAt, noon + 61);
  EXPECT_EQ(stats.https, 7);
  EXPECT_EQ(stats.sms, 2);
  EXPECT_EQ(stats.distinctChecksums, 5);
  EXPECT_EQ(stats.firstReceivedAt, noon - 7200);
  EXPECT_EQ(stats.lastReceivedAt, noon + 130);
  EXPECT_EQ(stats.firstMinuteAt, noon - 120);
  EXPECT_EQ(stats.perMinute, (std::vector<std::int64_t>{1, 2, 3, 4}));
  ASSERT_EQ(stats.latest.size(), 1u);
  EXPECT_EQ(stats.latest[0].sender, "+48600100200");

  const RegistryStats empty = statsFrom({}, noon, 3);
  EXPECT_EQ(empty.perMinute, (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_FALSE(empty.firstReceivedAt);
  EXPECT_FALSE(empty.lastReceivedAt);
  EXPECT_FALSE(empty.deadline);
}

// The store's queries on a real database: counts and distinct checksums over both channels
// as the writes keep them, the ends of time, minutes, the late registrations and the newest
// registrations of both channels merged.
class ReadStats : public TemporaryFolderTest {};

TEST_F(ReadStats, ReadsTheFiguresOfBothChannelsFromTheStore) {
  const std::string path = pathOf("registry.sqlite");
  {
    auto store = Store::open(path, StoreUse::writing);
    ASSERT_TRUE(store.ok()) << store.error();
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    ASSERT_TRUE(store.value()
                    ->addHttps({{a, noon - 3600, "203.0.113.5"},
                                {a, noon + 10, "203.0.113.5"},
                                {b, noon + 70, "203.0.113.6"},
                                {b, noon + 70, "203.0.113.7"}})
                    .ok());
    ASSERT_TRUE(store.value()
                    ->addSms({{b, noon + 5, noon, "+48600100200", "t"},
                              {c, noon + 70, noon, "+48600100201", "t"},
                              {c, noon - 7200, noon, "+48600100202", "t"}})
                    .ok());
    // A declaration already kept is neither added nor counted again.
    const auto again = store.value()->addSms({{c, noon + 70, noon, "+48600100201", "t"}});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value().alreadyPresent, 1u);
  }
  auto store = Store::open(path, StoreUse::reading);
  ASSERT_TRUE(store.ok()) << store.error();
  const auto stats = readStats(*store.value(), noon + 90, 3, 3, noon + 60);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats.value().https, 4);
  EXPECT_EQ(stats.value().sms, 3);
  EXPECT_EQ(stats.value().distinctChecksums, 3);
  EXPECT_EQ(stats.value().firstReceivedAt, noon - 7200);
  EXPECT_EQ(stats.value().lastReceivedAt, noon + 70);
  EXPECT_EQ(stats.value().perMinute, (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(stats.value().lastMinute, 3);
  // Each channel on each side of a deadline: on a minute's start, within a minute (what
  // the kept minutes hold and the rows of the deadline's own minute), before everything.
  const struct {
    std::int64_t deadline;
    DeadlineSplit https;
    DeadlineSplit sms;
  } deadlines[] = {
      {noon + 60, {2, 2}, {2, 1}},
      {noon + 7, {1, 3}, {2, 1}},
      {noon + 10, {2, 2}, {2, 1}},
      {noon - 7201, {0, 4}, {0, 3}},
  };
  for (const auto& d : deadlines) {
    const auto split = readStats(*store.value(), noon + 90, 3, 0, d.deadline);
    ASSERT_TRUE(split.ok()) << split.error();
    ASSERT_TRUE(split.value().deadline);
    const DeadlineFigures& got = *split.value().deadline;
    EXPECT_EQ(got.at, d.deadline);
    EXPECT_EQ(
        std::vector<std::int64_t>({got.https.inTime, got.https.late, got.sms.inTime, got.sms.late}),
        std::vector<std::int64_t>({d.https.inTime, d.https.late, d.sms.inTime, d.sms.late}))
        << d.deadline - noon;
  }
  // A window of one minute still reads the 60 seconds before now, in the minute before.
  const auto shortWindow = readStats(*store.value(), noon + 125, 1, 0, std::nullopt);
  ASSERT_TRUE(shortWindow.ok()) << shortWindow.error();
  EXPECT_EQ(shortWindow.value().perMinute, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(shortWindow.value().lastMinute, 3);
  EXPECT_FALSE(shortWindow.value().deadline);
  // Newest first; at the same second SMS before HTTPS, and the later row first.
  std::vector<std::string> latest;
  for (const StoredRegistration& row : stats.value().latest) {
    latest.push_back(row.channel + " " + std::to_string(row.receivedAt - noon) + " " + row.client +
                     row.sender);
  }
  EXPECT_EQ(latest, (std::vector<std::string>{"sms 70 +48600100201", "https 70 203.0.113.7",
                                              "https 70 203.0.113.6"}));
}

}  // namespace
}  // namespace checksum_submit
