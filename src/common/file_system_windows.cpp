// Windows: the C runtime's calls on UTF-16 paths, so that any file name works whatever the
// system's code page, and files opened in binary mode, so that the bytes hashed are the
// file's (text mode would drop the CR of CR LF and end the file at a Ctrl-Z).
#include "common/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/file_source.h"
#include "util/utf16.h"

namespace checksum_submit {

namespace {

FileStatus statusOf(const struct _stat64& status) {
  return {static_cast<std::int64_t>(status.st_size), (status.st_mode & _S_IFMT) == _S_IFREG};
}

}  // namespace

Expected<FileStatus> statPath(const std::string& path) {
  struct _stat64 status;
  if (::_wstat64(toUtf16(path).c_str(), &status) != 0) {
    return Failure{fileErrorText("stat", path, errno)};
  }
  return statusOf(status);
}

Expected<FileStatus> statOpen(const Fd& fd, const std::string& path) {
  struct _stat64 status;
  if (::_fstat64(fd.get(), &status) != 0) {
    return Failure{fileErrorText("stat", path, errno)};
  }
  return statusOf(status);
}

// Windows has no FIFOs to wait on, so `withoutWaiting` changes nothing.
Expected<Fd> openForReading(const std::string& path, bool /*withoutWaiting*/) {
  const std::wstring widePath = toUtf16(path);
  const int fd = ::_wopen(widePath.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd >= 0) {
    return Fd(fd);
  }
  const int openError = errno;
  // Windows refuses to open a folder at all, where POSIX systems open it and fail the read;
  // the contestant gets the same line on both.
  struct _stat64 status;
  if (openError == EACCES && ::_wstat64(widePath.c_str(), &status) == 0 &&
      (status.st_mode & _S_IFMT) == _S_IFDIR) {
    return Failure{fileErrorText("read", path, EISDIR)};
  }
  return Failure{fileErrorText("open", path, openError)};
}

std::string systemErrorText(int errorNumber) {
  // Numbers that MinGW-w64 defines for POSIX but the C runtime has no text for.
  switch (errorNumber) {
    case ELOOP:
      return "Too many levels of symbolic links";
    case EOVERFLOW:
      return "Value too large for defined data type";
    case ENOTSUP:
    case EOPNOTSUPP:
      return "Operation not supported";
    case ETIMEDOUT:
      return "Connection timed out";
    default:
      break;
  }
  std::string text = std::generic_category().message(errorNumber);
  return text.rfind("Unknown error", 0) == 0 ? "" : text;
}

// Sockets come from Windows' own pool, not from the C runtime's descriptors: running out of
// the latter can't fail a transfer.
bool descriptorsRunShort() {
  return false;
}

}  // namespace checksum_submit
