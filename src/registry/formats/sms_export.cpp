/*
 * Turns an SMS gateway's CSV export into judged rows, piece by piece. readSmsExport feeds pieces
 * to a CsvReader and takes the first complete record as the header, where columnsOf finds the
 * three columns. It passes every later record through judgeRow to the caller's visit. judgeRow
 * checks, in order, the row's length, its field count, the time's form and plausibility, the
 * sender, and the text. The first check that fails becomes a RejectedRow carrying its line.
 */
#include "registry/formats/sms_export.h"

#include <algorithm>
#include <optional>

#include "common/protocol.h"
#include "registry/formats/csv.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/plausible_time.h"
#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view columnNames[] = {"received_at", "sender", "text"};

std::optional<std::size_t> columnOf(const std::vector<std::string>& header, std::string_view name) {
  const auto found = std::find_if(header.begin(), header.end(), [&](const std::string& field) {
    // Names are compared after trimming blanks; the first matching column is taken, since
    // columnsOf has already rejected duplicate names.
    return trimBlanks(field) == name;
  });
  if (found == header.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - header.begin());
}

// Quotes a text for a message about it, shortened so a huge field can't flood the list, and
// escaped so that a text someone sent by SMS can't act on the organiser's terminal.
std::string shown(std::string_view text) {
  return quoteShortened(text, 120);
}

// The columns of the three fields the import reads.
struct Columns {
  std::size_t receivedAt = 0;
  std::size_t sender = 0;
  std::size_t text = 0;
  std::size_t count = 0;
};

std::string beyondRowLimit() {
  // With the present limit this gives "dłuższy niż 1 MiB"; integer division drops any part of a
  // MiB.
  return "dłuższy niż " + std::to_string(maxSmsExportRow / 1024 / 1024) + " MiB";
}

// Characters of valid UTF-8 `text`: the bytes that start one.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Counts the bytes that are not continuation bytes (10xxxxxx): "zł" is 3 bytes and 2
    // characters.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool looksLikePhoneNumber(std::string_view sender) {
  return std::all_of(sender.begin(), sender.end(),
                     [](char c) { return isAsciiDigit(c) || c == '+' || c == ' ' || c == '-'; });
}

// Why `sender` can't be an SMS's sender, or nothing when it can.
std::optional<std::string> senderFault(std::string_view sender) {
  if (sender.empty()) {
    return "brak nadawcy";
  }
  // A sender made only of digits, '+', blanks and hyphens is held to the phone number limit;
  // anything else, such as "Bank", to the name limit.
  const std::size_t longest = looksLikePhoneNumber(sender) ? maxSmsPhoneNumber : maxSmsSenderName;
  if (characters(sender) > longest) {
    return "nadawca dłuższy niż " + std::to_string(longest) + " znaków (numer do " +
           std::to_string(maxSmsPhoneNumber) + ", nazwa do " + std::to_string(maxSmsSenderName) +
           "): " + shown(sender);
  }
  return std::nullopt;
}

Expected<Columns> columnsOf(const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string_view name = trimBlanks(header[i]);
    // A name twice leaves it open which column holds the field.
    if (!name.empty() &&
        std::any_of(header.begin() + static_cast<std::ptrdiff_t>(i) + 1, header.end(),
                    [&](const std::string& other) { return trimBlanks(other) == name; })) {
      return Failure{"nagłówek ma dwa pola " + shown(name)};
    }
  }
  std::size_t found[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto column = columnOf(header, columnNames[i]);
    if (!column) {
      return Failure{"nagłówek nie ma pola " + std::string(columnNames[i])};
    }
    found[i] = *column;
  }
  return Columns{found[0], found[1], found[2], header.size()};
}

SmsExportRow judgeRow(const Columns& columns, std::int64_t now, CsvRecord&& record) {
  if (record.tooLong) {
    return RejectedRow{record.line, "wiersz " + beyondRowLimit()};
  }
  // Checked before the fields are indexed, so the header's columns are in range for every row that
  // passes.
  if (record.fields.size() != columns.count) {
    return RejectedRow{record.line, "pól: " + std::to_string(record.fields.size()) +
                                        ", a w nagłówku: " + std::to_string(columns.count)};
  }
  const auto receivedAt = parseIsoTime(trimBlanks(record.fields[columns.receivedAt]));
  if (!receivedAt.ok()) {
    return RejectedRow{record.line, receivedAt.error()};
  }
  if (!isPlausibleTime(receivedAt.value(), now)) {
    return RejectedRow{record.line,
                       "czas odebrania " + formatIsoTime(receivedAt.value()) +
                           (receivedAt.value() < earliestPlausibleTime
                                ? " sprzed roku 2000"
                                : " późniejszy niż import (" + formatIsoTime(now) + ")")};
  }
  const std::string_view sender = trimBlanks(record.fields[columns.sender]);
  if (auto fault = senderFault(sender)) {
    return RejectedRow{record.line, std::move(*fault)};
  }
  std::string& text = record.fields[columns.text];
  // The text is parsed before its length is checked, so a text that is no declaration is reported
  // as such whatever its size.
  auto declaration = parseSmsDeclaration(text);
  if (!declaration) {
    return RejectedRow{record.line, "to nie jest zgłoszenie: " + shown(text)};
  }
  // A declaration padded with blanks past what an SMS holds did not come as one.
  if (characters(text) > maxSmsText) {
    return RejectedRow{record.line, "tekst dłuższy niż " + std::to_string(maxSmsText) + " znaków"};
  }
  return SmsRegistration{std::move(declaration->checksum), receivedAt.value(),
                         declaration->declaredAt, std::string(sender), std::move(text)};
}

}  // namespace

Expected<void> readSmsExport(const TextPieces& next, std::int64_t now,
                             const std::function<Expected<void>(SmsExportRow&&)>& visit) {
  CsvReader reader(maxSmsExportRow);
  std::vector<CsvRecord> records;
  std::optional<Columns> columns;
  for (bool atEnd = false; !atEnd;) {
    const auto piece = next();
    if (!piece.ok()) {
      return piece.failure();
    }
    atEnd = piece.value().empty();
    const auto read = atEnd ? reader.finish(records) : reader.feed(piece.value(), records);
    // The records completed before a fault are still handed over, in order.
    for (CsvRecord& record : records) {
      // The first record is the header; one over the row limit fails the whole import instead of
      // becoming a rejected row.
      if (!columns) {
        if (record.tooLong) {
          return Failure{"nagłówek " + beyondRowLimit()};
        }
        auto found = columnsOf(record.fields);
        if (!found.ok()) {
          return found.failure();
        }
        columns = found.value();
        continue;
      }
      if (auto visited = visit(judgeRow(*columns, now, std::move(record))); !visited.ok()) {
        return visited;
      }
    }
    // Clearing after each piece keeps the buffer from growing with the export.
    records.clear();
    if (!read.ok()) {
      return read;
    }
  }
  // Reached when the export held no record at all, not even a header.
  if (!columns) {
    return Failure{"brak nagłówka received_at,sender,text"};
  }
  return {};
}

}  // namespace checksum_submit
