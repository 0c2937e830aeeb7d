// Windows: libcurl converts an international host name with Windows' own IdnToAscii from
// UTF-8 whatever the locale, so the thread's locale needs no change.
#include "submission/utf8_locale.h"

namespace checksum_submit {

struct Utf8LocaleState {};

void Utf8LocaleDeleter::operator()(Utf8LocaleState* state) const {
  delete state;
}

Utf8Locale useUtf8Locale() {
  return nullptr;
}

}  // namespace checksum_submit
