#include "submission/qr_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/protocol.h"
#include "settings.h"
#include "submission/qr_encoder.h"

namespace checksum_submit {
namespace {

// A matrix from rows of '#' (dark) and '.' (light).
QRMatrix matrixFromRows(const std::vector<std::string>& rows) {
  QRMatrix matrix;
  matrix.size = static_cast<int>(rows.size());
  for (const std::string& row : rows) {
    for (char module : row) {
      matrix.dark.push_back(module == '#');
    }
  }
  return matrix;
}

bool isDark(const QRMatrix& matrix, int row, int column) {
  return matrix.dark[static_cast<std::size_t>(row * matrix.size + column)];
}

// The 15-bit format word that a symbol carries for 5 bits of data (level and mask): the data,
// its BCH(15,5) remainder, then the fixed XOR mask.
int formatWord(int data) {
  int remainder = data;
  for (int i = 0; i < 10; ++i) {
    remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  }
  return ((data << 10) | remainder) ^ 0x5412;
}

// The error-correction level bits of a symbol with a quiet zone of qrQuietZone modules (1 is
// L, 0 M, 3 Q, 2 H), read from both copies of the format word; nothing when the copies
// disagree or hold no valid word.
std::optional<int> errorCorrectionBits(const QRMatrix& matrix) {
  const int q = qrQuietZone;
  const int width = matrix.size - 2 * q;
  const auto bit = [&](int row, int column) { return isDark(matrix, row + q, column + q) ? 1 : 0; };
  int first = 0;
  int second = 0;
  for (int i = 0; i < 15; ++i) {
    // First copy around the upper left finder pattern, skipping the timing patterns.
    const int firstBit = i < 6    ? bit(i, 8)
                         : i < 8  ? bit(i + 1, 8)
                         : i == 8 ? bit(8, 7)
                                  : bit(8, 14 - i);
    // Second copy split between the upper right and lower left finder patterns.
    const int secondBit = i < 8 ? bit(8, width - 1 - i) : bit(width - 15 + i, 8);
    first |= firstBit << i;
    second |= secondBit << i;
  }
  for (int data = 0; data < 32; ++data) {
    if (formatWord(data) == first && first == second) {
      return data >> 3;
    }
  }
  return std::nullopt;
}

TEST(RenderQRText, DrawsLightModulesInPairsOfRowsAndTheOddRowAlone) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::string text;
  } cases[] = {
      {"five by five",
       {".#.#.",  //
        ".##..",  //
        "#..##",  //
        "#.#.#",  //
        ".##.#"},
       "█ ▀▄█\n"
       " █▀▄ \n"
       "▀  ▀ \n"},
      {"one light module", {"."}, "▀\n"},
      {"one dark module", {"#"}, " \n"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderQRText(matrixFromRows(c.rows)), c.text) << c.name;
  }
}

TEST(ComposeQRCode, DrawsTheCodeOfTheSmsContentsAndPrintsThemUnderIt) {
  const std::string sum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string contents = "smsto:" + std::string(smsNumber) + ":zglaszam 6240fa80 plik " + sum;
  std::string encoded;
  const QREncoder encoder = [&encoded](const std::string& text) -> Expected<QRMatrix> {
    encoded = text;
    return matrixFromRows({"#.#", "...", ".#."});
  };

  EXPECT_EQ(composeQRCode(sum, 1648425600, encoder, false), "▄█▄\n▀ ▀\n\n" + contents);
  EXPECT_EQ(encoded, contents);
  EXPECT_EQ(contents.size(), 106U);
}

TEST(ComposeQRCode, ColoursOnlyTheLinesOfTheCode) {
  const std::string sum(64, 'a');
  const QREncoder encoder = [](const std::string&) -> Expected<QRMatrix> {
    return matrixFromRows({"#.#", "...", ".#."});
  };
  const std::string contents = "smsto:" + std::string(smsNumber) + ":zglaszam 6240fa80 plik " + sum;
  const std::string on = "\x1b[38;5;231;48;5;16m";
  const std::string off = "\x1b[0m";

  EXPECT_EQ(composeQRCode(sum, 1648425600, encoder, true),
            on + "▄█▄" + off + "\n" + on + "▀ ▀" + off + "\n\n" + contents);
}

TEST(ComposeQRCode, AsksForTheSmsByHandWhenTheEncoderFails) {
  const std::string sum(64, '7');
  const QREncoder failing = [](const std::string&) -> Expected<QRMatrix> {
    return Failure{"no symbol"};
  };
  const std::string national(smsNumber.substr(smsNumber.size() - 9));

  // The fallback line keeps the terminal's own colours.
  for (const bool colour : {false, true}) {
    const std::string text = composeQRCode(sum, 1648425600, failing, colour);

    EXPECT_EQ(text, "Nie udało się wytworzyć kodu QR. Wyślij smsa pod numer " + national +
                        " o tresci: zglaszam 6240fa80 plik " + sum)
        << colour;
    EXPECT_EQ(text.find("smsto:"), std::string::npos);
    EXPECT_EQ(text.find("no symbol"), std::string::npos);
  }
}

// The code must never need more than version 5 at level L (45 modules with the quiet zone,
// 23 lines), whatever digits the checksum and the time hold.
TEST(EncodeQR, EverySmsDeclarationFitsVersion5AtLevelL) {
  std::mt19937_64 random(20220328);
  const std::string hexDigits = "0123456789abcdef";
  std::vector<std::pair<std::int64_t, std::string>> declarations;
  for (int i = 0; i < 3000; ++i) {
    std::string sum;
    for (int digit = 0; digit < 64; ++digit) {
      sum += hexDigits[random() % 16];
    }
    // Any time of this century: eight hexadecimal digits.
    declarations.emplace_back(static_cast<std::int64_t>(0x10000000 + random() % 0xe0000000), sum);
  }
  // Runs of decimal digits of every length between letters tempt a mode switch.
  for (std::size_t run = 1; run <= 64; ++run) {
    std::string sum;
    while (sum.size() < 64) {
      sum += std::string(run, '9') + "a";
    }
    declarations.emplace_back(0x62409999, sum.substr(0, 64));
  }
  declarations.emplace_back(0x12345678, std::string(64, '0'));
  declarations.emplace_back(0x7fffffff, std::string(64, 'f'));

  for (const auto& [time, sum] : declarations) {
    const Expected<QRMatrix> qr = encodeQR(smsContents(smsNumber, smsMessage(time, sum)));
    ASSERT_TRUE(qr.ok()) << sum << " " << qr.error();
    const int size = qr.value().size;
    ASSERT_LE(size, 45) << sum;
    ASSERT_EQ((size - 25) % 4, 0) << sum;
    ASSERT_EQ(errorCorrectionBits(qr.value()), std::optional<int>(1)) << sum;
  }
}

TEST(EncodeQR, FramesTheSymbolWithLightModules) {
  const Expected<QRMatrix> qr = encodeQR("smsto:+48123456789:zglaszam 0 plik x");
  ASSERT_TRUE(qr.ok()) << qr.error();
  const QRMatrix& matrix = qr.value();
  ASSERT_EQ(matrix.dark.size(), static_cast<std::size_t>(matrix.size * matrix.size));
  for (int row = 0; row < matrix.size; ++row) {
    for (int column = 0; column < matrix.size; ++column) {
      const bool inQuietZone = row < qrQuietZone || column < qrQuietZone ||
                               row >= matrix.size - qrQuietZone ||
                               column >= matrix.size - qrQuietZone;
      if (inQuietZone) {
        EXPECT_FALSE(isDark(matrix, row, column)) << row << "," << column;
      }
    }
  }
  // The corner of the upper left finder pattern is dark.
  EXPECT_TRUE(isDark(matrix, qrQuietZone, qrQuietZone));
}

}  // namespace
}  // namespace checksum_submit
