// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/key_input.h"

namespace platform {

struct KeyInput::System {
  bool interactive = false;
  struct termios saved {};
};

namespace {

// After an Escape: true when it began a key's sequence, which is then read and dropped. An
// arrow or function key sends Escape and its sequence at once; a lone Escape is a key press
// of its own and is followed by nothing.
bool DrainSequence() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 30) <= 0 || (input.revents & POLLIN) == 0) return false;
  char rest[32];
  ssize_t n;
  do n = read(STDIN_FILENO, rest, sizeof rest);
  while (n < 0 && errno == EINTR);
  return true;
}

}  // namespace

KeyInput::KeyInput() : system_(std::make_unique<System>()) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &system_->saved) != 0) return;
  struct termios raw = system_->saved;
  raw.c_lflag &= ~(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  system_->interactive = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyInput::~KeyInput() {
  if (system_->interactive) tcsetattr(STDIN_FILENO, TCSANOW, &system_->saved);
}

bool KeyInput::Interactive() const { return system_->interactive; }

int KeyInput::Next(std::chrono::milliseconds timeout) {
  if (!system_->interactive) return -1;
  // poll() rather than a blocking read, so the caller regains control on time even when
  // nobody touches the keyboard.
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  int ready = poll(&input, 1, timeout.count() < 0 ? -1 : int(timeout.count()));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((input.revents & POLLIN) == 0) return -1;  // hung up
  unsigned char key = 0;
  ssize_t n = read(STDIN_FILENO, &key, 1);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (n == 0) return -1;
  if (key == 27 && DrainSequence()) return 0;
  return key == '\n' ? '\r' : key;
}

}  // namespace platform
