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
  // A request that waited in the queue past `queueLimit` fails without being tried, with the
  // failure of the batch before it, so that its answer still comes in time when a database
  // takes long to fail.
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
  std::thread thread_;
};

}  // namespace checksum_submit
