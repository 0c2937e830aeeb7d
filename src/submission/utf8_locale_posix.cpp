#include "submission/utf8_locale.h"

// newlocale and uselocale are POSIX's, not in <clocale>.
#include <locale.h>

namespace checksum_submit {

struct Utf8LocaleState {
  locale_t utf8;
  locale_t previous;
};

void Utf8LocaleDeleter::operator()(Utf8LocaleState* state) const {
  uselocale(state->previous);
  freelocale(state->utf8);
  delete state;
}

Utf8Locale useUtf8Locale() {
  // The names of the character type without a language: glibc, other Linux C libraries,
  // macOS; then the one most systems have.
  for (const char* name : {"C.UTF-8", "C.utf8", "UTF-8", "en_US.UTF-8"}) {
    // Only LC_CTYPE is taken from the UTF-8 locale; the other categories stay "C".
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (utf8 != static_cast<locale_t>(nullptr)) {
      return Utf8Locale(new Utf8LocaleState{utf8, uselocale(utf8)});
    }
  }
  return nullptr;
}

}  // namespace checksum_submit
