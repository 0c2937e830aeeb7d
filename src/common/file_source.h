#pragma once

#include <cstdint>
#include <string>

#include "util/expected.h"

namespace checksum_submit {

// The system's description of an error number, first letter in lower case, or "errno N"
// when the system has none.
std::string describeErrno(int errorNumber);

// "op path: description", the text of a failed file-system call.
std::string fileErrorText(const std::string& operation, const std::string& path, int errorNumber);

// Size in bytes that the status query (following symbolic links) reports for `path`.
// Fails with "stat path: ...".
Expected<std::int64_t> statSize(const std::string& path);

struct FileContents {
  std::string bytes;
  // Set when a source that is not a regular file (a pipe, a device) delivered more than
  // the bound and was not read to its end.
  bool truncated = false;
};

// Reads `path` whole: open, read to end of file, close. A regular file is read to its
// end however long it is; any other source at most `streamBound` + 1 bytes, since its
// status size says nothing of what it holds and a device may never end.
// Fails with "open path: ..." or "read path: ..." ("read path: cannot allocate memory" when
// the content does not fit in memory); partial data is dropped then.
Expected<FileContents> readFile(const std::string& path, std::int64_t streamBound);

}  // namespace checksum_submit
