#include "registry/store/registration_writer.h"

#include <optional>
#include <vector>

namespace checksum_submit {

namespace {

// A bound on one transaction, so a burst can't hold all requests behind one long commit.
constexpr std::size_t maxBatch = 1024;

}  // namespace

// Lives on the stack of the waiting request; the writer only touches it under the mutex.
struct RegistrationWriter::Pending {
  HttpsRegistration registration;
  std::chrono::steady_clock::time_point queuedAt;
  std::optional<Expected<void>> outcome;
  std::condition_variable done;
};

RegistrationWriter::RegistrationWriter(Store& store,
                                       std::optional<std::chrono::milliseconds> queueLimit)
    : store_(store), queueLimit_(queueLimit) {
  thread_ = std::thread([this] { run(); });
}

RegistrationWriter::~RegistrationWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

Expected<void> RegistrationWriter::record(HttpsRegistration registration) {
  Pending pending{std::move(registration), std::chrono::steady_clock::now(), std::nullopt, {}};
  std::unique_lock lock(mutex_);
  if (stopping_) {
    return Failure{"serwer kończy pracę"};
  }
  if (queueLimit_ && failing_ && committing_) {
    return *failing_;
  }
  queue_.push_back(&pending);
  queued_.notify_one();
  pending.done.wait(lock, [&] { return pending.outcome.has_value(); });
  return *pending.outcome;
}

void RegistrationWriter::run() {
  std::vector<Pending*> batch;
  std::vector<HttpsRegistration> registrations;
  const Failure waitedTooLong{"zgłoszenie czekało na zapis za długo"};
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      while (!queue_.empty() && batch.size() < maxBatch) {
        Pending* pending = queue_.front();
        queue_.pop_front();
        if (queueLimit_ && now - pending->queuedAt > *queueLimit_) {
          // Its text is the one the log already shows for the outage that kept it waiting.
          pending->outcome = failing_ ? *failing_ : waitedTooLong;
          pending->done.notify_one();
        } else {
          batch.push_back(pending);
        }
      }
      if (batch.empty()) {
        continue;
      }
      committing_ = true;
    }
    registrations.clear();
    for (Pending* pending : batch) {
      registrations.push_back(pending->registration);
    }
    const Expected<std::size_t> committed = store_.addHttps(registrations);
    {
      std::lock_guard lock(mutex_);
      committing_ = false;
      failing_ = committed.ok() ? std::nullopt : std::optional<Failure>(committed.failure());
      for (Pending* pending : batch) {
        pending->outcome = committed.ok() ? Expected<void>() : committed.failure();
        pending->done.notify_one();
      }
    }
    batch.clear();
    // Once the batch is answered; requests arriving meanwhile form the next batch.
    store_.checkpointIfDue();
  }
}

}  // namespace checksum_submit
