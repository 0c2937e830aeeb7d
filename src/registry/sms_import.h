#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registration.h"
#include "util/expected.h"

namespace checksum_submit {

// A row of the export that holds no SMS declaration, and why.
struct RejectedRow {
  std::size_t line = 0;
  std::string reason;
};

struct SmsImportPlan {
  std::vector<SmsRegistration> declarations;
  std::vector<RejectedRow> rejected;
};

// Reads an SMS gateway export: CSV with the header fields "received_at", "sender" and
// "text" (in any order, others ignored), the time received in ISO 8601 with a zone.
// Fails when the text is not such CSV as a whole (broken quoting, not UTF-8, no header).
Expected<SmsImportPlan> planSmsImport(std::string_view csvText);

}  // namespace checksum_submit
