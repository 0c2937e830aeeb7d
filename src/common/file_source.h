#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/expected.h"
#include "util/fd.h"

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

// A regular file open for reading, for the commands that read what the organisers name
// (a gateway export, solution files): a FIFO, a device or a folder there is a mistake that
// must not block or stream forever. Closed when it goes.
class RegularFile {
 public:
  // Opens `path` without waiting (a FIFO with no writer opens at once) and keeps it only if
  // it is a regular file. Fails with "open path: ..." or "path: to nie jest zwykły plik".
  static Expected<RegularFile> open(const std::string& path);

  RegularFile(RegularFile&&) noexcept = default;
  RegularFile& operator=(RegularFile&&) = delete;

  // Its size when opened.
  std::int64_t size() const {
    return size_;
  }

  // Reads the next bytes into `buffer` (at most `capacity`); 0 at the end of the file.
  // Fails with "read path: ...".
  Expected<std::size_t> read(char* buffer, std::size_t capacity);

  // Reads it whole from the start when it holds at most `limit` bytes; fails otherwise with
  // "path: plik jest większy niż N B".
  Expected<std::string> readAll(std::int64_t limit);

  // Goes back to its first byte.
  Expected<void> rewind();

 private:
  RegularFile(std::string path, Fd fd, std::int64_t size);

  std::string path_;
  Fd fd_;
  std::int64_t size_;
};

}  // namespace checksum_submit
