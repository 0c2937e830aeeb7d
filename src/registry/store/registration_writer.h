#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "registry/store/registration.h"
#include "registry/store/store.h"
#include "util/expected.h"

namespace checksum_submit {

// The one thread that writes to the store while the server runs. Requests hand their
// registration over and wait; the thread commits whatever has queued up in one transaction
// (a group commit, one disk flush for many requests) and then wakes every request of the
// batch with the outcome. So no answer leaves before its record is durable, and a failed
// commit fails exactly the requests whose records it held.
class RegistrationWriter {
 public:
  // For a database that may take long to fail, `queueLimit` keeps answers in time: a request
  // that waited in the queue past it fails without being tried, with the failure of the
  // batch before it; and while the database fails, a request that comes while a batch tries
  // it again fails at once with the last failure.
  explicit RegistrationWriter(Store& store,
                              std::optional<std::chrono::milliseconds> queueLimit = std::nullopt);
  RegistrationWriter(const RegistrationWriter&) = delete;
  RegistrationWriter& operator=(const RegistrationWriter&) = delete;
  // Commits what is still queued, then stops the thread.
  ~RegistrationWriter();

  // Blocks until `registration` is committed; fails with the store's text when the commit
  // failed (nothing of it is kept then).
  Expected<void> record(HttpsRegistration registration);

 private:
  struct Pending;
  void run();

  Store& store_;
  const std::optional<std::chrono::milliseconds> queueLimit_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  bool committing_ = false;         // a batch is in the store
  std::optional<Failure> failing_;  // the last batch's failure, until one succeeds
  std::thread thread_;
};

}  // namespace checksum_submit
