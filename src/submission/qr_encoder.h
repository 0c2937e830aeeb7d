#pragma once

#include <string>
#include <vector>

#include "util/expected.h"

namespace checksum_submit {

// The modules of a QR symbol with its quiet zone: `size` rows of `size` modules, row 0 at the
// top, stored row by row; true marks a dark module.
struct QRMatrix {
  int size = 0;
  std::vector<bool> dark;
};

// The QR symbol of the bytes of `text` (up to its first NUL) at error-correction level L, in
// the smallest version that holds them, framed by qrQuietZone light modules on every side.
// Fails when the encoder can't make one (text too long for any version, no memory).
Expected<QRMatrix> encodeQR(const std::string& text);

}  // namespace checksum_submit
