#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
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
  explicit RegistrationWriter(Store& store);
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
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace checksum_submit
