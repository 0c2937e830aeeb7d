#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/store/signing_key.h"
#include "util/expected.h"

namespace checksum_submit {

// One registration as the public record lists it: nothing that names the contestant.
struct SealRecord {
  std::int64_t receivedAt = 0;  // Unix time
  std::string channel;          // "https" or "sms"
  std::string checksum;         // 64 lowercase hexadecimal digits
};

// The public record's list: one line per registration, "TIME CHANNEL CHECKSUM\n", the time
// in ISO 8601 UTC ("2026-03-28T10:55:02Z"); ordered by time, then channel, then checksum
// (byte order), duplicates kept.
std::string sealList(std::vector<SealRecord> records);

// What a seal signs, to the byte: "checksum-registry seal v1\n" PUBLIC-KEY "\n" DIGEST "\n",
// the public key in standard base64 and the list's SHA-256 in lowercase hexadecimal.
std::string sealMessage(const PublicKey& key, std::string_view digest);

// The seal's file: the lines "checksum-registry seal v1", "klucz: " and the public key,
// "sha256: " and the list's digest, "podpis: " and the signature in standard base64, an
// empty line, then the list: it begins on line 6.
std::string sealText(const SigningKey& key, std::string_view list);

// A seal's file as read back.
struct Seal {
  PublicKey key{};
  std::string digest;  // as written: 64 lowercase hexadecimal digits
  Signature signature{};
  std::string list;
};

// The seal in `text`, or "to nie jest pieczęć rejestru (...)" naming what is wrong with
// its head. The list is not judged here.
Expected<Seal> parseSeal(std::string_view text);

// Why `seal` is not `key`'s seal of its list (another key, a list that does not give its
// digest, a signature that is not the key's), in Polish; empty when it is.
std::string sealProblem(const Seal& seal, const PublicKey& key);

// The number of lines in a seal's list.
std::size_t sealLineCount(std::string_view list);

}  // namespace checksum_submit
