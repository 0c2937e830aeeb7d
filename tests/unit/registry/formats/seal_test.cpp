/*
 * Tests seals. sealList sorts registrations into "time channel checksum" lines. sealText signs
 * such a list and writes a header of a format line, the key, the list's sha256 and the signature,
 * then a blank line, then the list itself. parseSeal judges only this layout; sealProblem then
 * checks the list against the digest, the key against the given key, and the signature, returning
 * an empty string when all hold. sealLineCount counts the lines of the list.
 */
#include "registry/formats/seal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "registry/formats/receipt.h"
#include "support/signing_key_folder.h"

namespace checksum_submit {
namespace {

// The two checksums differ in their first byte, so sumA sorts before sumB.
const std::string sumA = "0a" + std::string(62, '1');
const std::string sumB = "0b" + std::string(62, '2');

class SealTest : public SigningKeyFolderTest {};

TEST(SealList, IsOrderedByTimeThenChannelThenChecksumAndKeepsDuplicates) {
  // Lines are ordered by time, then by channel name ("https" before "sms"), then by checksum, and
  // duplicates are kept.
  const std::string list = sealList({{1774695302, "sms", sumA},
                                     {1774695302, "https", sumB},
                                     {1774695301, "sms", sumB},
                                     {1774695302, "https", sumA},
                                     {1774695302, "https", sumA}});
  EXPECT_EQ(list, "2026-03-28T10:55:01Z sms " + sumB + "\n" +        //
                      "2026-03-28T10:55:02Z https " + sumA + "\n" +  //
                      "2026-03-28T10:55:02Z https " + sumA + "\n" +  //
                      "2026-03-28T10:55:02Z https " + sumB + "\n" +  //
                      "2026-03-28T10:55:02Z sms " + sumA + "\n");
  // An empty list gives an empty string with no trailing newline.
  EXPECT_EQ(sealList({}), "");
}

TEST_F(SealTest, HoldsForItsListAndKeyOnly) {
  const SigningKey key = newKey("contest.key");
  const SigningKey otherKey = newKey("other.key");
  const std::string first = "2026-03-28T10:55:01Z sms " + sumB + "\n";
  const std::string second = "2026-03-28T10:55:02Z https " + sumA + "\n";
  const std::string text = sealText(key, first + second);
  ASSERT_EQ(text.rfind("checksum-registry seal v1\nklucz: " + publicKeyText(key.publicKey()) +
                           "\nsha256: " + sha256Hex(first + second) + "\npodpis: ",
                       0),
            0U)
      << text;
  // The list follows the header's last line and one empty line.
  ASSERT_EQ(text.substr(text.size() - (first + second).size() - 2), "\n\n" + first + second);
  // head is everything in the seal before the list, so the cases can attach altered lists to an
  // unchanged header.
  const std::string head = text.substr(0, text.size() - (first + second).size());

  // The other key's seal of the same list, with this key's line put in.
  const std::string otherText = sealText(otherKey, first + second);
  // Keeps this seal's key line but uses the signature the other key made over the same list.
  const std::string forged =
      head.substr(0, head.find("podpis: ")) + otherText.substr(otherText.find("podpis: "));

  const struct {
    const char* what;
    std::string text;
    PublicKey key;
    const char* problem;  // the start of it; empty: valid
  } cases[] = {
      {"as written", text, key.publicKey(), ""},
      {"a line altered", head + first + "2026-03-28T10:55:02Z https " + sumB + "\n",
       key.publicKey(), "lista zgłoszeń nie ma skrótu"},
      {"a line removed", head + first, key.publicKey(), "lista zgłoszeń nie ma skrótu"},
      {"reordered", head + second + first, key.publicKey(), "lista zgłoszeń nie ma skrótu"},
      {"another contest's key", text, otherKey.publicKey(), "podpisana innym kluczem"},
      {"another key's signature", forged, key.publicKey(), "podpis nie jest podpisem klucza"},
  };
  for (const auto& c : cases) {
    const auto seal = parseSeal(c.text);
    ASSERT_TRUE(seal.ok()) << c.what << ": " << seal.error();
    const std::string problem = sealProblem(seal.value(), c.key);
    // Each problem starts with a message that tells apart an edited list, a different key and a
    // signature that does not match its key.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0U) << c.what << ": " << problem;
    // An empty problem means the seal is valid.
    EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << c.what;
  }
  EXPECT_EQ(sealLineCount(parseSeal(text).value().list), 2U);
}

// parseSeal judges only the layout, so a digest and signature that fit no list still parse. A
// different format line, a missing blank line, an unpadded signature, a malformed key or swapped
// header lines are each refused.
TEST(ParseSeal, RefusesWhatIsNoSeal) {
  const std::string key = "2u8oiP90vfP0hldXS94CViqtR8/eR+I/LsPPRVAalTE=";
  const std::string signature(86, 'A');
  const std::string digest(64, '0');
  const std::string texts[] = {
      "",
      "checksum-registry seal v2\nklucz: " + key + "\nsha256: " + digest +
          "\npodpis: " + signature + "==\n\n",
      "checksum-registry seal v1\nklucz: " + key + "\nsha256: " + digest +
          "\npodpis: " + signature + "==\n",
      "checksum-registry seal v1\nklucz: " + key + "\nsha256: " + digest +
          "\npodpis: " + signature + "\n\n",
      "checksum-registry seal v1\nklucz: x\nsha256: " + digest + "\npodpis: " + signature +
          "==\n\n",
      "checksum-registry seal v1\nsha256: " + digest + "\nklucz: " + key +
          "\npodpis: " + signature + "==\n\n",
  };
  for (const std::string& text : texts) {
    const auto seal = parseSeal(text);
    ASSERT_FALSE(seal.ok()) << text;
    EXPECT_EQ(seal.error().rfind("to nie jest pieczęć rejestru (", 0), 0U) << seal.error();
  }
  EXPECT_TRUE(parseSeal("checksum-registry seal v1\nklucz: " + key + "\nsha256: " + digest +
                        "\npodpis: " + signature + "==\n\n")
                  .ok());
}

}  // namespace
}  // namespace checksum_submit
