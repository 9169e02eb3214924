// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>

namespace platform {

/// Single keys from the terminal or console, unechoed, for as long as the object lives. Ctrl+C
/// arrives as a key too (where the system allows: under Wine it stays a control event), so it
/// cannot end the program with the terminal left in this mode. Used by one thread.
class KeyInput {
 public:
  KeyInput();
  ~KeyInput();
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  /// False when standard input is no terminal or console: then no key can ever come.
  bool Interactive() const;

  /// Waits at most `timeout` (negative: for ever) for a key and returns it as a character:
  /// Escape 27, Enter '\r', Ctrl+C 3. 0 when none came in time or the key was no character
  /// (an arrow, a function key), -1 when input has ended or there is no terminal.
  int Next(std::chrono::milliseconds timeout);

 private:
  struct System;
  std::unique_ptr<System> system_;
};

}  // namespace platform
