/*
 * Seals the database: the signing key is read, the store opened for reading and its registrations
 * listed, the signed text written to a new file, and only then a mark of it recorded in the store
 * for the status page. A failure at any step before the file is written leaves no file; a failure
 * to record the mark still returns 1 although the file exists.
 */
#include "registry/commands/seal_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/seal_files.h"
#include "registry/formats/receipt.h"
#include "registry/formats/seal.h"
#include "registry/store/signing_key.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/fd.h"

namespace checksum_submit {

namespace {

// Writes `text` to the new file `path`, readable by all: it is made to be published. A seal
// already there may be the published one, so it is never overwritten.
Expected<void> writeNewFile(const std::string& path, const std::string& text) {
  // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    return Failure{errno == EEXIST ? path + ": plik już istnieje; pieczęci nie nadpisuję"
                                   : fileErrorText("open", path, errno)};
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(fd.get(), text.data() + written, text.size() - written);
    if (got <= 0) {
      // A write that returns 0 sets no errno, so it is reported as EIO; the partial file is
      // removed so that no truncated seal remains.
      const int error = got < 0 ? errno : EIO;
      ::unlink(path.c_str());
      return Failure{fileErrorText("write", path, error)};
    }
    written += static_cast<std::size_t>(got);
  }
  // The data must reach the disk before the seal is reported written; a failed fsync removes the
  // file too.
  if (::fsync(fd.get()) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return Failure{fileErrorText("fsync", path, error)};
  }
  return {};
}

}  // namespace

int runSeal(const SealSettings& settings) {
  const auto key = SigningKey::read(settings.keyFile);
  if (!key.ok()) {
    return commandFailed(key.error());
  }
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  const auto list = currentSealList(*store.value());
  if (!list.ok()) {
    return commandFailed(list.error());
  }
  const std::string text = sealText(key.value(), list.value());
  if (auto written = writeNewFile(settings.output, text); !written.ok()) {
    return commandFailed(written.error());
  }
  // The mark's digest is over the list alone, not over the signed text written to the file.
  const SealMark mark{unixNow(), static_cast<std::int64_t>(sealLineCount(list.value())),
                      sha256Hex(list.value())};
  writeOut("Zapisano pieczęć w " + settings.output + ": zgłoszeń " +
           std::to_string(mark.registrations) + ", sha256 " + mark.sha256 + ", klucz " +
           publicKeyFingerprint(key.value().publicKey()) + "\n");
  // The file is what counts; the status page only shows that it was made.
  if (auto recorded = store.value()->recordSeal(mark); !recorded.ok()) {
    return commandFailed("pieczęć zapisana, ale nie odnotowana w bazie dla strony stanu: " +
                         recorded.error());
  }
  return 0;
}

}  // namespace checksum_submit
