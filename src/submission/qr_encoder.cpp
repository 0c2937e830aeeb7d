#include "submission/qr_encoder.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "settings.h"

namespace checksum_submit {

namespace {

struct QRcodeFree {
  void operator()(QRcode* code) const {
    QRcode_free(code);
  }
};

}  // namespace

Expected<QRMatrix> encodeQR(const std::string& text) {
  // Version 0 lets the library choose the smallest version that fits. Case sensitivity keeps
  // lowercase letters in byte mode instead of folding them into alphanumeric capitals.
  errno = 0;
  const std::unique_ptr<QRcode, QRcodeFree> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
  if (!code) {
    return Failure{std::string("QR encoding: ") + std::strerror(errno)};
  }

  // The library's matrix has no quiet zone; scanners need one, so it is added here.
  const int width = code->width;
  QRMatrix matrix;
  matrix.size = width + 2 * qrQuietZone;
  const auto side = static_cast<std::size_t>(matrix.size);
  matrix.dark.assign(side * side, false);
  for (int row = 0; row < width; ++row) {
    for (int column = 0; column < width; ++column) {
      // Bit 0 of each module byte is set for dark; the other bits describe the module's role.
      const unsigned char module = code->data[row * width + column];
      matrix.dark[static_cast<std::size_t>(row + qrQuietZone) * side +
                  static_cast<std::size_t>(column + qrQuietZone)] = (module & 1U) != 0;
    }
  }
  return matrix;
}

}  // namespace checksum_submit
