/*
 * Tests receipts and signing keys. receiptLine signs a checksum together with its receipt time and
 * writes "Pokwitowanie: " followed by fixed-length text. parseReceipt and receiptText split that
 * text into its time and signature and join them back. checkReceipt returns the time only when the
 * checksum, time and key all match. The SigningKeyFolderTest fixture provides newKey and pathOf.
 * The key-file tests cover creating a key, refusing to overwrite it, and reading a key only when
 * group and others have no permission bits.
 */
#include "registry/formats/receipt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cctype>
#include <fstream>
#include <string>

#include "support/signing_key_folder.h"

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
const std::string otherSum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e197";
constexpr std::int64_t receivedAt = 1774695302;  // 2026-03-28T10:55:02Z

class ReceiptTest : public SigningKeyFolderTest {};

// Casting to unsigned char keeps std::toupper defined for bytes above 127.
std::string toUpperAscii(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// The receipt after "Pokwitowanie: ".
std::string textOf(const std::string& line) {
  // Assumes the line starts with the prefix; callers assert that first.
  return line.substr(std::string("Pokwitowanie: ").size());
}

// `text` with the character at `at` replaced by another of the alphabet.
std::string altered(std::string text, std::size_t at) {
  // Writes 'A', or 'B' when the character is already 'A', so the character always changes and
  // stays within the receipt alphabet.
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

TEST_F(ReceiptTest, HoldsForItsChecksumTimeAndKeyOnly) {
  const SigningKey key = newKey("contest.key");
  const SigningKey otherKey = newKey("other.key");
  const std::string line = receiptLine(key, sum, receivedAt);
  ASSERT_EQ(line.rfind("Pokwitowanie: ", 0), 0U) << line;
  const std::string text = textOf(line);
  // Receipts have a fixed length, so the shortened and lengthened cases below can be caught by
  // length alone.
  ASSERT_EQ(text.size(), receiptTextLength);
  // The same signature with another second in front: the time is bound by the signature.
  const Receipt parsed = *parseReceipt(text);
  // Keeps the signature and re-encodes it with the next second; this must fail, because the
  // signature covers the time.
  const std::string otherSecond = receiptText({receivedAt + 1, parsed.signature});

  const struct {
    const char* what;
    PublicKey key;
    std::string checksum;
    std::string text;
    // On success checkReceipt yields the signed time; otherwise it yields nullopt.
    std::optional<std::int64_t> valid;
  } cases[] = {
      {"as given", key.publicKey(), sum, text, receivedAt},
      {"checksum in capitals", key.publicKey(), toUpperAscii(sum), text, receivedAt},
      {"another checksum", key.publicKey(), otherSum, text, std::nullopt},
      {"another second", key.publicKey(), sum, otherSecond, std::nullopt},
      {"another contest's key", otherKey.publicKey(), sum, text, std::nullopt},
      {"another key's receipt", key.publicKey(), sum,
       textOf(receiptLine(otherKey, sum, receivedAt)), std::nullopt},
      {"truncated", key.publicKey(), sum, text.substr(0, text.size() - 1), std::nullopt},
      {"truncated by four", key.publicKey(), sum, text.substr(0, text.size() - 4), std::nullopt},
      {"a character more", key.publicKey(), sum, text + "A", std::nullopt},
      {"time altered", key.publicKey(), sum, altered(text, 3), std::nullopt},
      {"signature altered", key.publicKey(), sum, altered(text, 50), std::nullopt},
      {"last character altered", key.publicKey(), sum, altered(text, text.size() - 1),
       std::nullopt},
      {"standard alphabet", key.publicKey(), sum, std::string(receiptTextLength, '+'),
       std::nullopt},
      {"empty", key.publicKey(), sum, "", std::nullopt},
      {"not a checksum", key.publicKey(), sum.substr(1), text, std::nullopt},
  };
  for (const auto& c : cases) {
    // Capital letters in the checksum are still accepted, but a 63-character checksum is refused.
    // A text made of '+' is refused because the receipt alphabet uses '-' and '_', as the next
    // test's lines show.
    EXPECT_EQ(checkReceipt(c.key, c.checksum, c.text), c.valid) << c.what;
  }
}

// receiptTextOf drops leading spaces and the optional prefix, then removes every space, CR and LF
// inside the text.
TEST(ReceiptText, IsTakenFromALineAsPeopleCopyIt) {
  const struct {
    const char* line;
    const char* text;
  } cases[] = {
      {"abc-_9", "abc-_9"},
      {"Pokwitowanie: abc-_9", "abc-_9"},
      {"  Pokwitowanie:abc\r\n-_9 \n", "abc-_9"},
      {"abc -_ 9", "abc-_9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receiptTextOf(c.line), c.text) << c.line;
  }
}

// RFC 8032's first test vector: the key file's secret gives its public key and signature,
// so the receipts are Ed25519 as OpenSSL and every other implementation check it.
TEST_F(ReceiptTest, SignsAsRfc8032Says) {
  // The file is given mode 0600 because SigningKey::read refuses keys that group or others can
  // access.
  const std::string path = pathOf("rfc8032.key");
  std::ofstream(path) << "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\n";
  ::chmod(path.c_str(), 0600);
  const auto key = SigningKey::read(path);
  ASSERT_TRUE(key.ok()) << key.error();
  // The public key is written as padded base64; without the trailing '=' it is refused, as shown
  // below.
  EXPECT_EQ(publicKeyText(key.value().publicKey()), "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  const Signature signature = key.value().sign("");
  const std::string expected =
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
      "b46bd25bf5f0595bbe24655141438e7a100b";
  std::string hex;
  // Writes each byte as hex, high nibble first.
  for (const unsigned char byte : signature) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  EXPECT_EQ(hex, expected);
  EXPECT_TRUE(verifySignature(key.value().publicKey(), "", signature));
  EXPECT_EQ(parsePublicKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="),
            key.value().publicKey());
  EXPECT_EQ(parsePublicKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo"), std::nullopt);
}

// createSigningKey creates the file with mode 0600 and fails when the path already exists.
TEST_F(ReceiptTest, KeyFilesAreTheOwnersAlone) {
  const std::string path = pathOf("contest.key");
  ASSERT_TRUE(createSigningKey(path).ok());
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  // Never overwritten: its public half may already be published.
  const auto again = createSigningKey(path);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("plik już istnieje"), std::string::npos) << again.error();

  const struct {
    mode_t mode;
    bool readable;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}};
  for (const auto& c : cases) {
    ::chmod(path.c_str(), c.mode);
    const auto key = SigningKey::read(path);
    EXPECT_EQ(key.ok(), c.readable) << std::oct << c.mode;
  }
  ::chmod(path.c_str(), 0600);
  // Eight hex digits are too few for a secret, so reading fails with the "to nie jest klucz
  // podpisu" message.
  std::ofstream(path) << "9d61b19d\n";
  const auto shortKey = SigningKey::read(path);
  ASSERT_FALSE(shortKey.ok());
  EXPECT_NE(shortKey.error().find("to nie jest klucz podpisu"), std::string::npos);
}

}  // namespace
}  // namespace checksum_submit
