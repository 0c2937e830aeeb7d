/*
 * Turns one stored registration into a row of the CSV or the JSON export, both with ISO times.
 */
#include "registry/formats/export_rows.h"

#include "registry/formats/csv.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/json_text.h"

namespace checksum_submit {

std::string exportCsvRow(const StoredRegistration& row) {
  // Only client, sender and text pass through spreadsheetSafeCsvField; channel, time and checksum
  // are written as they stand. A missing declared time leaves its column empty.
  return row.channel + "," + formatIsoTime(row.receivedAt) + "," + row.checksum + "," +
         spreadsheetSafeCsvField(row.client) + "," + spreadsheetSafeCsvField(row.sender) + "," +
         (row.declaredAt ? formatIsoTime(*row.declaredAt) : std::string()) + "," +
         spreadsheetSafeCsvField(row.text);
}

std::string exportJsonRow(const StoredRegistration& row) {
  JsonValue out = {{"channel", row.channel},
                   {"received_at", formatIsoTime(row.receivedAt)},
                   {"sha256", jsonString(row.checksum)}};
  if (row.channel == "https") {
    out["client"] = jsonString(row.client);
  } else {
    out["sender"] = jsonString(row.sender);
    if (row.declaredAt) {
      out["declared_at"] = formatIsoTime(*row.declaredAt);
    }
    out["text"] = jsonString(row.text);
  }
  return jsonLine(out);
}

}  // namespace checksum_submit
