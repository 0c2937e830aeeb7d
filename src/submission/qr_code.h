#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "submission/qr_encoder.h"
#include "util/expected.h"

namespace checksum_submit {

// Makes the QR symbol of a text, or fails; a parameter so the composition can be tested with
// an encoder that fails.
using QREncoder = std::function<Expected<QRMatrix>(const std::string& text)>;

// Draws `matrix` (quiet zone included) with one character per column and one line per two
// rows, each line ended by "\n": light modules are inked, dark ones left blank. An odd last
// row gets a line of its own with only upper halves.
std::string renderQRText(const QRMatrix& matrix);

// The SMS block for `sum` at `unixTime`: the drawing of what `encode` makes of the SMS
// contents, an empty line and the contents, with no final newline; or, when `encode` fails,
// one line asking to send the SMS by hand to the national number. With `forceLightOnDark`
// the lines of the drawing, and nothing else, carry colours that keep the code light on dark
// on a terminal of any theme.
std::string composeQRCode(std::string_view sum, std::int64_t unixTime, const QREncoder& encode,
                          bool forceLightOnDark);

// composeQRCode for `sum` at the current wall-clock time, with the real QR encoder, the code
// coloured when standard output is a terminal that takes colours.
std::string getQRCode(std::string_view sum);

}  // namespace checksum_submit
