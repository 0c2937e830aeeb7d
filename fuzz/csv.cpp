// CSV. The records do not depend on how the text is cut into pieces; records that are read
// are written again field by field with csvField and read back the same; a failure names a
// line of the text; any UTF-8 text, cut into fields at the input's tabs, reads back as those
// fields from the start of a file; and a field made safe for spreadsheets reads back as the
// text, or the text after an apostrophe when it would start a formula. The input's first
// byte sets the length of the pieces.

#include "registry/formats/csv.h"
#include "property.h"
#include "strict_utf8.h"

namespace checksum_submit {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct Reading {
  std::vector<CsvRecord> records;
  std::string failure;  // empty when the text was read to its end
};

Reading readInPieces(std::string_view text, std::size_t pieceLength) {
  // Large enough that no input the fuzzer makes reaches it.
  CsvReader reader(std::size_t{1} << 30);
  Reading reading;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, pieceLength);
    text.remove_prefix(piece.size());
    if (auto fed = reader.feed(piece, reading.records); !fed.ok()) {
      reading.failure = fed.error();
      return reading;
    }
  }
  if (auto finished = reader.finish(reading.records); !finished.ok()) {
    reading.failure = finished.error();
  }
  return reading;
}

std::string written(const Records& records) {
  std::string text;
  for (const auto& fields : records) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += (i > 0 ? "," : "") + csvField(fields[i]);
    }
    text += "\r\n";
  }
  return text;
}

Records fieldsOf(const std::vector<CsvRecord>& records) {
  Records out;
  for (const CsvRecord& record : records) {
    // A record of one empty field is written as an empty line, which a reader skips; the
    // registry's rows have several fields.
    if (record.fields.size() == 1 && record.fields[0].empty()) {
      continue;
    }
    out.push_back(record.fields);
  }
  return out;
}

void requireReadsBack(const Records& records) {
  const Reading again = readInPieces(written(records), std::string::npos);
  require(again.failure.empty(), "written records are read");
  require(fieldsOf(again.records) == records, "written records read back the same");
}

void requireNamesALine(const std::string& failure, std::string_view text) {
  require(isWellFormedUtf8(failure), "a failure is UTF-8");
  require(failure.starts_with("wiersz "), "a failure names a line");
  const std::size_t line = std::stoul(failure.substr(7));
  require(line >= 1 && line <= lineCount(text), "a failure names a line of the text");
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const auto input = piecedText(data, size);
  if (!input) {
    return 0;
  }
  const auto [pieceLength, text] = *input;

  const Reading whole = readInPieces(text, std::string::npos);
  const Reading pieces = readInPieces(text, pieceLength);
  require(whole.failure == pieces.failure, "the same failure however the text is cut");
  require(fieldsOf(whole.records) == fieldsOf(pieces.records),
          "the same records however the text is cut");
  if (!whole.failure.empty()) {
    requireNamesALine(whole.failure, text);
  } else {
    std::size_t previous = 0;
    for (const CsvRecord& record : whole.records) {
      require(record.line > previous, "records come in the order of their lines");
      previous = record.line;
      for (const std::string& field : record.fields) {
        require(isWellFormedUtf8(field), "a field is UTF-8");
      }
    }
    requireReadsBack(fieldsOf(whole.records));
  }

  if (isWellFormedUtf8(text)) {
    std::vector<std::string> fields;
    for (std::string_view field : splitAt(text, '\t')) {
      fields.emplace_back(field);
    }
    if (fields.size() > 1 || !fields[0].empty()) {
      requireReadsBack({fields});
    }
    const Reading safe = readInPieces(spreadsheetSafeCsvField(text) + ",x", std::string::npos);
    require(safe.failure.empty() && safe.records.size() == 1, "a safe field is read");
    const std::string& back = safe.records[0].fields[0];
    const bool formula =
        !back.empty() && std::string_view("=+-@\t\r").find(back[0]) != std::string_view::npos;
    const bool phone = back.size() > 1 && back[0] == '+' &&
                       back.find_first_not_of("0123456789", 1) == std::string::npos;
    require(!formula || phone, "a safe field starts no formula");
    require(back == text || back == "'" + std::string(text), "a safe field keeps the text");
  }
  return 0;
}
