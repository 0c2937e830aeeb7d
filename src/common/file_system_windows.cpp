// Windows: the C runtime's calls on UTF-16 paths, so that any file name works whatever the
// system's code page, and files opened in binary mode, so that the bytes hashed are the
// file's (text mode would drop the CR of CR LF and end the file at a Ctrl-Z).
#include "common/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/file_source.h"
#include "util/utf16.h"

namespace checksum_submit {

namespace {

FileStatus statusOf(const struct _stat64& status) {
  return {static_cast<std::int64_t>(status.st_size), (status.st_mode & _S_IFMT) == _S_IFREG};
}

// The POSIX error number of a Windows error that says its cause as clearly; EIO for one that
// does not.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

// NAME_MAX of Windows' file systems, in UTF-16 units.
constexpr std::size_t longestName = 255;

// What Linux would say of a path that Windows could not find or refused as a name: a
// component too long, or one that is a file where a folder should be, are causes of their
// own there.
int causeOfMissing(const std::wstring& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    if (end - start > longestName) {
      return ENAMETOOLONG;
    }
    start = end + 1;
  }
  // The nearest folder above that exists, if it is a file.
  for (std::size_t end = path.find_last_of(L"\\/"); end != std::wstring::npos && end > 0;
       end = path.find_last_of(L"\\/", end - 1)) {
    const DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
    }
  }
  return ENOENT;
}

}  // namespace

// Through a handle to the file itself, links followed: the C runtime's stat is reported to
// give a symbolic link's own size of 0 on recent Windows, which would let a link to any
// file pass the size check, and it words a link that points nowhere differently.
Expected<FileStatus> statPath(const std::string& path) {
  const std::wstring widePath = toUtf16(path);
  const HANDLE file = CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int error = errnoOf(GetLastError());
    return Failure{fileErrorText("stat", path, error == ENOENT ? causeOfMissing(widePath) : error)};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = GetLastError();
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (!known) {
    // A device or a pipe has no such record; its size says nothing of its content.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      return FileStatus{0, false};
    }
    return Failure{fileErrorText("stat", path, errnoOf(error))};
  }
  const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::int64_t size =
      (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return FileStatus{folder ? 0 : size, !folder && type == FILE_TYPE_DISK};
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
  // Numbers that MinGW-w64 defines for POSIX but the C runtime has no text for, and those
  // that it words differently from Linux's C library.
  switch (errorNumber) {
    case ENAMETOOLONG:
      return "File name too long";
    case ENOMEM:
      return "Cannot allocate memory";
    case EBUSY:
      return "Device or resource busy";
    case EXDEV:
      return "Invalid cross-device link";
    case ESPIPE:
      return "Illegal seek";
    case EINTR:
      return "Interrupted system call";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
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
