#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "registry/store/registration.h"
#include "util/expected.h"

namespace checksum_submit {

// A row of the export that holds no SMS declaration, and why.
struct RejectedRow {
  std::size_t line = 0;
  std::string reason;
};

// One data row of an export, judged.
using SmsExportRow = std::variant<SmsRegistration, RejectedRow>;

// Gives the next piece of a text; an empty piece at its end.
using TextPieces = std::function<Expected<std::string_view>()>;

// What a real SMS allows, in characters. A sender is a phone number (digits, perhaps a "+"
// and blanks or hyphens between them) of at most 20 characters, the longest international
// number with its "+" and some spacing, or a gateway's alphanumeric name of at most 11, the
// most the SMS header carries. A text may be four SMS of 160 characters joined, far more
// than a declaration of under 100 needs. A row of an export is at most 1 MiB.
inline constexpr std::size_t maxSmsPhoneNumber = 20;
inline constexpr std::size_t maxSmsSenderName = 11;
inline constexpr std::size_t maxSmsText = 640;
inline constexpr std::size_t maxSmsExportRow = 1024 * 1024;

// Reads an SMS gateway export piece by piece, in memory that does not grow with it: CSV
// with the header fields "received_at", "sender" and "text" (in any order, others ignored,
// but no name twice), the time received in ISO 8601 with a zone. A row whose sender or text
// is longer than an SMS allows is left out, as is one longer than maxSmsExportRow, and one
// received at a time that can't be true at `now` (isPlausibleTime: before 2000, or later
// than the import). Hands
// each data row to `visit` in order and stops at the first failure of `visit`, returning
// it. Fails when the text is not such CSV as a whole (broken quoting, not UTF-8, no header,
// a name twice in it); the rows before the fault have been visited then.
Expected<void> readSmsExport(const TextPieces& next, std::int64_t now,
                             const std::function<Expected<void>(SmsExportRow&&)>& visit);

}  // namespace checksum_submit
