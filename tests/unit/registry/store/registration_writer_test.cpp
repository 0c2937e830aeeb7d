#include "registry/store/registration_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace checksum_submit {
namespace {

using std::chrono::milliseconds;

// A database that takes its time to fail each batch, as a lost standby makes it.
class SlowFailingStore final : public Store {
 public:
  std::atomic<int> batches{0};

  Expected<std::size_t> addHttps(const std::vector<HttpsRegistration>&) override {
    ++batches;
    std::this_thread::sleep_for(milliseconds(300));
    return Failure{"baza: zapis niepotwierdzony"};
  }
  Expected<SmsImportCounts> addSms(const std::vector<SmsRegistration>&) override {
    return Failure{"-"};
  }
  Expected<std::optional<HttpsRegistration>> earliestHttps(const std::string&) override {
    return Failure{"-"};
  }
  Expected<std::vector<SmsRegistration>> smsRegistrations(const std::string&) override {
    return Failure{"-"};
  }
  Expected<StoreFigures> figures(const FiguresWanted&) override {
    return Failure{"-"};
  }
  void checkpointIfDue() override {}
  Expected<void> recordSeal(const SealMark&) override {
    return Failure{"-"};
  }
  Expected<std::size_t> forEach(const std::function<void(const StoredRegistration&)>&) override {
    return Failure{"-"};
  }
  Expected<void> backupTo(const std::string&) override {
    return Failure{"-"};
  }
};

TEST(RegistrationWriter, RequestsThatWaitedTooLongFailUntried) {
  const struct {
    std::optional<milliseconds> queueLimit;
    int batches;  // tried: the first, and the waiting ones only when they may wait
  } cases[] = {{milliseconds(50), 1}, {std::nullopt, 2}};
  for (const auto& c : cases) {
    SlowFailingStore store;
    std::vector<std::string> errors(3);
    {
      RegistrationWriter writer(store, c.queueLimit);
      std::vector<std::thread> requests;
      const auto record = [&](int i) {
        errors[i] = writer.record({std::string(64, 'a'), 0, "127.0.0.1"}).error();
      };
      requests.emplace_back(record, 0);
      // The others queue up behind the first batch, already in the database.
      for (int wait = 0; store.batches == 0 && wait < 5000; ++wait) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      ASSERT_EQ(store.batches, 1);
      requests.emplace_back(record, 1);
      requests.emplace_back(record, 2);
      for (std::thread& request : requests) {
        request.join();
      }
    }
    EXPECT_EQ(store.batches, c.batches);
    // The same text as the batch before, so the log shows one outage, not two.
    EXPECT_EQ(errors, std::vector<std::string>(3, "baza: zapis niepotwierdzony"));
  }
}

TEST(RegistrationWriter, WhileFailingOneBatchAtATimeTriesTheDatabase) {
  const struct {
    std::optional<milliseconds> queueLimit;
    int batches;  // the third request tried too only when it may wait
  } cases[] = {{milliseconds(2500), 2}, {std::nullopt, 3}};
  for (const auto& c : cases) {
    SlowFailingStore store;
    {
      RegistrationWriter writer(store, c.queueLimit);
      const HttpsRegistration registration{std::string(64, 'a'), 0, "127.0.0.1"};
      ASSERT_FALSE(writer.record(registration).ok());
      // The database failed; the next request tries it again, and one coming meanwhile
      // is answered with the failure known rather than wait for the next one.
      std::thread retry([&] { EXPECT_FALSE(writer.record(registration).ok()); });
      for (int wait = 0; store.batches < 2 && wait < 5000; ++wait) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      ASSERT_EQ(store.batches, 2);
      EXPECT_EQ(writer.record(registration).error(), "baza: zapis niepotwierdzony");
      retry.join();
    }
    EXPECT_EQ(store.batches, c.batches);
  }
}

}  // namespace
}  // namespace checksum_submit
