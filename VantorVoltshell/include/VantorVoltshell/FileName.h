#pragma once
// File names that a firmware server or a case hands over: only a plain name may
// become part of a path or an address (nothing that climbs out of the firmware
// folder, names another folder or another server).
//
// Thread rules: pure function, callable from any thread.

#include <string_view>

namespace voltshell {

// Letters, digits, '.', '_' and '-', not starting with '.', at most 255 bytes.
bool isPlainFileName(std::string_view name);

}  // namespace voltshell
