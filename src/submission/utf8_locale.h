#pragma once

#include <memory>

namespace checksum_submit {

struct Utf8LocaleState;
struct Utf8LocaleDeleter {
  void operator()(Utf8LocaleState* state) const;
};
// While it lives, the calling thread reads characters as UTF-8. libcurl converts an
// international host name to its ASCII form (through libidn2) from the character set of the
// thread's locale, and the program's own locale is "C", where no such name converts. Only
// the character type changes, never the rest of the user's locale or the process's: messages,
// numbers and times stay as they are.
using Utf8Locale = std::unique_ptr<Utf8LocaleState, Utf8LocaleDeleter>;

// Makes the calling thread read characters as UTF-8 until the result is dropped. Where the
// system has no UTF-8 locale, nothing changes (and an international name fails to convert).
Utf8Locale useUtf8Locale();

}  // namespace checksum_submit
