#pragma once

#include <string>
#include <string_view>

#include "registry/store/registration.h"

namespace checksum_submit {

// The first line of the CSV export, the names of its columns, with its line end.
inline constexpr std::string_view exportCsvHeader =
    "channel,received_at,sha256,client,sender,declared_at,text\n";

// A registration as a row of the CSV export, without its line end; the texts from outside
// are made safe to open in a spreadsheet (spreadsheetSafeCsvField), times are ISO 8601 UTC.
std::string exportCsvRow(const StoredRegistration& row);

// A registration as an element of the JSON export, on one line: "channel", "received_at",
// "sha256", then "client", or "sender", "declared_at" (when known) and "text". Bytes that
// are not UTF-8 become U+FFFD.
std::string exportJsonRow(const StoredRegistration& row);

}  // namespace checksum_submit
