#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace checksum_submit {

struct CsvRecord {
  std::size_t line = 0;  // where the record starts, counting from 1
  std::vector<std::string> fields;
};

// The records of UTF-8 CSV text as RFC 4180 defines it: fields separated by commas,
// records by CRLF (LF alone is accepted too), double quotes around fields that hold commas,
// quotes or line ends, a quote inside them doubled. A byte-order mark at the start and empty
// lines are skipped. Fails, naming the line, on broken quoting or bytes that are not UTF-8:
// past such a fault the record boundaries can't be trusted.
Expected<std::vector<CsvRecord>> parseCsv(std::string_view text);

}  // namespace checksum_submit

namespace checksum_submit {

// `text` as one CSV field: unchanged, or in double quotes (inner quotes doubled) when it
// holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace checksum_submit
