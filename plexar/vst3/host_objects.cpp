// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/vst3/host_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plexar::vst3 {

// Implements the host callbacks that a VST 3 plug-in calls into. Most of them forward to the
// HostOwner, and once Detach has cleared the owner they fall back to an answer such as kResultOk,
// 0 or null. The parameter change list keeps its queues across Clear and hands them out again. The
// attribute list stores typed values by name under a mutex. The menu holds a reference on every
// target it keeps and releases them all when it is destroyed.
void ReportUnknownRequest() {
  // Prints only when the variable is set at all.
  if (std::getenv("TESSARY_DEBUG")) std::fputs("Unknown request failed\r\n", stderr);
}

tresult MyHostApplication::getName(String128 name) {
  if (!name) return kInvalidArgument;
  static constexpr char16 kName[] = u"Tarnwick";
  // Copies the whole array, including its terminating zero.
  std::memcpy(name, kName, sizeof kName);
  return kResultOk;
}

tresult MyHostApplication::createInstance(TUID cid, TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // Only messages are made: iid must be IMessage's, and so must cid when it is given. The new
  // message carries one reference for the caller.
  if (IMessage::iid.Matches(iid) && (!cid || IMessage::iid.Matches(cid))) {
    *obj = static_cast<IMessage*>(new MyMessage(owner()));
    return kResultOk;
  }
  return kResultFalse;
}

tresult MyComponentHandler::performEdit(ParamID id, ParamValue value) {
  if (HostOwner* o = owner()) o->PerformEdit(id, value);
  // Answers kResultOk even after Detach, when the edit goes nowhere.
  return kResultOk;
}

tresult MyComponentHandler2::setDirty(TBool state) {
  if (HostOwner* o = owner()) o->SetDirty(state != 0);
  return kResultOk;
}

IContextMenu* MyComponentHandler3::createContextMenu(IPlugView* view, const ParamID* param) {
  HostOwner* o = owner();
  void* handle = o ? o->OfferContextMenu(view, param) : nullptr;
  // No owner, or an owner with no menu to offer, means no menu is returned.
  return handle ? new MyMenu(o, handle) : nullptr;
}

tresult MyPlugFrame::resizeView(IPlugView* view, ViewRect* rect) {
  if (!view || !rect) return kInvalidArgument;
  if (HostOwner* o = owner()) o->ResizeView(view, rect);
  // The view is resized by its own onSize whether or not an owner saw the request, and that result
  // is what gets returned.
  return view->onSize(rect);
}

int32 MyEventList::getEventCount() {
  HostOwner* o = owner();
  return o ? o->InputEventCount() : 0;
}

tresult MyEventList::getEvent(int32 index, Event& e) {
  HostOwner* o = owner();
  // Fails the same way for a detached list and for an index that the owner rejects.
  return o && o->InputEvent(index, e) ? kResultOk : kInvalidArgument;
}

tresult MyEventList::addEvent(Event& e) {
  if (HostOwner* o = owner()) o->OutputEvent(e);
  return kResultOk;
}

tresult MyIParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= getPointCount()) return kInvalidArgument;
  sampleOffset = points_[static_cast<size_t>(index)].first;
  value = points_[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult MyIParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  // Points are appended in the order they arrive, not sorted by sample offset.
  points_.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

IParamValueQueue* MyParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues_[static_cast<size_t>(index)];
}

IParamValueQueue* MyParameterChanges::addParameterData(const ParamID& id, int32& index) {
  auto append = [&] {
    // After Clear, queues past used_ are reused. With 3 queues kept, appends fill slots 0 to 2 and
    // only the fourth append allocates.
    if (used_ < queues_.size()) {
      queues_[used_]->Reuse(id);
    } else {
      queues_.push_back(new MyIParamValueQueue(owner(), id));
    }
    index = static_cast<int32>(used_++);
    return queues_[static_cast<size_t>(index)];
  };
  // Without a lock the append runs unguarded.
  if (!lock_) return append();
  common::WriteGuard guard(*lock_);
  return append();  // borrowed: the list keeps the reference
}

MyParameterChanges::~MyParameterChanges() {
  // Releases every queue held, whether or not it is in use.
  for (MyIParamValueQueue* queue : queues_) queue->release();
}

template <class T>
const T* MyAttrs::Get(AttrID id) {
  if (!id) return nullptr;
  auto it = values_.find(id);
  // A value stored under another type reads as absent, so getInt on a float attribute gives
  // kResultFalse.
  return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

tresult MyAttrs::setInt(AttrID id, int64 value) {
  if (!id) return kInvalidArgument;
  std::lock_guard guard(mutex_);
  values_[id] = value;
  return kResultOk;
}

tresult MyAttrs::getInt(AttrID id, int64& value) {
  std::lock_guard guard(mutex_);
  const int64* v = Get<int64>(id);
  if (!v) return kResultFalse;
  value = *v;
  return kResultOk;
}

tresult MyAttrs::setFloat(AttrID id, double value) {
  if (!id) return kInvalidArgument;
  std::lock_guard guard(mutex_);
  values_[id] = value;
  return kResultOk;
}

tresult MyAttrs::getFloat(AttrID id, double& value) {
  std::lock_guard guard(mutex_);
  const double* v = Get<double>(id);
  if (!v) return kResultFalse;
  value = *v;
  return kResultOk;
}

tresult MyAttrs::setString(AttrID id, const TChar* string) {
  if (!id || !string) return kInvalidArgument;
  std::lock_guard guard(mutex_);
  values_[id] = std::u16string(string);
  return kResultOk;
}

tresult MyAttrs::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
  std::lock_guard guard(mutex_);
  const std::u16string* v = Get<std::u16string>(id);
  if (!v || !string) return kResultFalse;
  // Truncates to fit and adds a terminating zero: 10 bytes give room 5, so at most 4 characters
  // are copied.
  size_t room = sizeInBytes / sizeof(TChar);
  if (room == 0) return kResultFalse;
  size_t n = std::min(v->size(), room - 1);
  std::memcpy(string, v->data(), n * sizeof(TChar));
  string[n] = 0;
  return kResultOk;
}

tresult MyAttrs::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  // Null data is allowed only with size 0, which stores an empty byte vector.
  if (!id || (!data && sizeInBytes)) return kInvalidArgument;
  std::lock_guard guard(mutex_);
  auto* bytes = static_cast<const uint8_t*>(data);
  values_[id] = std::vector<uint8_t>(bytes, bytes + sizeInBytes);
  return kResultOk;
}

tresult MyAttrs::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  std::lock_guard guard(mutex_);
  const auto* v = Get<std::vector<uint8_t>>(id);
  if (!v) return kResultFalse;
  data = v->data();  // valid until the attribute is replaced or the list released
  sizeInBytes = static_cast<uint32>(v->size());
  return kResultOk;
}

MyMenu::~MyMenu() {
  // Drops the references taken by addItem.
  for (auto& [item, target] : items_) {
    if (target) target->release();
  }
}

tresult MyMenu::getItem(int32 index, Item& item, IContextMenuTarget** target) {
  if (index < 0 || index >= getItemCount()) return kInvalidArgument;
  auto& entry = items_[static_cast<size_t>(index)];
  item = entry.first;
  if (target) {
    // The caller gets its own reference: a stored target is addRef'd, and an item without one gets
    // a new MyMenuTarget.
    if (entry.second) {
      entry.second->addRef();
      *target = entry.second;
    } else {
      *target = new MyMenuTarget(owner());
    }
  }
  return kResultOk;
}

tresult MyMenu::addItem(const Item& item, IContextMenuTarget* target) {
  if (target) target->addRef();
  items_.emplace_back(item, target);
  return kResultOk;
}

tresult MyMenu::removeItem(const Item& item, IContextMenuTarget* target) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // Both the tag and the target pointer must match, and only the first such item is removed.
    if (it->first.tag == item.tag && it->second == target) {
      if (target) target->release();
      items_.erase(it);
      return kResultOk;
    }
  }
  return kResultFalse;
}

tresult MyMenuTarget::executeMenuItem(int32 tag) {
  if (HostOwner* o = owner()) o->ExecuteMenuItem(tag);
  return kResultOk;
}

}  // namespace plexar::vst3
