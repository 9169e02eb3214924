// SPDX-License-Identifier: GPL-3.0-or-later
// Parameters, programs, units, format changes and the plug-in's own view.
#include <algorithm>
#include <cstring>

#include "plexar/editor/commands.h"
#include "plexar/editor/editor.h"
#include "plexar/editor/run_loop.h"
#include "plexar/editor/ui_thread.h"
#include "plexar/vst3/text16.h"
#include "plexar/vst3/vst3_plugin.h"

namespace plexar {

using namespace vst3;

// Output values are forwarded first, as GetParameters and IdleView also do, before the controller
// is read.
HRESULT VST3::GetParameter(int32_t id, float* value) {
  if (!value) return E_POINTER;
  if (!controller) return E_UNEXPECTED;
  ForwardOutputValues();
  *value = static_cast<float>(controller->getParamNormalized(static_cast<ParamID>(id)));
  return S_OK;
}

HRESULT VST3::SetParameter(int32_t id, float value) {
  if (!controller) return E_UNEXPECTED;
  // Values outside the normalized range are pinned to it: 1.5 becomes 1.0 and -0.2 becomes 0.0.
  value = std::clamp(value, 0.0f, 1.0f);
  {
    // The change is queued under pendingLock before the controller is told. A refusal by the
    // controller returns E_FAIL, but the queued entry stays.
    std::lock_guard guard(pendingLock);
    pendingChanges.push_back({static_cast<uint32_t>(id), value});
    changesPending = true;
  }
  if (controller->setParamNormalized(static_cast<ParamID>(id), value) != kResultOk) return E_FAIL;
  return S_OK;
}

HRESULT VST3::GetParameters(std::vector<ParameterRecord>* params) {
  if (!params) return E_POINTER;
  if (!controller) return E_UNEXPECTED;
  ForwardOutputValues();
  params->clear();
  const int32 count = controller->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    // The result is not checked, so a failed lookup still adds a record built from the zeroed
    // info.
    lastResult = controller->getParameterInfo(i, info);
    ParameterRecord record;
    const auto* raw = reinterpret_cast<const uint8_t*>(&info);
    // The whole ParameterInfo is kept as raw bytes, for callers that need fields not copied below.
    record.native.assign(raw, raw + sizeof info);
    record.name = FromUtf16(info.title, 128);
    record.shortName = FromUtf16(info.shortTitle, 128);
    record.id = static_cast<int32_t>(info.id);
    record.value = controller->getParamNormalized(info.id);
    params->push_back(std::move(record));
  }
  return S_OK;
}

// The first parameter flagged as program change, if any.
static bool FindProgramParameter(IEditController* controller, ParamID* id) {
  // The list is scanned on every call; nothing is cached.
  const int32 count = controller->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    if (controller->getParameterInfo(i, info) == kResultOk &&
        (info.flags & ParameterInfo::kIsProgramChange)) {
      *id = info.id;
      return true;
    }
  }
  return false;
}

HRESULT VST3::GetProgram(int32_t* program) {
  if (!program) return E_POINTER;
  if (!controller) return E_UNEXPECTED;
  ParamID id = 0;
  if (!FindProgramParameter(controller.get(), &id)) return E_FAIL;
  // The plain value is truncated toward zero, so 2.7 reads as program 2.
  double plain = controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
  *program = static_cast<int32_t>(plain);
  return S_OK;
}

HRESULT VST3::SetProgram(int32_t program) {
  ParamID id = 0;
  // A program-change parameter takes precedence. The change then goes through SetParameter, so it
  // is queued like any other parameter change.
  if (controller && FindProgramParameter(controller.get(), &id)) {
    double normalized = controller->plainParamToNormalized(id, program);
    return SetParameter(static_cast<int32_t>(id), static_cast<float>(normalized));
  }
  // Otherwise, only entries that carry a preset file path can be chosen. Asking for program 3 with
  // two entries gives E_FAIL.
  if (program >= 0 && static_cast<size_t>(program) < programs.size() &&
      !programs[static_cast<size_t>(program)].local_file.empty()) {
    return LoadPresetFile(programs[static_cast<size_t>(program)].local_file);
  }
  return E_FAIL;
}

HRESULT VST3::GetPrograms(std::vector<ProgramRecord>* out) {
  if (!out) return E_POINTER;
  if (!controller) return E_UNEXPECTED;
  *out = programs;
  return S_OK;
}

HRESULT VST3::GetSelectedUnit(int32_t* unit) {
  if (!unit) return E_POINTER;
  if (!unitInfo) return E_NOINTERFACE;
  *unit = unitInfo->getSelectedUnit();
  return S_OK;
}

HRESULT VST3::SelectUnit(int32_t unit) {
  if (!unitInfo) return E_NOINTERFACE;
  return unitInfo->selectUnit(unit) == kResultOk ? S_OK : E_FAIL;
}

HRESULT VST3::GetVstVersion(int32_t* version) {
  if (!version) return E_POINTER;
  *version = std::max(vstVersion, 3000);
  return S_OK;
}

HRESULT VST3::Suspend(int32_t all) {
  Deactivate();
  // Dropping the processor makes the next SetupProcessing query it again from the component.
  if (all == 1) processor.reset();
  return S_OK;
}

// Setting up is only allowed while the component is inactive, so a set-up comes first.
HRESULT VST3::Resume(int32_t all) {
  if (!component) return E_UNEXPECTED;
  // A set-up is needed after Suspend(1), or when the rate, block size or width changed since the
  // last one.
  if (all == 1 || !processor || SetupStale()) {
    Deactivate();
    if (HRESULT hr = SetupProcessing(); hr != S_OK) return hr;
  }
  return Activate();
}

// The plug-in is brought down for the new format and back up as far as it was, or, when
// buffers are made here, all the way.
HRESULT VST3::SetFormat(int32_t rate, int32_t frames, int32_t width, int32_t allocate) {
  // When all three values are unchanged it returns S_FALSE and leaves the plug-in as it was.
  if (rate == sampleRate && frames == blockSize && width == bits) return S_FALSE;
  const bool wasActive = componentActive;
  Suspend(1);
  FreeBuffers();
  sampleRate = rate;
  blockSize = frames;
  bits = width;
  // Without a component, the new format is only stored.
  if (!component) return S_OK;
  HRESULT hr = SetupProcessing();
  if (allocate == 1) {
    // If allocation fails, the plug-in is left set up but inactive.
    if (HRESULT a = AllocateBuffers(); !Succeeded(a)) return a;
  }
  if (hr == S_OK && (wasActive || allocate == 1)) hr = Activate();
  return hr;
}

HRESULT VST3::CanProcessPrecision(int32_t width) {
  if (!component) return E_UNEXPECTED;
  if (width != 32 && width != 64) return E_FAIL;
  // When no processor is held, a temporary one is queried; it is released on return and not
  // stored.
  Ref<IAudioProcessor> asked = processor ? processor : QueryRef<IAudioProcessor>(component.get());
  if (!asked) return E_FAIL;
  return asked->canProcessSampleSize(width == 64 ? kSample64 : kSample32) == kResultOk ? S_OK
                                                                                      : E_FAIL;
}

HRESULT VST3::GetLatency(int32_t* frames) {
  if (!frames) return E_POINTER;
  if (!processor) return E_FAIL;
  *frames = static_cast<int32_t>(processor->getLatencySamples());
  return S_OK;
}

// The selector is compared as an interface id, one known interface at a time.
HRESULT VST3::GetNative(const void* selector, void** out) {
  if (!selector || !out) return E_POINTER;
  *out = nullptr;
  // The added reference belongs to the caller. On any failure, *out stays null.
  auto hand = [out](auto& ref) -> HRESULT {
    if (!ref) return E_NOINTERFACE;
    ref->addRef();
    *out = ref.get();
    return S_OK;
  };
  const char* iid = static_cast<const char*>(selector);
  if (IPluginFactory::iid.Matches(iid)) return hand(factory);
  if (IComponent::iid.Matches(iid)) return hand(component);
  if (IAudioProcessor::iid.Matches(iid)) return hand(processor);
  if (IEditController::iid.Matches(iid)) return hand(controller);
  if (IEditController2::iid.Matches(iid)) return hand(controller2);
  if (INoteExpressionController::iid.Matches(iid)) return hand(noteExpression);
  if (IPlugView::iid.Matches(iid)) return hand(view);
  if (IUnitInfo::iid.Matches(iid)) return hand(unitInfo);
  return E_NOINTERFACE;
}

HRESULT VST3::GetParameterText(int32_t id, float value, BSTR* text) {
  if (!text) return E_POINTER;
  if (!controller) return E_UNEXPECTED;
  String128 buffer{};
  if (controller->getParamStringByValue(static_cast<ParamID>(id), value, buffer) != kResultOk) {
    return E_FAIL;
  }
  // Termination is forced even when the plug-in filled all 128 units.
  buffer[127] = 0;
  *text = FromUtf16(buffer, 128);
  return S_OK;
}

HRESULT VST3::FormatParameter(int32_t id, float value, char* text) {
  if (!text) return E_POINTER;
  BSTR formatted;
  if (HRESULT hr = GetParameterText(id, value, &formatted); hr != S_OK) return hr;
  // The caller's buffer holds 128 bytes, terminator included.
  size_t n = std::min<size_t>(formatted.size(), 127);
  std::memcpy(text, formatted.data(), n);
  text[n] = 0;
  return S_OK;
}

HRESULT VST3::ShowEditor(HWND owner, int32_t mode, int32_t modal) {
  // Mode 2 is the host's parameter list, which works without a controller; other modes need the
  // plug-in's controller, and any nonzero mode sets editorRibbon.
  if (mode == 2) {
    return Succeeded(editor::ShowParameterList(this, owner, modal != 0)) ? S_OK : E_FAIL;
  }
  if (!controller) return E_FAIL;
  editorRibbon = mode != 0;
  return editor::ShowFrame(this, owner, modal != 0);
}

bool VST3::PrepareView() {
  // editorOpen prevents a second view while one is shown.
  if (!controller || editorOpen) return false;
  view = Ref<IPlugView>::Adopt(controller->createView("editor"));
  if (!view) return false;
  if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
    view.reset();
    return false;
  }
  viewRect = {};
  // The run loop created here is released only in DropView, so each successful PrepareView must
  // end in AttachView's failure path or in DetachView.
  runLoop = new editor::RunLoop;
  return true;
}

bool VST3::AttachView(unsigned long window) {
  editorOpen = true;
  view->setFrame(plugFrame);
  // On Linux the parent is the X11 window id passed by value.
  if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk) {
    // The frame is unset before the view is dropped, so the failed view keeps no pointer to
    // plugFrame.
    view->setFrame(nullptr);
    DropView();
    return false;
  }
  return true;
}

bool VST3::ViewSize(int* width, int* height) {
  ViewRect rect = viewRect;
  constexpr int kSmallest = 5;
  // The stored rectangle is used only when it is at least 5 pixels each way. A 3 by 400 rectangle
  // makes the view be asked instead.
  if (rect.right - rect.left < kSmallest || rect.bottom - rect.top < kSmallest) {
    if (!view || view->getSize(&rect) != kResultOk) return false;
  }
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return true;
}

void VST3::ViewPlaced(int width, int height) {
  // The view is told its new size with its origin at zero.
  ViewRect rect{0, 0, width, height};
  if (view) view->onSize(&rect);
}

void VST3::DetachView() {
  NotifyEditorClosed();
  if (view) view->removed();
  DropView();
}

// The frame idles the view so that meters in it follow the processor.
int VST3::IdleInterval() { return editorIdleMs > 0 ? editorIdleMs : 30; }

void VST3::IdleView() { ForwardOutputValues(); }

// A plug-in may show its own about box and help; without them the frame's own are shown.
bool VST3::TakeCommand(unsigned command) {
  // A false result lets the frame show its own dialog. Without IEditController2, that is every
  // command.
  if (!controller2) return false;
  if (command == editor::kAbout) return controller2->openAboutBox(0) == kResultOk;
  if (command == editor::kHelp) return controller2->openHelp(0) == kResultOk;
  return false;
}

// The view goes before the run loop's handlers, which may belong to it.
void VST3::DropView() {
  view.reset();
  if (runLoop) {
    // The handlers are cleared before the run loop's reference is released.
    runLoop->Clear();
    runLoop->release();
    runLoop = nullptr;
  }
  viewRect = {};
  editorOpen = false;
}

HRESULT VST3::AttachEditor(HWND parent) {
  // A null parent detaches any current view and reports success.
  if (!parent) {
    if (view) {
      view->removed();
      view.reset();
    }
    editorOpen = false;
    return S_OK;
  }
  // An editor that is already open is left as it is, and S_FALSE is returned.
  if (editorOpen) return S_FALSE;
  if (!controller) return E_FAIL;
  view = Ref<IPlugView>::Adopt(controller->createView("editor"));
  if (!view) return E_FAIL;
  editorOpen = true;
  view->setFrame(plugFrame);
  // On Linux the parent is an X11 window id passed by value.
  view->attached(parent, kPlatformTypeX11EmbedWindowID);
  return S_OK;
}

// A view shown in the editor frame is only touched on the UI thread.
HRESULT VST3::KeyDown(int32_t key) {
  HRESULT hr = E_NOINTERFACE;
  auto press = [&] {
    if (view) hr = view->onKeyDown(0, static_cast<int16>(key), 0) == kResultOk ? S_OK : E_FAIL;
  };
  // When RunOnUi returns false, the key is sent on the calling thread. Without a view, the result
  // stays E_NOINTERFACE.
  if (!editor::RunOnUi(press)) press();
  return hr;
}

HRESULT VST3::KeyUp(int32_t key) {
  HRESULT hr = E_NOINTERFACE;
  auto release = [&] {
    if (view) hr = view->onKeyUp(0, static_cast<int16>(key), 0) == kResultOk ? S_OK : E_FAIL;
  };
  // Key releases follow the same thread rule as KeyDown, with the same E_NOINTERFACE result when
  // there is no view.
  if (!editor::RunOnUi(release)) release();
  return hr;
}

}  // namespace plexar
