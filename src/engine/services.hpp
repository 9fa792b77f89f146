// The real image engine and account access, as the window and the headless
// driver hand them to the dispatcher.
#pragma once

#include "commands/services.hpp"

namespace quorvel::engine {

Services make_services();

}  // namespace quorvel::engine
