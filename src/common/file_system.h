#pragma once

#include <cstdint>
#include <string>

#include "util/expected.h"
#include "util/fd.h"

namespace checksum_submit {

// The file-system calls whose form differs between platforms, each a thin wrapper.

// What a status query tells of a file: its size and whether it is a regular file.
struct FileStatus {
  std::int64_t size = 0;
  bool regular = false;
};

// The status of `path`, symbolic links followed. Fails with "stat path: ...".
Expected<FileStatus> statPath(const std::string& path);

// The status of the file open as `fd`, named `path` in the failure "stat path: ...".
Expected<FileStatus> statOpen(const Fd& fd, const std::string& path);

// `path` open for reading its bytes unchanged, not inherited by child processes. With
// `withoutWaiting`, a FIFO without a writer opens at once instead of blocking. Fails with
// "open path: ...".
Expected<Fd> openForReading(const std::string& path, bool withoutWaiting);

// The system's description of `errorNumber`, as the C library words it, or empty when it
// has none.
std::string systemErrorText(int errorNumber);

// True when this process can't open three more files, as a name look-up needs.
bool descriptorsRunShort();

}  // namespace checksum_submit
