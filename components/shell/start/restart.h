// The program's restart: the same program file, started again in place of
// this process with the same arguments, keeping no descriptor of ours.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace solvenby::shell {

// The program's own file as /proc/self/exe names it now (taken at start,
// before an update replaces it); empty when it can't be read.
std::filesystem::path own_program_path();

// Marks every descriptor above 2 close-on-exec (close_range, else a walk of
// /proc/self/fd), empties the signal mask and execs `program` with `args`
// (args[0] included). Returns only when the exec failed: after writing
// "restart failed: {error}" it ends the process with status 1.
[[noreturn]] void exec_program(const std::filesystem::path& program,
                               const std::vector<std::string>& args);

}  // namespace solvenby::shell
