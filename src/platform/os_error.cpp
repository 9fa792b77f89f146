/*
 * Turns errno values into English messages and failures, formatting them through one "C" locale
 * object that is built on first use and kept for the process's life.
 */
#include "platform/os_error.hpp"

#include <locale.h>
#include <string.h>

namespace quorvel::platform {

namespace {
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

std::string os_error_text(int errnum) {
  std::string out = strerror_l(errnum, c_locale());
  out += " (os error ";
  out += std::to_string(errnum);
  out += ')';
  return out;
}

Failure os_failure(int errnum) {
  Failure f(os_error_text(errnum));
  f.os_error = errnum;
  return f;
}

}  // namespace quorvel::platform
