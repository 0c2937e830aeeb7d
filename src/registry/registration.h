#pragma once

#include <cstdint>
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

}  // namespace checksum_submit
