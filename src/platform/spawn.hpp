// Starting a program without a shell and without waiting for it.
#pragma once

#include <string>
#include <vector>

#include "base/failure.hpp"

namespace quorvel::platform {

// Starts `program` (looked up on PATH when it has no "/") with the given
// arguments, inheriting the standard streams. Returns once it has started;
// a background thread reaps it when it ends. Arguments holding a NUL byte
// are refused.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace quorvel::platform
