// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of open windows and the entry points that move editor work onto the UI thread.
#include "plexar/editor/editor.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "plexar/editor/frame.h"
#include "plexar/editor/parameter_dialog.h"
#include "plexar/editor/registry.h"
#include "plexar/editor/test_run.h"
#include "plexar/editor/ui_thread.h"

namespace plexar::editor {
namespace {

// UI thread only.
std::map<VST*, Frame*>& Frames() {
  // Allocated once and never deleted, so no static destructor ever runs on the map.
  static auto* frames = new std::map<VST*, Frame*>;
  return *frames;
}
std::map<VST*, ParameterDialog*>& Lists() {
  static auto* lists = new std::map<VST*, ParameterDialog*>;
  return *lists;
}

// What modal callers on other threads wait for.
struct Open {
  std::mutex mutex;
  std::condition_variable cv;
  // The Frame and ParameterDialog pointers now open, used only as keys; reached from any thread
  // under `mutex`.
  std::set<const void*> windows;
};
Open& OpenWindows() {
  static auto* open = new Open;
  return *open;
}

// Each close wakes every waiter, and each one checks again for its own window.
void MarkOpen(const void* window, bool open) {
  Open& o = OpenWindows();
  std::lock_guard guard(o.mutex);
  if (open) {
    o.windows.insert(window);
  } else {
    o.windows.erase(window);
    o.cv.notify_all();
  }
}

// At exit every window still open is closed on the UI thread, so plug-ins see their views
// detached before the process ends.
void CloseEverything() {
  while (!Frames().empty()) CloseFrame(Frames().begin()->first);
  while (!Lists().empty()) CloseParameterList(Lists().begin()->first);
  StopAllTestRuns();
}

bool Start() {
  if (!StartUi()) return false;
  static std::once_flag once;
  // Start runs on every show, but call_once registers the shutdown hook only once.
  std::call_once(once, [] { SetUiShutdown(CloseEverything); });
  return true;
}

}  // namespace

Frame* FindFrame(VST* object) {
  auto it = Frames().find(object);
  return it == Frames().end() ? nullptr : it->second;
}

// For a frame destroyed from outside: it is marked closed, so a modal caller waiting on it
// returns.
void ForgetFrame(VST* object) {
  auto it = Frames().find(object);
  if (it == Frames().end()) return;
  MarkOpen(it->second, false);
  Frames().erase(it);
}

ParameterDialog* FindList(VST* object) {
  auto it = Lists().find(object);
  return it == Lists().end() ? nullptr : it->second;
}

void AddList(VST* object, ParameterDialog* dialog) {
  // Adding again for the same object replaces the dialog stored for it.
  Lists()[object] = dialog;
  MarkOpen(dialog, true);
}

void RemoveList(VST* object) {
  auto it = Lists().find(object);
  if (it == Lists().end()) return;
  MarkOpen(it->second, false);
  Lists().erase(it);
}

// The close happens on the UI thread, so blocking that thread here would never end; instead it
// dispatches GLib events until the window is gone, while other threads sleep on the condition
// variable.
void WaitUntilClosed(const void* window) {
  Open& o = OpenWindows();
  if (OnUiThread()) {
    auto open = [&] {
      std::lock_guard guard(o.mutex);
      return o.windows.count(window) != 0;
    };
    while (open()) g_main_context_iteration(nullptr, TRUE);
    return;
  }
  std::unique_lock lock(o.mutex);
  o.cv.wait(lock, [&] { return o.windows.count(window) == 0; });
}

bool EditorsAvailable() { return Start(); }

bool DisplayGone() { return DisplayLost(); }

// Returns S_OK for a new frame, S_FALSE when an existing one is brought forward, and E_FAIL when
// the UI cannot start or the frame cannot be opened.
HRESULT ShowFrame(PluginView* view, HWND owner, bool modal) {
  if (!Start()) return E_FAIL;
  HRESULT hr = E_FAIL;
  Frame* shown = nullptr;
  RunOnUi([&] {
    if (Frame* open = FindFrame(view->Object())) {
      if (open->StillThere()) {
        open->Present();
        hr = S_FALSE;
        return;
      }
      // Killed from outside and GTK not told yet: its destruction forgets the frame.
      gtk_widget_destroy(open->Widget());
    }
    shown = Frame::Open(view, owner);
    if (!shown) return;
    // The registry entry and the open mark are made in the same UI task, so any close that follows
    // finds both.
    Frames()[view->Object()] = shown;
    MarkOpen(shown, true);
    hr = S_OK;
  });
  // A modal wait happens only after RunOnUi has returned, so the UI thread stays free to close the
  // window; an existing frame (S_FALSE) is never waited on.
  if (hr == S_OK && modal) WaitUntilClosed(shown);
  return hr;
}

void CloseFrame(VST* object) {
  RunOnUi([object] {
    StopTestRun(object);
    Frame* frame = FindFrame(object);
    if (!frame) return;
    // Out of the registry first: the plug-in may ask for a layout while it detaches.
    Frames().erase(object);
    frame->Close();
    // After Close has deleted the frame, its pointer serves only as the key that wakes modal
    // waiters.
    MarkOpen(frame, false);
  });
}

HWND FrameWindow(VST* object) {
  HWND window = nullptr;
  RunOnUi([&] {
    if (Frame* frame = FindFrame(object)) window = frame->Window();
  });
  return window;
}

// Callable from any thread; the frame is looked up when the layout runs, so a frame closed in the
// meantime is skipped.
void Relayout(VST* object) {
  auto layout = [object] {
    if (Frame* frame = FindFrame(object)) frame->Layout();
  };
  if (OnUiThread()) {
    layout();
  } else {
    PostToUi(layout);
  }
}

HRESULT ShowParameterList(VST* object, HWND owner, bool modal) {
  if (!Start()) return E_FAIL;
  HRESULT hr = E_FAIL;
  ParameterDialog* shown = nullptr;
  RunOnUi([&] {
    // Unlike frames, an open list is presented without first checking that its window still
    // exists.
    if (ParameterDialog* open = FindList(object)) {
      open->Present();
      hr = S_FALSE;
      return;
    }
    shown = ParameterDialog::Open(object, owner);
    if (!shown) return;
    AddList(object, shown);
    hr = S_OK;
  });
  if (hr == S_OK && modal) WaitUntilClosed(shown);
  return hr;
}

void CloseParameterList(VST* object) {
  RunOnUi([object] {
    if (ParameterDialog* dialog = FindList(object)) dialog->Close();
  });
}

}  // namespace plexar::editor
