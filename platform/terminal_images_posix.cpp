// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/terminal_images.h"
#include "platform/typed_ahead.h"

namespace platform {
namespace {

// Reads what the terminal sends until its DA1 answer has come or the time is up.
TerminalAnswer Listen(std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so polls cut short by signals and replies split over several reads
  // never stretch the total wait past `timeout`.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  for (;;) {
    // Rounded down to whole milliseconds: with 0.6 ms left this is 0, and the loop ends with
    // whatever has been read so far.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadTerminalAnswer(bytes);
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(left.count()));
    if (ready < 0) continue;  // a signal; the deadline still holds
    // A wake-up without POLLIN is a hang-up or an error on standard input, so listening stops
    // there instead of spinning until the deadline.
    if (ready == 0 || !(input.revents & POLLIN)) {
      if (ready > 0) return ReadTerminalAnswer(bytes);  // hung up
      continue;
    }
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    // End of file or a read error also ends the wait, and the bytes gathered so far are parsed.
    if (n <= 0) return ReadTerminalAnswer(bytes);
    bytes.append(chunk, static_cast<size_t>(n));
    // The cap keeps a flood of bytes, such as pasted text, from growing the buffer without end.
    if (bytes.size() > 4096) return ReadTerminalAnswer(bytes);  // not a terminal's answer
    // The whole buffer is parsed again after each read because an answer can arrive split across
    // reads.
    const TerminalAnswer answer = ReadTerminalAnswer(bytes);
    if (answer.complete) return answer;
  }
}

TerminalImages Ask(std::chrono::milliseconds timeout) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return TerminalImages::None;
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return TerminalImages::None;
  struct termios quiet = saved;
  // Without canonical mode the answer is readable at once without waiting for a newline, and
  // without echo its bytes never show on screen; ISIG is untouched, so Ctrl+C still raises a
  // signal.
  quiet.c_lflag &= ~tcflag_t(ICANON | ECHO);
  // With VMIN and VTIME both 0, read returns whatever is there without blocking, and poll in
  // Listen does all the waiting.
  quiet.c_cc[VMIN] = 0, quiet.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return TerminalImages::None;
  ConsoleWrite(kTerminalImagesQuery);
  const TerminalAnswer answer = Listen(timeout);
  // An answer late past the time-out would otherwise reach the line editor as typing.
  if (!answer.complete) tcflush(STDIN_FILENO, TCIFLUSH);
  // The saved settings are put back on every path after the query, answered or not, before any
  // typed bytes are handed on.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  KeepTypedAhead(answer.typed);
  return answer.images;
}

}  // namespace

// The mutex makes concurrent first callers wait for a single query; once an answer is stored,
// including None, later calls ignore their own `timeout`.
TerminalImages AskTerminalImages(std::chrono::milliseconds timeout) {
  static std::mutex lock;
  static std::optional<TerminalImages> known;
  std::lock_guard guard(lock);
  if (!known) known = Ask(timeout);
  return *known;
}

TerminalSize OutputTerminalSize() {
  TerminalSize size;
  struct winsize window{};
  // A zero column count is treated as unknown, and the 80 x 24 defaults are kept.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0) return size;
  size.columns = window.ws_col;
  if (window.ws_row > 0) size.rows = window.ws_row;
  if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
    // Cell size is the pixel size divided by the cell count, rounded down: 1280 px over 160
    // columns gives 8.
    size.cellWidth = window.ws_xpixel / window.ws_col;
    // The max guards against division by zero when the row count is 0.
    size.cellHeight = window.ws_ypixel / std::max<int>(window.ws_row, 1);
  }
  return size;
}

}  // namespace platform
