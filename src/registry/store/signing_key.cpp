/*
 * Reads, creates and uses an Ed25519 signing key through Nettle. The key file holds the secret as
 * one line of hexadecimal digits, and the public key is derived from it whenever the file is read
 * or created. `read` accepts only a regular file closed to group and others before parsing it.
 * `createSigningKey` draws the secret from getentropy and writes it to a new owner-only file.
 * `sign` and `verifySignature` wrap the library calls over the message bytes.
 */
#include "registry/store/signing_key.h"

#include <fcntl.h>
#include <nettle/eddsa.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/file_source.h"
#include "util/fd.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

static_assert(ED25519_KEY_SIZE == 32 && ED25519_SIGNATURE_SIZE == 64);

// A key file is a line of hexadecimal digits: small, and anything bigger is not one.
constexpr std::size_t maxKeyFileSize = 256;

const uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

std::string notAKey(const std::string& path) {
  return path +
         ": to nie jest klucz podpisu (jeden wiersz 64 cyfr szesnastkowych, "
         "zapisany przez checksum-registry keygen)";
}

}  // namespace

Expected<SigningKey> SigningKey::read(const std::string& path) {
  // O_NONBLOCK lets a FIFO given as the path open without hanging, so the S_ISREG check below can
  // reject it.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    return Failure{fileErrorText("open", path, errno)};
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) {
    return Failure{fileErrorText("stat", path, errno)};
  }
  if (!S_ISREG(status.st_mode)) {
    return Failure{path + ": to nie jest zwykły plik"};
  }
  // Any group or other permission bit refuses the key: mode 640 fails, while 600 or 400 pass.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Failure{path +
                   ": klucz podpisu mogą czytać lub zmieniać inni niż właściciel; "
                   "chmod 600, a jeśli mógł wyciec, nowy klucz (keygen)"};
  }
  char buffer[maxKeyFileSize];
  std::size_t size = 0;
  // Reads until end of file or a full buffer. A file that fills all 256 bytes can't match the
  // expected length, so it fails the length check below.
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer + size, sizeof buffer - size);
    if (got < 0) {
      return Failure{fileErrorText("read", path, errno)};
    }
    if (got == 0 || (size += static_cast<std::size_t>(got)) == sizeof buffer) {
      break;
    }
  }
  std::string_view text(buffer, size);
  // Only one trailing newline is dropped, so "\r\n" or an extra blank line leaves the text too
  // long, and it is refused.
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  SigningKey key;
  // Exactly two hexadecimal digits per secret byte, with nothing else on the line.
  if (text.size() != 2 * key.secret_.size()) {
    return Failure{notAKey(path)};
  }
  for (std::size_t i = 0; i < key.secret_.size(); ++i) {
    const auto high = hexDigitValue(text[2 * i]);
    const auto low = hexDigitValue(text[2 * i + 1]);
    if (!high || !low) {
      return Failure{notAKey(path)};
    }
    // For example, "a3" gives 10 shifted left by four, which is 160, plus 3: the byte 0xa3.
    key.secret_[i] = static_cast<unsigned char>(*high << 4 | *low);
  }
  // Derived once here, so that `sign` can pass the public half on every call without computing it
  // again.
  ed25519_sha512_public_key(key.publicKey_.data(), key.secret_.data());
  return key;
}

Signature SigningKey::sign(std::string_view message) const {
  Signature signature;
  ed25519_sha512_sign(publicKey_.data(), secret_.data(), message.size(), bytesOf(message),
                      signature.data());
  return signature;
}

Expected<PublicKey> createSigningKey(const std::string& path) {
  std::array<unsigned char, 32> secret;
  if (::getentropy(secret.data(), secret.size()) != 0) {
    return Failure{"getentropy: " + describeErrno(errno)};
  }
  std::string text;
  for (const unsigned char byte : secret) {
    appendHexByte(text, byte);
  }
  text += '\n';
  // O_EXCL: a key already there may be the one whose public half is published.
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     S_IRUSR | S_IWUSR));
  if (!fd.valid()) {
    return Failure{errno == EEXIST ? path + ": plik już istnieje; klucza nie nadpisuję"
                                   : fileErrorText("open", path, errno)};
  }
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd.get()) != 0) {
    // The partial file is removed so that a later keygen isn't refused by O_EXCL.
    const int error = errno != 0 ? errno : EIO;  // a short write sets none
    ::unlink(path.c_str());
    return Failure{fileErrorText("write", path, error)};
  }
  PublicKey publicKey;
  ed25519_sha512_public_key(publicKey.data(), secret.data());
  return publicKey;
}

bool verifySignature(const PublicKey& key, std::string_view message, const Signature& signature) {
  // Nettle returns 1 only for a signature that matches the key and message.
  return ed25519_sha512_verify(key.data(), message.size(), bytesOf(message), signature.data()) == 1;
}

}  // namespace checksum_submit
