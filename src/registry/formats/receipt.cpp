/*
 * Signs, writes, reads and checks receipts for registered checksums, and writes and reads public
 * keys. receiptLine signs receiptMessage and packs the time and signature through receiptText.
 * checkReceipt reverses this: it runs parseReceipt, then verifies the signature over the message
 * rebuilt from the checksum and key the caller gives. The key is not in a receipt's text, so a
 * verifier must supply it; receiptMessage binds it into what is signed.
 */
#include "registry/formats/receipt.h"

#include <algorithm>

#include "common/sha256.h"
#include "registry/formats/base64.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::size_t timeBytes = 5;
// 2^40 = 1099511627776 is the first second that 5 bytes cannot hold.
constexpr std::int64_t receiptTimeLimit = std::int64_t{1} << (8 * timeBytes);

std::string_view bytesOf(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

bool isChecksum(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), isAsciiHexDigit);
}

}  // namespace

std::string receiptMessage(const PublicKey& key, std::string_view checksum,
                           std::int64_t receivedAt) {
  // The checksum is lowercased, so a receipt verifies the same whichever case of hexadecimal the
  // caller passes.
  return "checksum-registry receipt v1\n" + publicKeyText(key) + "\n" + toLowerAscii(checksum) +
         "\n" + std::to_string(receivedAt) + "\n";
}

std::string receiptText(const Receipt& receipt) {
  std::string bytes;
  // Writes the 5 low bytes of the time, most significant first: 1711620902 (0x66054326) becomes 00
  // 66 05 43 26.
  for (std::size_t i = timeBytes; i-- > 0;) {
    bytes += static_cast<char>((receipt.receivedAt >> (8 * i)) & 0xff);
  }
  bytes += bytesOf(receipt.signature);
  return encodeBase64(bytes, Base64Alphabet::url);
}

std::string receiptTextOf(std::string_view line) {
  line = trimBlanks(line);
  constexpr std::string_view label = "Pokwitowanie:";
  if (line.substr(0, label.size()) == label) {
    line.remove_prefix(label.size());
  }
  std::string text;
  for (const char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      text += c;
    }
  }
  return text;
}

std::optional<Receipt> parseReceipt(std::string_view text) {
  const auto bytes = decodeBase64(text, Base64Alphabet::url);
  Receipt receipt;
  // Only a text decoding to exactly 5 bytes plus the signature's size is a receipt; a shorter or
  // longer one fails.
  if (!bytes || bytes->size() != timeBytes + receipt.signature.size()) {
    return std::nullopt;
  }
  // Rebuilds the time big-endian; with 5 bytes it stays below 2^40, so it cannot overflow.
  for (std::size_t i = 0; i < timeBytes; ++i) {
    receipt.receivedAt = receipt.receivedAt << 8 | static_cast<unsigned char>((*bytes)[i]);
  }
  std::copy(bytes->begin() + timeBytes, bytes->end(), receipt.signature.begin());
  return receipt;
}

std::string receiptLine(const SigningKey& key, std::string_view checksum, std::int64_t receivedAt) {
  // A time outside what the receipt can carry (never a server's clock) gets no receipt
  // rather than one for another second.
  if (receivedAt < 0 || receivedAt >= receiptTimeLimit) {
    return "";
  }
  const Signature signature = key.sign(receiptMessage(key.publicKey(), checksum, receivedAt));
  return "Pokwitowanie: " + receiptText({receivedAt, signature});
}

std::optional<std::int64_t> checkReceipt(const PublicKey& key, std::string_view checksum,
                                         std::string_view text) {
  // A checksum that is not 64 hexadecimal digits fails here, before any signature is verified.
  const auto receipt = parseReceipt(text);
  if (!receipt || !isChecksum(checksum) ||
      !verifySignature(key, receiptMessage(key, checksum, receipt->receivedAt),
                       receipt->signature)) {
    return std::nullopt;
  }
  return receipt->receivedAt;
}

std::string publicKeyText(const PublicKey& key) {
  return encodeBase64(bytesOf(key), Base64Alphabet::standard);
}

std::optional<PublicKey> parsePublicKey(std::string_view text) {
  const auto bytes = decodeBase64(text, Base64Alphabet::standard);
  PublicKey key;
  if (!bytes || bytes->size() != key.size()) {
    return std::nullopt;
  }
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string publicKeyFingerprint(const PublicKey& key) {
  const Sha256Digest digest = sha256(bytesOf(key));
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    // A hyphen before bytes 2, 4 and 6 splits the 8 bytes into four groups of two.
    if (i > 0 && i % 2 == 0) {
      out += '-';
    }
    appendHexByte(out, digest[i]);
  }
  return out;
}

}  // namespace checksum_submit
