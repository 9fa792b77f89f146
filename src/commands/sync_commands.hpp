// The bodies of the synchronous commands. Each runs to its end on the
// command thread and gives back its one reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/call.hpp"
#include "commands/command_context.hpp"

namespace quorvel::commands {

Reply get_album(const CommandContext& c, const Args& a);
Reply rename_album(const CommandContext& c, const Args& a);
Reply remove_album(const CommandContext& c, const Args& a);
Reply set_cull(const CommandContext& c, const Args& a);
Reply add_analysis_time(const CommandContext& c, const Args& a);
Reply read_cached(const CommandContext& c, const Args& a);
Reply startup_folder(const CommandContext& c, const Args& a);
Reply startup_view(const CommandContext& c, const Args& a);
Reply list_presets(const CommandContext& c, const Args& a);
Reply save_presets(const CommandContext& c, const Args& a);
Reply find_apps(const CommandContext& c, const Args& a);
Reply open_in_app(const CommandContext& c, const Args& a);
Reply session_save(const CommandContext& c, const Args& a);
Reply session_load(const CommandContext& c, const Args& a);
Reply session_clear(const CommandContext& c, const Args& a);

// The first argument after the program's own that does not begin with "-",
// is valid UTF-8 and names an existing folder; else QUORVEL_OPEN when set
// and valid UTF-8.
std::optional<std::string> startup_folder_of(const std::vector<std::string>& command_line);

}  // namespace quorvel::commands
