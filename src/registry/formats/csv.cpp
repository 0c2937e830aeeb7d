/*
 * Reads CSV incrementally. `feed` holds a possible byte-order mark in `start_` and a split UTF-8
 * character in `unfinished_`, checks each whole character, then passes its bytes one by one to
 * `take`. `take` is a state machine that builds `field_` and `record_` and appends records to the
 * caller's vector through `endRecord`. `finish` flushes what is still held and reports an open
 * quote or a lone CR. A fault sets `failed_`, after which `feed` refuses more input. Single fields
 * are also written here, plain or with an apostrophe for spreadsheets.
 */
#include "registry/formats/csv.h"

#include <algorithm>

#include "util/text.h"
#include "util/utf8.h"

namespace checksum_submit {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isPhoneNumber(std::string_view text) {
  return text.size() > 1 && text.front() == '+' &&
         std::all_of(text.begin() + 1, text.end(), isAsciiDigit);
}

}  // namespace

Failure CsvReader::faultAt(std::size_t line, const std::string& what) {
  failed_ = true;
  return Failure{"wiersz " + std::to_string(line) + ": " + what};
}

// Example with maxRecordBytes_ 3: the fourth counted byte marks the record too long and drops what
// was kept. Later bytes of that record are neither counted nor kept until endRecord resets both.
bool CsvReader::counted() {
  if (!record_.tooLong && ++recordBytes_ > maxRecordBytes_) {
    record_.tooLong = true;
    record_.fields = {};
    field_ = {};
  }
  return !record_.tooLong;
}

void CsvReader::append(char c) {
  if (counted()) {
    field_ += c;
  }
}

void CsvReader::endRecord(std::vector<CsvRecord>& records) {
  if (started_) {
    if (!record_.tooLong) {
      record_.fields.push_back(std::move(field_));
    }
    records.push_back(std::move(record_));
  }
  field_.clear();
  recordBytes_ = 0;
  record_ = CsvRecord{line_ + 1, {}, false};
  started_ = false;
  state_ = State::fieldStart;
}

Expected<void> CsvReader::take(char c, std::vector<CsvRecord>& records) {
  switch (state_) {
    case State::quoted:
      if (c == '"') {
        state_ = State::closingQuote;
      } else {
        line_ += c == '\n' ? 1 : 0;
        append(c);
      }
      return {};
    // Anything other than a second quote closes the field. A comma, LF or CR then falls through to
    // the separator handling below.
    case State::closingQuote:
      if (c == '"') {
        // A doubled quote inside quotes.
        append(c);
        state_ = State::quoted;
        return {};
      }
      if (c != ',' && c != '\n' && c != '\r') {
        return faultAt(line_, "znaki po zamykającym cudzysłowie");
      }
      break;
    // After a CR only LF is taken, and it then ends the record below.
    case State::carriageReturn:
      if (c != '\n') {
        return faultAt(line_, "znak CR bez LF");
      }
      break;
    case State::fieldStart:
    case State::unquoted:
      if (c == '"') {
        if (state_ == State::unquoted) {
          return faultAt(line_, "cudzysłów wewnątrz pola bez cudzysłowów");
        }
        started_ = true;
        quoteOpenedAt_ = line_;
        state_ = State::quoted;
        return {};
      }
      break;
  }
  if (c == ',') {
    started_ = true;
    // A separator counts too, so that a record of empty fields is bounded as well.
    if (counted()) {
      record_.fields.push_back(std::move(field_));
    }
    field_.clear();
    state_ = State::fieldStart;
  } else if (c == '\n') {
    endRecord(records);
    ++line_;
  } else if (c == '\r') {
    state_ = State::carriageReturn;
  } else {
    started_ = true;
    append(c);
    state_ = State::unquoted;
  }
  return {};
}

Expected<void> CsvReader::feed(std::string_view bytes, std::vector<CsvRecord>& records) {
  if (failed_) {
    return Failure{"wcześniejszy błąd"};
  }
  std::string joined;
  // The first three bytes may arrive over several pieces, so they wait in `start_` until they can
  // be compared with the mark. A mark is dropped; other bytes are read as text.
  if (!pastStart_) {
    const std::size_t wanted = byteOrderMark.size() - start_.size();
    start_.append(bytes.substr(0, wanted));
    bytes.remove_prefix(std::min(bytes.size(), wanted));
    if (start_.size() < byteOrderMark.size()) {
      return {};
    }
    pastStart_ = true;
    joined = start_ == byteOrderMark ? std::string() : start_;
    joined.append(bytes);
    bytes = joined;
  }
  if (!unfinished_.empty()) {
    joined = std::move(unfinished_);
    unfinished_.clear();
    joined.append(bytes);
    bytes = joined;
  }
  // A character cut at a piece's end waits in `unfinished_` and is joined to the next piece, so
  // `take` sees only characters decodeUtf8 accepted whole.
  while (!bytes.empty()) {
    const Utf8Character character = decodeUtf8(bytes);
    if (character.length == 0) {
      if (isIncompleteUtf8Prefix(bytes)) {
        unfinished_ = std::string(bytes);
        return {};
      }
      return faultAt(line_, "bajty spoza UTF-8");
    }
    for (std::size_t i = 0; i < character.length; ++i) {
      if (auto taken = take(bytes[i], records); !taken.ok()) {
        return taken;
      }
    }
    bytes.remove_prefix(character.length);
  }
  return {};
}

Expected<void> CsvReader::finish(std::vector<CsvRecord>& records) {
  if (!pastStart_) {
    // A text shorter than a byte-order mark.
    pastStart_ = true;
    // `pastStart_` is set before this call so that `feed` reads `start_` as text instead of
    // holding it again.
    if (auto fed = feed(start_, records); !fed.ok()) {
      return fed;
    }
  }
  if (!unfinished_.empty()) {
    return faultAt(line_, "bajty spoza UTF-8");
  }
  switch (state_) {
    case State::quoted:
      return faultAt(quoteOpenedAt_, "niezamknięty cudzysłów");
    case State::carriageReturn:
      return faultAt(line_, "znak CR bez LF");
    default:
      endRecord(records);
      return {};
  }
}

std::string csvField(std::string_view text) {
  // Unquoted at the start of a file, a leading U+FEFF would be taken for a byte-order mark
  // and dropped; within quotes it is part of the field.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos && !text.starts_with(byteOrderMark)) {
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

std::string spreadsheetSafeCsvField(std::string_view text) {
  // Example: "=SUM(A1)" is written as "'=SUM(A1)" and "+48123" stays as it is. A lone "+" gets the
  // apostrophe, since isPhoneNumber needs a digit after it.
  constexpr std::string_view formulaStarts = "=+-@\t\r";
  if (text.empty() || formulaStarts.find(text.front()) == std::string_view::npos ||
      isPhoneNumber(text)) {
    return csvField(text);
  }
  std::string neutral = "'";
  neutral.append(text);
  return csvField(neutral);
}

}  // namespace checksum_submit
