#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "registry/registration.h"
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

// Reads an SMS gateway export piece by piece, in memory that does not grow with it: CSV
// with the header fields "received_at", "sender" and "text" (in any order, others ignored),
// the time received in ISO 8601 with a zone. Hands each data row to `visit` in order and
// stops at the first failure of `visit`, returning it. Fails when the text is not such CSV
// as a whole (broken quoting, not UTF-8, no header); the rows before the fault have been
// visited then.
Expected<void> readSmsExport(const TextPieces& next,
                             const std::function<Expected<void>(SmsExportRow&&)>& visit);

}  // namespace checksum_submit
