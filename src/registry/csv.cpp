/*
 * Parses CSV text held whole in memory into records tagged with the line they start on, and quotes
 * a field for writing. A leading byte-order mark is dropped and the whole text is checked as UTF-8
 * before any record is built. One pass over the bytes then grows `field`, moves it into `record`
 * at each comma, and hands the record over through `endRecord` at each line end.
 */
#include "registry/csv.h"

#include "util/utf8.h"

namespace checksum_submit {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

Failure faultAt(std::size_t line, const std::string& what) {
  return Failure{"wiersz " + std::to_string(line) + ": " + what};
}

// The line of the first byte that does not belong to a valid UTF-8 character, or 0.
std::size_t firstInvalidUtf8Line(std::string_view text) {
  // Walks one decoded character at a time. A length of 0 marks the first byte that does not
  // decode, and the line reached so far is returned.
  std::size_t line = 1;
  while (!text.empty()) {
    const Utf8Character c = decodeUtf8(text);
    if (c.length == 0) {
      return line;
    }
    line += c.codePoint == U'\n' ? 1 : 0;
    text.remove_prefix(c.length);
  }
  return 0;
}

}  // namespace

Expected<std::vector<CsvRecord>> parseCsv(std::string_view text) {
  if (text.substr(0, byteOrderMark.size()) == byteOrderMark) {
    text.remove_prefix(byteOrderMark.size());
  }
  if (const std::size_t bad = firstInvalidUtf8Line(text); bad != 0) {
    return faultAt(bad, "bajty spoza UTF-8");
  }

  std::vector<CsvRecord> records;
  CsvRecord record{1, {}};
  std::string field;
  std::size_t line = 1;
  std::size_t i = 0;
  // True once the current record has any content, so an empty line yields no record.
  bool started = false;

  // The last field is moved in only here, so "a," gives two fields, "a" and "". The next record is
  // numbered `line + 1` because `line` is raised only after this call.
  auto endRecord = [&] {
    if (started) {
      record.fields.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    field.clear();
    record = CsvRecord{line + 1, {}};
    started = false;
  };

  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // A quote opens a field only at its start: "a"b" fails here, while a quote right after a
      // comma starts a new quoted field.
      if (!field.empty()) {
        return faultAt(line, "cudzysłów wewnątrz pola bez cudzysłowów");
      }
      const std::size_t openedAt = line;
      started = true;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          return faultAt(openedAt, "niezamknięty cudzysłów");
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Line ends inside quotes belong to the field but still advance `line`, so the next record
        // and any later fault carry the right line.
        line += text[i] == '\n' ? 1 : 0;
        field += text[i++];
      }
      const bool atEnd = i >= text.size() || text[i] == ',' || text[i] == '\n' ||
                         (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
      if (!atEnd) {
        return faultAt(line, "znaki po zamykającym cudzysłowie");
      }
      continue;
    }
    if (c == ',') {
      started = true;
      record.fields.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      i += c == '\r' ? 2 : 1;
      endRecord();
      ++line;
    } else if (c == '\r') {
      return faultAt(line, "znak CR bez LF");
    } else {
      started = true;
      field += c;
      ++i;
    }
  }
  endRecord();
  return records;
}

}  // namespace checksum_submit

namespace checksum_submit {

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

}  // namespace checksum_submit
