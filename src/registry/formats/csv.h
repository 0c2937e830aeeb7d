#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace checksum_submit {

struct CsvRecord {
  std::size_t line = 0;             // where the record starts, counting from 1
  std::vector<std::string> fields;  // none when the record is too long
  bool tooLong = false;             // longer than the reader keeps; its fields were dropped
};

// Reads UTF-8 CSV text as RFC 4180 defines it, handed over in pieces of any size so that a
// file of any length is read in constant memory: fields separated by commas, records by
// CRLF (LF alone is accepted too), double quotes around fields that hold commas, quotes or
// line ends, a quote inside them doubled. A byte-order mark at the start and empty lines
// are skipped. A fault (broken quoting, bytes that are not UTF-8) names its line and ends
// the reading: past it the record boundaries can't be trusted. A record longer than
// `maxRecordBytes` is still read to its end, but handed over without its fields, so that
// the memory a reader holds stays bounded whatever the text.
class CsvReader {
 public:
  explicit CsvReader(std::size_t maxRecordBytes) : maxRecordBytes_(maxRecordBytes) {}

  // Reads the next piece of the text, appending the records it completes to `records`.
  Expected<void> feed(std::string_view bytes, std::vector<CsvRecord>& records);

  // Ends the text, appending the last record if it had no line end.
  Expected<void> finish(std::vector<CsvRecord>& records);

 private:
  enum class State { fieldStart, unquoted, quoted, closingQuote, carriageReturn };

  Expected<void> take(char c, std::vector<CsvRecord>& records);
  void endRecord(std::vector<CsvRecord>& records);
  Failure faultAt(std::size_t line, const std::string& what);
  // Counts one more byte of the record; false once the record is too long to keep.
  bool counted();
  // Appends `c` to the field being read, unless the record is too long.
  void append(char c);

  std::size_t maxRecordBytes_;
  std::size_t recordBytes_ = 0;
  State state_ = State::fieldStart;
  std::size_t line_ = 1;
  std::size_t quoteOpenedAt_ = 0;
  CsvRecord record_{1, {}, false};
  std::string field_;
  // True once the current record has any content, so an empty line yields no record.
  bool started_ = false;
  // The first bytes while they may still be a byte-order mark.
  std::string start_;
  bool pastStart_ = false;
  // The end of the last piece when it was the start of a UTF-8 character.
  std::string unfinished_;
  bool failed_ = false;
};

// `text` as one CSV field: unchanged, or in double quotes (inner quotes doubled) when it
// holds a comma, a quote or a line end, or starts with U+FEFF, which a reader takes for a
// byte-order mark at the start of a file.
std::string csvField(std::string_view text);

// `text` as a CSV field that no spreadsheet takes for a formula: a text starting with =, +,
// -, @, a tab or a carriage return gets an apostrophe before it, unless it is a phone number
// (a plus and digits), which stays exactly as it is.
std::string spreadsheetSafeCsvField(std::string_view text);

}  // namespace checksum_submit
