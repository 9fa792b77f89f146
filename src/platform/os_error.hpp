// Operating-system error texts, independent of the process locale.
#pragma once

#include <string>

#include "base/failure.hpp"

namespace quorvel::platform {

// "<description> (os error <n>)", the description in English whatever the
// locale of the process (GTK switches it to the user's).
std::string os_error_text(int errnum);

// A failure whose message is os_error_text(errnum), carrying the number.
Failure os_failure(int errnum);

}  // namespace quorvel::platform
