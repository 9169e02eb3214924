// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the terminal shows images, and how large it is: asked of the terminal itself, since
// neither TERM nor any other variable says it reliably.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

enum class TerminalImages { None, Sixel, Kitty };

/// The query: a kitty graphics query for one pixel, then primary device attributes (DA1),
/// which every terminal answers; a terminal that knows the kitty protocol answers it first.
inline constexpr std::string_view kTerminalImagesQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

struct TerminalAnswer {
  bool complete = false;  ///< the DA1 answer has come: nothing more will
  TerminalImages images = TerminalImages::None;
  std::string typed;      ///< the bytes that are no answer: keys typed meanwhile
};

/// What the bytes read so far after the query say. Kitty's "OK" wins over sixel (attribute 4
/// in the DA1 answer "ESC [ ? 62 ; 4 ; ... c"); bytes around the answers are typing.
TerminalAnswer ReadTerminalAnswer(std::string_view bytes);

/// Asks the terminal on standard input and output, waiting at most `timeout` for its answer,
/// once per process: later calls return the first answer. None when either is not a terminal
/// or the terminal does not answer in time. Only while asking is the terminal without echo
/// and line editing (Ctrl+C stays a signal); it is then given back exactly as it was, and
/// keys typed meanwhile are kept for the line editor.
/// Call from the thread that reads the terminal (the prompt loop's): no other thread reads
/// standard input meanwhile (the control-signal thread only polls it for a hang-up).
TerminalImages AskTerminalImages(std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

/// The size of the terminal on standard output: 80 x 24 when unknown; the cells' pixels
/// 0 when the terminal does not say.
struct TerminalSize {
  int columns = 80, rows = 24, cellWidth = 0, cellHeight = 0;
};
TerminalSize OutputTerminalSize();

}  // namespace platform
