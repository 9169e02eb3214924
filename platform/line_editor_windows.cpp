// SPDX-License-Identifier: GPL-3.0-or-later
// The line editor on the console's key events: no library for this is packaged for Windows.
// It draws through the console's own calls and colours rather than escape sequences: Wine's
// console keeps escape sequences as characters in its cells, so a cursor moved by one lands
// wrong, while the console's cursor and its idea of where text wrapped hold everywhere.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/wide.h"
#include "platform/console.h"
#include "platform/editor_keys_windows.h"
#include "platform/line_buffer.h"
#include "platform/line_editor.h"

namespace platform {

struct LineEditor::System {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Set by RequestRedraw and by a Ctrl+C that came as a control event; the flags say which.
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::mutex flagsLock;
  bool redrawWanted = false;  // under flagsLock
  bool ctrlCWanted = false;   // under flagsLock
};

namespace {

// The editor reading a line now, if any; under readingLock.
std::mutex readingLock;
LineEditor::System* reading = nullptr;
bool anEditorExists = false;

// One run of the prompt's text in one colour.
struct Segment {
  std::wstring text;
  WORD attributes;
};

// The prompt's colour sequences as console colours, from the console's own as the default.
std::vector<Segment> PromptSegments(const std::string& prompt, WORD base) {
  std::vector<Segment> segments{{L"", base}};
  WORD current = base;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) segments.push_back({common::Wide(text), current});
    text.clear();
  };
  for (size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] != '\x1b' || i + 1 >= prompt.size() || prompt[i + 1] != '[') {
      text += prompt[i];
      continue;
    }
    size_t end = prompt.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
    if (end == std::string::npos) break;
    if (prompt[end] == 'm') {
      flush();
      const std::string code = prompt.substr(i + 2, end - i - 2);
      const WORD colour = code == "31"   ? FOREGROUND_RED
                          : code == "32" ? FOREGROUND_GREEN
                          : code == "33" ? FOREGROUND_RED | FOREGROUND_GREEN
                          : code == "34" ? FOREGROUND_BLUE
                          : code == "35" ? FOREGROUND_RED | FOREGROUND_BLUE
                          : code == "36" ? FOREGROUND_GREEN | FOREGROUND_BLUE
                                         : WORD(0);
      constexpr WORD kForeground =
          FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
      current = colour ? WORD((base & ~kForeground) | colour) : base;
    }
    i = end;
  }
  flush();
  return segments;
}

bool operator!=(COORD a, COORD b) { return a.X != b.X || a.Y != b.Y; }

// The prompt and the typed line on the console, drawn again whole after each change.
class LineView {
 public:
  LineView(HANDLE output, const std::string& prompt) : output_(output) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(output_, &info);
    base_ = info.wAttributes;
    start_ = mark_ = end_ = info.dwCursorPosition;
    SetPrompt(prompt);
  }

  void SetPrompt(const std::string& prompt) { prompt_ = PromptSegments(prompt, base_); }

  void Draw(const LineBuffer& line) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const SHORT width = std::max<SHORT>(info.dwSize.X, 1);
    // Something else was written since the last drawing: the line starts afresh below it.
    if (info.dwCursorPosition != mark_) {
      if (info.dwCursorPosition.X != 0) Write(L"\r\n", base_);
      GetConsoleScreenBufferInfo(output_, &info);
      start_ = end_ = info.dwCursorPosition;
    }
    const std::u16string before = line.BeforeCursor(), after = line.FromCursor();
    MakeRoom(info, width, before.size() + after.size());
    SetConsoleCursorPosition(output_, start_);
    for (const Segment& segment : prompt_) Write(segment.text, segment.attributes);
    Write(before, base_);
    mark_ = Cursor();
    Write(after, base_);
    const COORD end = Cursor();
    // What the last drawing left beyond the new end is blanked.
    const long drawn = Cells(end, width), previous = Cells(end_, width);
    DWORD done = 0;
    if (previous > drawn) {
      FillConsoleOutputCharacterW(output_, L' ', DWORD(previous - drawn), end, &done);
      FillConsoleOutputAttribute(output_, base_, DWORD(previous - drawn), end, &done);
    }
    end_ = end;
    SetConsoleCursorPosition(output_, mark_);
  }

  /// The cursor to the line's end, then a new line.
  void Finish() {
    SetConsoleCursorPosition(output_, end_);
    Write(L"\r\n", base_);
  }

 private:
  void Write(std::wstring_view text, WORD attributes) {
    if (text.empty()) return;
    SetConsoleTextAttribute(output_, attributes);
    DWORD written = 0;
    WriteConsoleW(output_, text.data(), DWORD(text.size()), &written, nullptr);
    SetConsoleTextAttribute(output_, base_);
  }
  void Write(const std::u16string& text, WORD attributes) {
    Write(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()),
          attributes);
  }

  COORD Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(output_, &info);
    return info.dwCursorPosition;
  }

  long Cells(COORD at, SHORT width) const {
    return long(at.Y - start_.Y) * width + at.X - start_.X;
  }

  // A line that would run past the buffer's last row makes the console scroll while it is
  // written, which moves its start: the room is made first. Every character is counted as
  // possibly two cells wide, so there is always enough.
  void MakeRoom(const CONSOLE_SCREEN_BUFFER_INFO& info, SHORT width, size_t textUnits) {
    size_t cells = size_t(start_.X) + 2 * textUnits + 1;
    for (const Segment& segment : prompt_) cells += 2 * segment.text.size();
    const long rows = long(cells / size_t(width)) + 1;
    const long excess = long(start_.Y) + rows - info.dwSize.Y;
    if (excess <= 0) return;
    SetConsoleCursorPosition(output_, {0, SHORT(info.dwSize.Y - 1)});
    Write(std::wstring(size_t(excess), L'\n'), base_);
    start_.Y = SHORT(std::max<long>(0, start_.Y - excess));
    end_.Y = SHORT(std::max<long>(0, end_.Y - excess));
  }

  HANDLE output_;
  WORD base_ = 0;
  std::vector<Segment> prompt_;
  COORD start_{}, mark_{}, end_{};  // where the prompt begins, the cursor, the line's end
};

bool ControlHeld(const KEY_EVENT_RECORD& key) {
  return (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0 &&
         (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) == 0;
}

enum class KeyOutcome { Edited, Moved, Ignored, Enter, CopyKey, EndOfInput };

// One key press, applied to `line`.
KeyOutcome ApplyKey(const KEY_EVENT_RECORD& key, LineBuffer& line) {
  const wchar_t c = key.uChar.UnicodeChar;
  switch (key.wVirtualKeyCode) {
    case VK_RETURN:
      return KeyOutcome::Enter;
    case VK_BACK:
      line.Backspace();
      return KeyOutcome::Edited;
    case VK_DELETE:
      line.Delete();
      return KeyOutcome::Edited;
    case VK_LEFT:
      line.Left();
      return KeyOutcome::Moved;
    case VK_RIGHT:
      line.Right();
      return KeyOutcome::Moved;
    case VK_HOME:
      line.Home();
      return KeyOutcome::Moved;
    case VK_END:
      line.End();
      return KeyOutcome::Moved;
    default:
      break;
  }
  if (c == 3 || (ControlHeld(key) && key.wVirtualKeyCode == 'C')) return KeyOutcome::CopyKey;
  if (c == 22 || (ControlHeld(key) && key.wVirtualKeyCode == 'V')) return KeyOutcome::Ignored;
  if (c == 4 || (ControlHeld(key) && key.wVirtualKeyCode == 'D'))
    return line.Empty() ? KeyOutcome::EndOfInput : KeyOutcome::Ignored;
  if (c == L'\t' || c >= 0x20) {
    if (c == 0x7F) return KeyOutcome::Ignored;
    line.TypeUnit(char16_t(c));
    return KeyOutcome::Edited;
  }
  return KeyOutcome::Ignored;
}

}  // namespace

bool PassCtrlCToLineEditor() {
  std::lock_guard guard(readingLock);
  if (!reading) return false;
  {
    std::lock_guard flags(reading->flagsLock);
    reading->ctrlCWanted = true;
  }
  SetEvent(reading->wake);
  return true;
}

LineEditor::LineEditor(std::function<bool()> copyKey, std::function<std::string()> promptSource)
    : copyKey_(std::move(copyKey)),
      promptSource_(std::move(promptSource)),
      system_(std::make_unique<System>()) {
  // Editing draws on the console: both ends must be one.
  DWORD mode = 0;
  interactive_ =
      GetConsoleMode(system_->input, &mode) != 0 && GetConsoleMode(system_->output, &mode) != 0;
  std::lock_guard guard(readingLock);
  if (anEditorExists) throw std::logic_error("only one line editor at a time");
  if (!system_->wake) throw std::runtime_error("no wake-up event");
  anEditorExists = true;
}

LineEditor::~LineEditor() {
  std::lock_guard guard(readingLock);
  anEditorExists = false;
  CloseHandle(system_->wake);
}

std::optional<std::string> LineEditor::ReadLine(const std::string& prompt) {
  if (atEnd_) return std::nullopt;
  return interactive_ ? ReadTerminalLine(prompt) : ReadPlainLine();
}

void LineEditor::RequestRedraw() {
  {
    std::lock_guard flags(system_->flagsLock);
    system_->redrawWanted = true;
  }
  SetEvent(system_->wake);
}

std::optional<std::string> LineEditor::ReadTerminalLine(const std::string& firstPrompt) {
  System& system = *system_;
  DWORD savedMode = 0;
  GetConsoleMode(system.input, &savedMode);
  // Keys one by one, unechoed, with Ctrl+C among them rather than a control event.
  SetConsoleMode(system.input,
                 savedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                    ENABLE_VIRTUAL_TERMINAL_INPUT));
  {
    std::lock_guard guard(readingLock);
    reading = &system;
  }
  LineBuffer line;
  LineView view(system.output, firstPrompt);
  view.Draw(line);

  std::optional<std::string> result;
  bool done = false;
  bool copied = false;  // the copy key printed its line below the typed text
  while (!done) {
    HANDLE waits[] = {system.input, system.wake};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 + 1) {
      bool redraw, ctrlC;
      {
        std::lock_guard flags(system.flagsLock);
        redraw = std::exchange(system.redrawWanted, false);
        ctrlC = std::exchange(system.ctrlCWanted, false);
      }
      if (redraw) view.SetPrompt(promptSource_());
      if (ctrlC && copyKey_ && copyKey_()) {
        result = line.Text();
        copied = done = true;
      }
      if (!done) view.Draw(line);
      continue;
    }
    if (which != WAIT_OBJECT_0) {
      atEnd_ = true;
      break;
    }
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(system.input, records, 64, &count)) {
      atEnd_ = true;
      break;
    }
    bool changed = false;
    for (DWORD k = 0; k < count && !done; ++k) {
      if (records[k].EventType != KEY_EVENT || !records[k].Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& key = records[k].Event.KeyEvent;
      for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1) && !done; ++repeat) {
        switch (ApplyKey(key, line)) {
          case KeyOutcome::Edited:
          case KeyOutcome::Moved:
            changed = true;
            break;
          case KeyOutcome::Enter:
            result = line.Text();
            done = true;
            break;
          case KeyOutcome::CopyKey:
            if (copyKey_ && copyKey_()) {
              result = line.Text();
              copied = done = true;
            }
            break;
          case KeyOutcome::EndOfInput:
            done = true;
            break;
          case KeyOutcome::Ignored:
            break;
        }
      }
    }
    if (changed && !done) view.Draw(line);
  }
  {
    std::lock_guard guard(readingLock);
    reading = nullptr;
  }
  if (copied) {
    ConsoleWrite("\r\n");
  } else {
    // Keys that came in one batch with Enter are shown before the line is left.
    view.Draw(line);
    view.Finish();
  }
  SetConsoleMode(system.input, savedMode);
  return result;
}

std::optional<std::string> LineEditor::ReadPlainLine() {
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += char(c);
  if (c == EOF && line.empty()) {
    atEnd_ = true;
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform
