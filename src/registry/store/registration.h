#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace checksum_submit {

// A checksum posted to the server, as the store keeps it.
struct HttpsRegistration {
  std::string checksum;         // 64 lowercase hexadecimal digits
  std::int64_t receivedAt = 0;  // Unix time
  std::string client;           // the contestant's address
};

// An SMS declaration collected by the organisers' gateway.
struct SmsRegistration {
  std::string checksum;         // 64 lowercase hexadecimal digits
  std::int64_t receivedAt = 0;  // Unix time, the gateway's clock
  std::int64_t declaredAt = 0;  // Unix time, the contestant's clock as written in the text
  std::string sender;
  std::string text;  // the message as the gateway delivered it
};

// One row of the export: a registration of either channel.
struct StoredRegistration {
  std::string channel;  // "https" or "sms"
  std::string checksum;
  std::int64_t receivedAt = 0;
  std::string client;                      // https only
  std::string sender;                      // sms only
  std::optional<std::int64_t> declaredAt;  // sms only
  std::string text;                        // sms only: the message as received
};

// How many registrations of each channel a database holds.
struct RegistrationCounts {
  std::size_t https = 0;
  std::size_t sms = 0;
};

}  // namespace checksum_submit
