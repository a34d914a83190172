/*
 * Reads one line from standard input, hiding it while it is typed at a terminal. ReadSecretLine
 * prompts and holds a TNoEcho for the read, whose destructor puts the terminal's mode back; piped
 * input is read without prompt or echo change.
 */
#include "SecretInput.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace station {

namespace {

// Turns the terminal's echo off for as long as it lives.
class TNoEcho {
 public:
  TNoEcho() {
#ifdef _WIN32
    Input_ = GetStdHandle(STD_INPUT_HANDLE);
    // Saved_ stays false if the mode could not be read or changed, and the destructor then leaves
    // the console alone.
    Saved_ = GetConsoleMode(Input_, &Mode_) && SetConsoleMode(Input_, Mode_ & ~ENABLE_ECHO_INPUT);
#else
    Saved_ = tcgetattr(STDIN_FILENO, &Mode_) == 0;
    if (Saved_) {
      termios quiet = Mode_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // TCSAFLUSH also discards what was typed but not yet read, so keys pressed before the prompt
      // do not become part of the answer.
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
  }
  ~TNoEcho() {
    if (!Saved_) return;
#ifdef _WIN32
    SetConsoleMode(Input_, Mode_);
#else
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &Mode_);
#endif
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

 private:
  bool Saved_ = false;
#ifdef _WIN32
  HANDLE Input_ = nullptr;
  DWORD Mode_ = 0;
#else
  termios Mode_{};
#endif
};

}  // namespace

bool InputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  std::string line;
  if (InputIsTerminal()) {
    // The prompt goes to standard error, which keeps it out of a redirected standard output.
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    // Lives to the end of this block, so the echo comes back on the failed read's return as well.
    const TNoEcho quiet;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    // The Enter that ended the line was not echoed, so the cursor is moved on here.
    std::fprintf(stderr, "\n");
    if (!read) return std::nullopt;
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  // Input with Windows line ends leaves a carriage return after getline. An empty line is returned
  // as empty text, distinct from none at the end of input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace station
