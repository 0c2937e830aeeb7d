#include "submission/qr_code.h"

#include "common/protocol.h"
#include "console/terminal.h"
#include "settings.h"
#include "submission/qr_encoder.h"
#include "util/clock.h"

namespace checksum_submit {

namespace {

// A character draws two modules of one column, one above the other; ink marks a light one.
std::string_view blockCharacter(bool upperLight, bool lowerLight) {
  if (upperLight) {
    return lowerLight ? "█" : "▀";
  }
  return lowerLight ? "▄" : " ";
}

}  // namespace

std::string renderQRText(const QRMatrix& matrix) {
  const auto light = [&matrix](int row, int column) {
    return !matrix.dark[static_cast<std::size_t>(row) * static_cast<std::size_t>(matrix.size) +
                        static_cast<std::size_t>(column)];
  };
  std::string text;
  for (int row = 0; row < matrix.size; row += 2) {
    // A last row without a partner is drawn as if a dark row lay under it: only upper halves.
    const bool paired = row + 1 < matrix.size;
    for (int column = 0; column < matrix.size; ++column) {
      text += blockCharacter(light(row, column), paired && light(row + 1, column));
    }
    text += '\n';
  }
  return text;
}

std::string composeQRCode(std::string_view sum, std::int64_t unixTime, const QREncoder& encode,
                          bool forceLightOnDark) {
  // One message for both outcomes, so the code and the fallback never carry different times.
  const std::string message = smsMessage(unixTime, sum);
  const std::string contents = smsContents(smsNumber, message);
  const Expected<QRMatrix> qr = encode(contents);
  if (!qr.ok()) {
    return "Nie udało się wytworzyć kodu QR. Wyślij smsa pod numer " +
           std::string(smsNumberNational) + " o tresci: " + message;
  }
  // Light modules are drawn in ink, so on a terminal with dark text on a light background the
  // bare drawing shows an inverted code, which most scanners do not read.
  const std::string drawing = renderQRText(qr.value());
  return (forceLightOnDark ? lightOnDark(drawing) : drawing) + "\n" + contents;
}

std::string getQRCode(std::string_view sum) {
  return composeQRCode(sum, unixNow(), encodeQR, standardOutputAllowsColour());
}

}  // namespace checksum_submit
