/*
 * Meters registrations per client key with token buckets held in a hash map. `allow` first refills
 * a bucket from the time elapsed since its last use, then spends one token or refuses, and
 * `waitMs` reads how long until a whole token is back without changing anything. Once the table
 * reaches `pruneAt_`, buckets already refilled to capacity are dropped, since a fresh bucket would
 * hold the same allowance.
 */
#include "registry/http/rate_limiter.h"

#include <algorithm>
#include <cmath>

#include "util/ip_address.h"

namespace checksum_submit {

namespace {

// The table may grow this large before idle addresses are swept out.
constexpr std::size_t initialPruneSize = 4096;

}  // namespace

std::string rateLimitKey(const std::string& client) {
  std::optional<IpAddress> address = parseIpAddress(client);
  if (!address || isIpv4(*address)) {
    return client;
  }
  // Zeroing the last 8 bytes keeps only the /64 prefix, so 2001:db8::1 and 2001:db8::ff share one
  // key.
  std::fill(address->bytes.begin() + 8, address->bytes.end(), 0);
  return formatIpAddress(*address) + "/64";
}

RateLimiter::RateLimiter(int perMinute)
    : capacity_(static_cast<double>(perMinute)), pruneAt_(initialPruneSize) {}

double RateLimiter::refilled(const Bucket& bucket, std::int64_t nowMs) const {
  // Negative elapsed time, from an earlier `nowMs`, is clamped to 0 so a bucket never loses
  // tokens.
  const double elapsedMs = static_cast<double>(std::max<std::int64_t>(0, nowMs - bucket.updatedMs));
  // With perMinute 30, 10000 ms idle earns 10000·30/60000 = 5 tokens, capped at 30.
  return std::min(capacity_, bucket.tokens + elapsedMs * capacity_ / 60000.0);
}

void RateLimiter::forgetIdle(std::int64_t nowMs) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    // `erase` returns the next iterator, so the loop advances in both branches.
    it = refilled(it->second, nowMs) >= capacity_ ? buckets_.erase(it) : std::next(it);
  }
  // Sweep again only once the table has doubled, so sweeping costs O(1) per registration.
  pruneAt_ = std::max(initialPruneSize, 2 * buckets_.size());
}

bool RateLimiter::allow(const std::string& client, std::int64_t nowMs) {
  if (buckets_.size() >= pruneAt_) {
    forgetIdle(nowMs);
  }
  const auto it = buckets_.try_emplace(client, Bucket{capacity_, nowMs}).first;
  Bucket& bucket = it->second;
  // Stores the refilled amount and stamps the time even on refusal, so the next refill counts from
  // now.
  bucket.tokens = refilled(bucket, nowMs);
  bucket.updatedMs = nowMs;
  if (bucket.tokens < 1.0) {
    return false;
  }
  bucket.tokens -= 1.0;
  return true;
}

std::int64_t RateLimiter::waitMs(const std::string& client, std::int64_t nowMs) const {
  const auto it = buckets_.find(client);
  if (it == buckets_.end()) {
    return 0;
  }
  const double missing = 1.0 - refilled(it->second, nowMs);
  // With capacity 30 and 0.5 tokens, missing is 0.5, so the wait is ceil(0.5·60000/30) = 1000 ms.
  return missing <= 0 ? 0 : static_cast<std::int64_t>(std::ceil(missing * 60000.0 / capacity_));
}

}  // namespace checksum_submit
