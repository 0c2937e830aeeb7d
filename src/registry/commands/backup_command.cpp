#include "registry/commands/backup_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "registry/store/database_name.h"
#include "registry/store/store.h"
#include "registry/store/store_files.h"
#include "util/fd.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// The folder that holds `path`: "." for a bare name.
std::string folderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// `path` with its folder resolved (symbolic links, "." and ".."), so that two names of one
// place compare equal; the name itself need not exist. Nothing when the folder can't be
// resolved.
std::optional<std::string> resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::canonical(folderOf(path), error);
  if (error) {
    return std::nullopt;
  }
  return (folder / std::filesystem::path(path).filename()).string();
}

// Refuses a destination the copy must not take the place of: a folder or anything else
// that is not a regular file (a symbolic link's target would stay as it was), the database
// itself under any name, or one of its journals.
Expected<void> checkDestination(const std::string& source, const std::string& destination) {
  const std::string anotherName = "; kopia potrzebuje innej nazwy";
  struct stat target;
  if (::lstat(destination.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) {
      return Failure{destination + ": to folder; podaj nazwę pliku kopii"};
    }
    if (!S_ISREG(target.st_mode)) {
      return Failure{destination + ": to nie jest zwykły plik, kopia go nie zastąpi"};
    }
    struct stat database;
    if (::stat(source.c_str(), &database) == 0 && database.st_dev == target.st_dev &&
        database.st_ino == target.st_ino) {
      return Failure{destination + " to sama baza " + source + anotherName};
    }
  } else if (errno != ENOENT) {
    return Failure{fileErrorText("lstat", destination, errno)};
  }
  const auto place = resolved(destination);
  for (const std::string& file : storeFiles(source)) {
    if (place && place == resolved(file)) {
      return Failure{destination + " to plik bazy " + source + anotherName};
    }
  }
  // SQLite opening the copy would take a journal left beside its name for the copy's own:
  // an old log's pages read over the copied ones, an old rollback journal played back.
  const std::vector<std::string> files = storeFiles(destination);
  for (auto journal = files.begin() + 1; journal != files.end(); ++journal) {
    struct stat left;
    if (::lstat(journal->c_str(), &left) == 0) {
      return Failure{*journal + ": dziennik innej bazy obok kopii; czytana z nim kopia " +
                     "różniłaby się od sprawdzonej, usuń go albo podaj inną nazwę kopii"};
    }
    if (errno != ENOENT) {
      return Failure{fileErrorText("lstat", *journal, errno)};
    }
  }
  return {};
}

// The copy under its temporary name beside the destination. Removed when it goes, with any
// journal SQLite left beside it, unless it was put in place.
class TemporaryCopy {
 public:
  // A new empty file under a name no other file has, readable by its owner only.
  static Expected<TemporaryCopy> createBeside(const std::string& destination) {
    std::string path = destination + ".tmp-XXXXXX";
    Fd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd.valid()) {
      return Failure{"nie można utworzyć pliku kopii obok " + destination + ": " +
                     describeErrno(errno)};
    }
    TemporaryCopy copy(std::move(path), std::move(fd));
    // mkostemp asks for 0600, which a umask can only narrow, down to a file SQLite can't
    // write to.
    if (::fchmod(copy.fd_.get(), 0600) != 0) {
      return Failure{fileErrorText("chmod", copy.path_, errno)};
    }
    return copy;
  }

  TemporaryCopy(TemporaryCopy&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  TemporaryCopy& operator=(TemporaryCopy&&) = delete;
  ~TemporaryCopy() {
    if (!path_.empty()) {
      for (const std::string& file : storeFiles(path_)) {
        ::unlink(file.c_str());
      }
    }
  }

  const std::string& path() const {
    return path_;
  }

  // Makes the copy durable under `destination`'s name: its data on the disk before the
  // name points at it, then the name itself.
  Expected<void> putInPlace(const std::string& destination) {
    // SQLite synced its own writes already; this covers them whatever descriptor made them.
    if (::fsync(fd_.get()) != 0) {
      return Failure{fileErrorText("fsync", path_, errno)};
    }
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
      return Failure{fileErrorText("rename", path_ + " → " + destination, errno)};
    }
    path_.clear();
    const std::string folder = folderOf(destination);
    const Fd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid() || ::fsync(directory.get()) != 0) {
      return Failure{"kopia jest już w " + destination + ", ale jej nazwa może nie przetrwać " +
                     "awarii: " + fileErrorText("fsync", folder, errno)};
    }
    return {};
  }

 private:
  TemporaryCopy(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;  // empty once in place
  Fd fd_;
};

// Copies `source` to `destination`; returns what the copy holds.
Expected<RegistrationCounts> backUp(const std::string& source, const std::string& destination) {
  if (auto filled = checkNotEmpty(source); !filled.ok()) {
    return filled.failure();
  }
  auto store = Store::open(source, StoreUse::reading);
  if (!store.ok()) {
    return store.failure();
  }
  if (auto usable = checkDestination(source, destination); !usable.ok()) {
    return usable.failure();
  }
  auto copy = TemporaryCopy::createBeside(destination);
  if (!copy.ok()) {
    return copy.failure();
  }
  if (auto made = store.value()->backupTo(copy.value().path()); !made.ok()) {
    return made.failure();
  }
  auto counts = Store::checkCopy(copy.value().path());
  if (!counts.ok()) {
    return counts;
  }
  if (auto placed = copy.value().putInPlace(destination); !placed.ok()) {
    return placed.failure();
  }
  // Read again under its own name, as it will be read: a journal that appeared beside it
  // meanwhile shows here.
  auto reread = Store::checkCopy(destination);
  if (!reread.ok()) {
    return reread;
  }
  if (reread.value().https != counts.value().https || reread.value().sms != counts.value().sms) {
    return Failure{"kopia w " + destination + " czyta się inaczej niż sprawdzona"};
  }
  return counts;
}

}  // namespace

int runBackup(const BackupSettings& settings) {
  const auto counts = backUp(settings.database, settings.destination);
  if (!counts.ok()) {
    writeErr(terminalSafeText("checksum-registry: " + counts.error(), LineFeeds::escaped) + "\n");
    return 1;
  }
  writeOut(terminalSafeText("Zapisano kopię bazy " + shownDatabase(settings.database) + " w " +
                                settings.destination +
                                ": zgłoszeń HTTPS: " + std::to_string(counts.value().https) +
                                ", SMS: " + std::to_string(counts.value().sms),
                            LineFeeds::escaped) +
           "\n");
  return 0;
}

}  // namespace checksum_submit
