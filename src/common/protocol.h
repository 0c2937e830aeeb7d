#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// What checksum-submit sends and checksum-registry reads: the SMS declaration and the form
// body of an online registration, each written and read here, side by side, so the two
// programs cannot drift apart.

// The SMS body: "zglaszam ", `unixTime` in lowercase hexadecimal without leading zeros,
// " plik " and `sum` unchanged.
std::string smsMessage(std::int64_t unixTime, std::string_view sum);

// The text whose QR code a phone turns into `message` sent to `number` (international
// form): "smsto:", the number, ":" and the message.
std::string smsContents(std::string_view number, std::string_view message);

struct SmsDeclaration {
  std::int64_t declaredAt = 0;  // Unix time written by the contestant's tool
  std::string checksum;         // lower case
};

// The declaration in an SMS text as smsMessage writes it, "zglaszam <Unix time in
// hexadecimal> plik <64 hexadecimal digits>", or as a person types it from the screen: either
// word in any case, "zgłaszam" with the Polish letter, runs of spaces or tabs between the
// words, blanks around it and a full stop at its end ignored, hexadecimal digits of either
// case, zeros before the time's digits. The time must fit a signed 64-bit number. Nothing for
// any other text; the checksum comes back in lower case.
std::optional<SmsDeclaration> parseSmsDeclaration(std::string_view text);

// The request body: the form field "sha256" holding `checksum`, form-encoded.
std::string checksumFormBody(std::string_view checksum);

// The checksum a complete form body carries, lower case: the body must be exactly one
// field "sha256" with 64 hexadecimal digits (percent-escapes allowed). Nothing otherwise.
std::optional<std::string> checksumFromForm(std::string_view body);

}  // namespace checksum_submit
