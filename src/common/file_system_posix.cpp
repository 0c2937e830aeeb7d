// Linux and macOS.
#include "common/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <array>
#include <cerrno>
#include <system_error>

#include "common/file_source.h"

namespace checksum_submit {

namespace {

// Shared by statPath and statOpen so that both report alike: st_size is widened to 64 bits, and
// only S_ISREG counts as regular, so a directory, FIFO or device comes back false.
FileStatus statusOf(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_size), S_ISREG(status.st_mode)};
}

}  // namespace

Expected<FileStatus> statPath(const std::string& path) {
  struct stat status;
  // errno is passed on straight after the failing call, before any other call can overwrite it.
  if (::stat(path.c_str(), &status) != 0) {
    return Failure{fileErrorText("stat", path, errno)};
  }
  return statusOf(status);
}

Expected<FileStatus> statOpen(const Fd& fd, const std::string& path) {
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) {
    return Failure{fileErrorText("stat", path, errno)};
  }
  return statusOf(status);
}

Expected<Fd> openForReading(const std::string& path, bool withoutWaiting) {
  // O_CLOEXEC keeps child processes from inheriting the descriptor; O_NONBLOCK lets a FIFO without
  // a writer open at once instead of blocking.
  const int flags = O_RDONLY | O_CLOEXEC | (withoutWaiting ? O_NONBLOCK : 0);
  int fd;
  // A signal that interrupts open gives EINTR and is retried; any other failure is reported.
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Failure{fileErrorText("open", path, errno)};
  }
  return Fd(fd);
}

std::string systemErrorText(int errorNumber) {
  std::string text = std::generic_category().message(errorNumber);
  // glibc and macOS say "Unknown error" for numbers they do not know; libc++ does not ask
  // the C library about numbers above the platform's ELAST and says this instead.
  if (text.rfind("Unknown error", 0) == 0 || text == "unspecified generic_category error") {
    return "";
  }
  return text;
}

// Opens /dev/null up to three times. Only EMFILE or ENFILE counts as a shortage, so any other
// failure reports none. Example: with two descriptors free, two opens succeed, the third fails
// with EMFILE, and the result is true.
bool descriptorsRunShort() {
  constexpr std::size_t lookUpNeeds = 3;
  std::array<int, lookUpNeeds> opened{};
  std::size_t count = 0;
  bool shortage = false;
  for (; count < opened.size(); ++count) {
    opened[count] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (opened[count] < 0) {
      shortage = errno == EMFILE || errno == ENFILE;
      break;
    }
  }
  // Every descriptor the probe opened is closed, so it leaves the process's count unchanged.
  for (std::size_t i = 0; i < count; ++i) {
    ::close(opened[i]);
  }
  return shortage;
}

}  // namespace checksum_submit
