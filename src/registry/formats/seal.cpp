/*
 * Writes and reads the registry's seal: a list of registrations, its SHA-256 and a signature over
 * the key and that digest. sealList puts the records in a fixed order. sealText hashes the list,
 * signs sealMessage and writes the head before the list. parseSeal only splits a file into key,
 * digest, signature and list. sealProblem then checks them against a key the caller gives. The
 * signature covers the digest, not the list, so the list is tied to it only by sealProblem's hash
 * check.
 */
#include "registry/formats/seal.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "common/sha256.h"
#include "registry/formats/base64.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/receipt.h"

namespace checksum_submit {

namespace {

constexpr std::string_view firstLine = "checksum-registry seal v1";
constexpr std::string_view keyLabel = "klucz: ";
constexpr std::string_view digestLabel = "sha256: ";
constexpr std::string_view signatureLabel = "podpis: ";

std::string_view bytesOf(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

// The next line of `rest` without its line feed, taken off `rest`; nothing when no line
// feed ends it.
std::optional<std::string_view> takeLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  if (end == rest.npos) {
    return std::nullopt;
  }
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// The value of `line` after `label`, or nothing when the line has another label.
std::optional<std::string_view> valueOf(std::optional<std::string_view> line,
                                        std::string_view label) {
  if (!line || line->substr(0, label.size()) != label) {
    return std::nullopt;
  }
  return line->substr(label.size());
}

Failure notASeal(const std::string& why) {
  return Failure{"to nie jest pieczęć rejestru (" + why + ")"};
}

}  // namespace

std::string sealList(std::vector<SealRecord> records) {
  // Sorting makes the same records give the same list, and so the same digest, whatever order they
  // came in; equal records stay as duplicates.
  std::sort(records.begin(), records.end(), [](const SealRecord& a, const SealRecord& b) {
    return std::tie(a.receivedAt, a.channel, a.checksum) <
           std::tie(b.receivedAt, b.channel, b.checksum);
  });
  std::string list;
  for (const SealRecord& record : records) {
    list += formatIsoTime(record.receivedAt) + " " + record.channel + " " + record.checksum + "\n";
  }
  return list;
}

std::string sealMessage(const PublicKey& key, std::string_view digest) {
  return std::string(firstLine) + "\n" + publicKeyText(key) + "\n" + std::string(digest) + "\n";
}

std::string sealText(const SigningKey& key, std::string_view list) {
  const std::string digest = sha256Hex(list);
  const Signature signature = key.sign(sealMessage(key.publicKey(), digest));
  return std::string(firstLine) + "\n" + std::string(keyLabel) + publicKeyText(key.publicKey()) +
         "\n" + std::string(digestLabel) + digest + "\n" + std::string(signatureLabel) +
         encodeBase64(bytesOf(signature), Base64Alphabet::standard) + "\n\n" + std::string(list);
}

Expected<Seal> parseSeal(std::string_view text) {
  std::string_view rest = text;
  // A first line with no line feed after it gives nullopt, which never equals firstLine.
  if (takeLine(rest) != firstLine) {
    return notASeal("pierwszy wiersz inny niż \"" + std::string(firstLine) + "\"");
  }
  const auto keyText = valueOf(takeLine(rest), keyLabel);
  const auto digest = valueOf(takeLine(rest), digestLabel);
  const auto signatureText = valueOf(takeLine(rest), signatureLabel);
  // The empty line must end with its own line feed; all that follows it, even nothing, becomes the
  // list.
  const auto blank = takeLine(rest);
  if (!keyText || !digest || !signatureText || blank != "") {
    return notASeal("brak wierszy \"klucz:\", \"sha256:\", \"podpis:\" i pustego po nich");
  }
  Seal seal;
  const auto key = parsePublicKey(*keyText);
  const auto signature = decodeBase64(*signatureText, Base64Alphabet::standard);
  // The signature must decode to exactly its fixed size, and parsePublicKey holds the key to its
  // own size.
  if (!key || !signature || signature->size() != seal.signature.size()) {
    return notASeal("klucz albo podpis nie w base64");
  }
  seal.key = *key;
  std::copy(signature->begin(), signature->end(), seal.signature.begin());
  seal.digest = std::string(*digest);
  seal.list = std::string(rest);
  return seal;
}

std::string sealProblem(const Seal& seal, const PublicKey& key) {
  // The key is checked first, so a wrong key is reported with the fingerprints of both keys rather
  // than as a bad signature.
  if (seal.key != key) {
    return "podpisana innym kluczem (" + publicKeyFingerprint(seal.key) + ") niż klucz " +
           publicKeyFingerprint(key);
  }
  // The digests are compared as text, byte for byte.
  if (sha256Hex(seal.list) != seal.digest) {
    return "lista zgłoszeń nie ma skrótu sha256 z pieczęci (zmieniona po podpisaniu)";
  }
  // The message is rebuilt from the digest the seal states, which the previous step has already
  // tied to the list.
  if (!verifySignature(key, sealMessage(key, seal.digest), seal.signature)) {
    return "podpis nie jest podpisem klucza " + publicKeyFingerprint(key);
  }
  return "";
}

std::size_t sealLineCount(std::string_view list) {
  // Counts line feeds, so a last line without one is not counted.
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

}  // namespace checksum_submit
