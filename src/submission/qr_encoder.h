#pragma once

#include <string>

#include "submission/qr_code.h"
#include "util/expected.h"

namespace checksum_submit {

// The QR symbol of the bytes of `text` (up to its first NUL) at error-correction level L, in
// the smallest version that holds them, framed by qrQuietZone light modules on every side.
// Fails when the encoder can't make one (text too long for any version, no memory).
Expected<QRMatrix> encodeQR(const std::string& text);

}  // namespace checksum_submit
