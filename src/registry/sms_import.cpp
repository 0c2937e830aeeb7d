/*
 * Turns an SMS gateway's CSV export into a plan of declarations and rejected rows. planSmsImport
 * parses the whole text with parseCsv and finds the three needed columns by name in the first
 * record. It then judges each later record in turn: field count, time received, sender, and
 * finally the message through parseSmsDeclaration. The first check that fails records the row's
 * line and a reason in `rejected`, and the loop moves on; a row that passes every check goes to
 * `declarations`. Only a CSV fault or a missing header or column fails the whole import.
 */
#include "registry/sms_import.h"

#include <algorithm>
#include <optional>

#include "registry/csv.h"
#include "registry/iso_time.h"
#include "common/protocol.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view columnNames[] = {"received_at", "sender", "text"};

std::optional<std::size_t> columnOf(const std::vector<std::string>& header, std::string_view name) {
  // Names are compared after trimming blanks, so " sender " matches. When a name appears twice,
  // the first column wins.
  const auto found = std::find_if(header.begin(), header.end(), [&](const std::string& field) {
    return trimBlanks(field) == name;
  });
  if (found == header.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - header.begin());
}

// Quotes a text for a message about it, shortened so a huge field can't flood the list.
std::string shown(std::string_view text) {
  constexpr std::size_t longest = 120;
  std::string out = "\"";
  if (text.size() <= longest) {
    out += text;
  } else {
    // This branch runs only for text longer than 120 bytes, so text[cut] exists. Stepping back
    // over continuation bytes lands the cut on the first byte of a character, and all of that
    // character's bytes are left out.
    std::size_t cut = longest;
    // Never split a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    out += text.substr(0, cut);
    out += "…";
  }
  return out + "\"";
}

}  // namespace

Expected<SmsImportPlan> planSmsImport(std::string_view csvText) {
  auto records = parseCsv(csvText);
  if (!records.ok()) {
    return Failure{records.error()};
  }
  if (records.value().empty()) {
    return Failure{"brak nagłówka received_at,sender,text"};
  }
  const std::vector<std::string>& header = records.value().front().fields;
  std::size_t columns[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto column = columnOf(header, columnNames[i]);
    if (!column) {
      return Failure{"nagłówek nie ma pola " + std::string(columnNames[i])};
    }
    columns[i] = *column;
  }

  SmsImportPlan plan;
  for (std::size_t r = 1; r < records.value().size(); ++r) {
    const CsvRecord& record = records.value()[r];
    if (record.fields.size() != header.size()) {
      plan.rejected.push_back(
          {record.line, "pól: " + std::to_string(record.fields.size()) +
                            ", a w nagłówku: " + std::to_string(header.size())});
      continue;
    }
    const auto receivedAt = parseIsoTime(trimBlanks(record.fields[columns[0]]));
    if (!receivedAt.ok()) {
      plan.rejected.push_back({record.line, receivedAt.error()});
      continue;
    }
    const std::string_view sender = trimBlanks(record.fields[columns[1]]);
    if (sender.empty()) {
      plan.rejected.push_back({record.line, "brak nadawcy"});
      continue;
    }
    // The message is passed untrimmed, since parseSmsDeclaration trims blanks itself.
    const std::string& text = record.fields[columns[2]];
    auto declaration = parseSmsDeclaration(text);
    if (!declaration) {
      plan.rejected.push_back({record.line, "to nie jest zgłoszenie: " + shown(text)});
      continue;
    }
    plan.declarations.push_back({std::move(declaration->checksum), receivedAt.value(),
                                 declaration->declaredAt, std::string(sender)});
  }
  return plan;
}

}  // namespace checksum_submit
