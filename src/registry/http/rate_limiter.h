#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace checksum_submit {

// The key a client address is counted under: an IPv4 address itself, an IPv6 address its
// /64 network, which one household or school is handed whole, so that stepping through its
// addresses earns no more registrations. An IPv4-mapped IPv6 address counts as IPv4.
std::string rateLimitKey(const std::string& client);

// Counts registrations per client address: each address may make `perMinute` at once and
// earns them back at `perMinute` a minute (a token bucket). Not thread-safe; the caller
// serialises. Memory stays bounded: addresses idle long enough to be back at the full
// allowance are forgotten whenever the table grows.
class RateLimiter {
 public:
  explicit RateLimiter(int perMinute);

  // True when `client` may register at `nowMs` (a monotonic time in milliseconds); counts
  // the registration then.
  bool allow(const std::string& client, std::int64_t nowMs);

  // Milliseconds from `nowMs` until `client` may register again; 0 when it may now.
  std::int64_t waitMs(const std::string& client, std::int64_t nowMs) const;

  std::size_t trackedClients() const {
    return buckets_.size();
  }

 private:
  struct Bucket {
    double tokens;
    std::int64_t updatedMs;
  };

  double refilled(const Bucket& bucket, std::int64_t nowMs) const;
  void forgetIdle(std::int64_t nowMs);

  double capacity_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t pruneAt_;
};

}  // namespace checksum_submit
