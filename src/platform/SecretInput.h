// A secret (a PIN) typed at the terminal, or piped in by a script: never
// an argument, which other users of the machine can read in its process
// list.
#pragma once

#include <optional>
#include <string>

namespace station {

// One line from standard input, without its line end. At a terminal, the
// prompt goes to standard error first and what is typed is not echoed.
// None at the end of input.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

bool InputIsTerminal();

}  // namespace station
