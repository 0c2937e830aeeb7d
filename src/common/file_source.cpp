#include "common/file_source.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <new>
#include <utility>

#include "common/file_system.h"

namespace checksum_submit {

namespace {

// Above this a file's size is not trusted enough to reserve memory for it in one piece.
constexpr std::int64_t reserveLimit = std::int64_t{1} << 30;

// read(2), retried when a signal interrupts it; fails with "read path: ...".
Expected<std::size_t> readRetrying(const Fd& fd, const std::string& path, char* buffer,
                                   std::size_t capacity) {
  for (;;) {
    const auto n = ::read(fd.get(), buffer, capacity);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return Failure{fileErrorText("read", path, errno)};
    }
  }
}

}  // namespace

std::string describeErrno(int errorNumber) {
  std::string text = systemErrorText(errorNumber);
  if (text.empty()) {
    return "errno " + std::to_string(errorNumber);
  }
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string fileErrorText(const std::string& operation, const std::string& path, int errorNumber) {
  return operation + " " + path + ": " + describeErrno(errorNumber);
}

Expected<std::int64_t> statSize(const std::string& path) {
  const Expected<FileStatus> status = statPath(path);
  if (!status.ok()) {
    return Failure{status.error()};
  }
  return status.value().size;
}

Expected<FileContents> readFile(const std::string& path, std::int64_t streamBound) {
  Expected<Fd> opened = openForReading(path, false);
  if (!opened.ok()) {
    return Failure{opened.error()};
  }
  const Fd& fd = opened.value();

  const Expected<FileStatus> status = statOpen(fd, path);
  const bool regular = status.ok() && status.value().regular;
  const auto bound = static_cast<std::size_t>(streamBound) + 1;

  FileContents contents;
  // A regular file's size is known: it is read straight into a buffer of that size and one
  // byte more, sparing the copies, the fresh pages of a growing buffer and of a chunk on
  // the stack. The size is only a hint (the file may grow or shrink, a /proc file says 0):
  // a file that fills the buffer is read on below.
  if (regular && status.value().size > 0 && status.value().size < reserveLimit) {
    const auto capacity = static_cast<std::size_t>(status.value().size) + 1;
    try {
      contents.bytes.resize(capacity);
    } catch (const std::bad_alloc&) {
      return Failure{fileErrorText("read", path, ENOMEM)};
    }
    std::size_t filled = 0;
    while (filled < capacity) {
      const auto n = readRetrying(fd, path, contents.bytes.data() + filled, capacity - filled);
      if (!n.ok()) {
        return n.failure();
      }
      if (n.value() == 0) {
        contents.bytes.resize(filled);
        return contents;
      }
      filled += n.value();
    }
  }
  std::array<char, 65536> chunk;
  for (;;) {
    std::size_t wanted = chunk.size();
    if (!regular) {
      if (contents.bytes.size() >= bound) {
        contents.truncated = true;
        break;
      }
      wanted = std::min(wanted, bound - contents.bytes.size());
    }
    const auto n = readRetrying(fd, path, chunk.data(), wanted);
    if (!n.ok()) {
      return n.failure();
    }
    if (n.value() == 0) {
      break;
    }
    // A file that grows without end (a /proc file's size says nothing of its content)
    // fills the memory; that ends the read like any failed read.
    try {
      contents.bytes.append(chunk.data(), n.value());
    } catch (const std::bad_alloc&) {
      return Failure{fileErrorText("read", path, ENOMEM)};
    }
  }
  return contents;
}

Expected<RegularFile> RegularFile::open(const std::string& path) {
  Expected<Fd> opened = openForReading(path, true);
  if (!opened.ok()) {
    return Failure{opened.error()};
  }
  const Expected<FileStatus> status = statOpen(opened.value(), path);
  if (!status.ok()) {
    return Failure{status.error()};
  }
  if (!status.value().regular) {
    return Failure{path + ": to nie jest zwykły plik"};
  }
  return RegularFile(path, std::move(opened.value()), status.value().size);
}

RegularFile::RegularFile(std::string path, Fd fd, std::int64_t size)
    : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}

Expected<std::size_t> RegularFile::read(char* buffer, std::size_t capacity) {
  return readRetrying(fd_, path_, buffer, capacity);
}

Expected<std::string> RegularFile::readAll(std::int64_t limit) {
  const std::string tooLarge = path_ + ": plik jest większy niż " + std::to_string(limit) + " B";
  if (size_ > limit) {
    return Failure{tooLarge};
  }
  if (auto rewound = rewind(); !rewound.ok()) {
    return rewound.failure();
  }
  std::string bytes;
  std::array<char, 65536> chunk;
  for (;;) {
    const auto n = read(chunk.data(), chunk.size());
    if (!n.ok()) {
      return n.failure();
    }
    if (n.value() == 0) {
      return bytes;
    }
    // The file may have grown since it was opened.
    if (static_cast<std::int64_t>(bytes.size() + n.value()) > limit) {
      return Failure{tooLarge};
    }
    bytes.append(chunk.data(), n.value());
  }
}

Expected<void> RegularFile::rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0) {
    return Failure{fileErrorText("lseek", path_, errno)};
  }
  return {};
}

}  // namespace checksum_submit
