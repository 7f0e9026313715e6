/*
 * Keeps a process-wide table that maps numeric handles to window records, each holding a
 * procedure, a rectangle, visibility and an owner id. Each public call looks its record up under
 * the table mutex and releases the lock before calling the procedure, so a procedure may call back
 * into these functions. Ids come from a counter that only grows, so an erased id is never handed
 * out again. A form's record has no procedure and is linked to its form through a second map.
 * WindowForm walks the owner chain to reach that form. Destruction marks the record, sends
 * WM_DESTROY, destroys owned windows, and only then erases it.
 */
#include "platform/forms/window.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/forms/forms.h"

namespace platform::forms {

namespace {

// Held through shared_ptr so a record found before DestroyWindow erases it stays valid until the
// caller lets go.
struct Window {
  std::uint64_t id = 0;
  std::uint64_t owner = 0;
  Form* form = nullptr;  // set for a form's own handle
  WindowProc proc;
  WindowRect rect;
  bool visible = false;
  std::atomic<bool> destroying{false};  // read by PostMessage on any thread
};

struct Table {
  std::mutex lock;
  std::unordered_map<std::uint64_t, std::shared_ptr<Window>> windows;
  // Reverse of Window::form. Both entries are added together in FormWindow and erased together in
  // DestroyWindow.
  std::unordered_map<const Form*, std::uint64_t> forms;
  // Starts at 1 so id 0 stays free for the null handle; an owner of 0 means no owner.
  std::uint64_t next = 1;
};

Table& T() {
  static auto* table = new Table;  // kept to the end: posts may arrive during exit
  return *table;
}

// A handle is the id itself cast to a pointer type, so Handle(Id(h)) == h.
std::uint64_t Id(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }
HWND Handle(std::uint64_t id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }

// Returns a shared copy and drops the lock on return, so callers read the record's fields without
// holding the lock.
std::shared_ptr<Window> Find(HWND h) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  auto it = t.windows.find(Id(h));
  return it == t.windows.end() ? nullptr : it->second;
}

// Records made by FormWindow have no procedure, so messages to them answer 0.
LRESULT Call(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!w->proc) return 0;
  WindowProc proc = w->proc;  // the procedure may replace itself or destroy the window
  return proc(Handle(w->id), message, wParam, lParam);
}

// Collects only direct owned windows, as a snapshot under the lock. DestroyWindow can then recurse
// without holding it, because std::mutex cannot be locked again by the same thread.
std::vector<std::uint64_t> Owned(std::uint64_t owner) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  std::vector<std::uint64_t> ids;
  for (const auto& [id, w] : t.windows)
    if (w->owner == owner) ids.push_back(id);
  return ids;
}

// Looks the id up again at delivery time, so a window destroyed after posting gets nothing.
void Deliver(std::uint64_t id, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w = Find(Handle(id));
  if (!w || w->destroying) return;
  Call(w, message, wParam, lParam);
}

}  // namespace

HWND CreateWindow(const WindowCreate& create, WindowProc proc) {
  auto w = std::make_shared<Window>();
  w->proc = std::move(proc);
  w->rect = {create.x, create.y, create.width, create.height};
  w->visible = create.visible;
  {
    Table& t = T();
    std::lock_guard guard(t.lock);
    if (create.owner) {  // an owner on its way out would not take it along
      auto owner = t.windows.find(Id(create.owner));
      if (owner == t.windows.end() || owner->second->destroying) return nullptr;
    }
    w->id = t.next++;
    w->owner = Id(create.owner);
    t.windows.emplace(w->id, w);
  }
  const HWND h = Handle(w->id);
  // The lock is already released, so the procedure may destroy its own window during WM_CREATE;
  // the IsWindow check below catches that case.
  if (Call(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(create.createParams)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  return IsWindow(h) ? h : nullptr;
}

bool DestroyWindow(HWND h) {
  std::shared_ptr<Window> w = Find(h);
  // The flag makes nested calls from WM_DESTROY, or from an owner loop reaching this window again,
  // return false.
  if (!w || w->destroying) return false;
  w->destroying = true;
  Call(w, WM_DESTROY, 0, 0);
  // Owned windows go after the owner's WM_DESTROY but while the owner is still in the table, so
  // WindowForm still resolves for them during their own WM_DESTROY.
  for (std::uint64_t id : Owned(w->id)) DestroyWindow(Handle(id));
  Table& t = T();
  std::lock_guard guard(t.lock);
  t.windows.erase(w->id);
  if (w->form) t.forms.erase(w->form);
  return true;
}

bool IsWindow(HWND h) { return Find(h) != nullptr; }

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w = Find(h);
  return w ? Call(w, message, wParam, lParam) : 0;
}

bool PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w = Find(h);
  if (!w || w->destroying) return false;
  const std::uint64_t id = Id(h);
  Application::Post([id, message, wParam, lParam] { Deliver(id, message, wParam, lParam); });
  return true;
}

bool SetWindowPos(HWND h, int x, int y, int width, int height) {
  std::shared_ptr<Window> w = Find(h);
  if (!w) return false;
  // For example, width -5 becomes 0, and WM_SIZE fires if the old width was not 0.
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const bool resized = width != w->rect.width || height != w->rect.height;
  w->rect = {x, y, width, height};
  if (resized) Call(w, WM_SIZE, SIZE_RESTORED, MakeSizeParam(width, height));
  return true;
}

bool ShowWindow(HWND h, bool visible) {
  std::shared_ptr<Window> w = Find(h);
  if (!w) return false;
  if (w->visible == visible) return true;
  w->visible = visible;
  Call(w, WM_SHOWWINDOW, visible ? 1 : 0, 0);
  return true;
}

bool IsWindowVisible(HWND h) {
  std::shared_ptr<Window> w = Find(h);
  return w && w->visible;
}

bool GetWindowRect(HWND h, WindowRect* rect) {
  std::shared_ptr<Window> w = Find(h);
  if (!w || !rect) return false;
  *rect = w->rect;
  return true;
}

HWND GetOwner(HWND h) {
  std::shared_ptr<Window> w = Find(h);
  return w ? Handle(w->owner) : nullptr;
}

// Lookup and creation share one lock, so each form gets one handle. No WM_CREATE is sent, and the
// rectangle is the client size at this first call.
HWND FormWindow(Form& form) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  auto it = t.forms.find(&form);
  if (it != t.forms.end()) return Handle(it->second);
  auto w = std::make_shared<Window>();
  w->id = t.next++;
  w->form = &form;
  w->rect = {0, 0, form.clientWidth(), form.clientHeight()};
  t.windows.emplace(w->id, w);
  t.forms.emplace(&form, w->id);
  return Handle(w->id);
}

Form* WindowForm(HWND h) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  // For example, with form handle 1 owning 2 and 2 owning 3, a call on 3 checks 3, then 2, then 1
  // and returns 1's form. The walk stops at owner 0 or at an erased id.
  for (std::uint64_t id = Id(h); id != 0;) {
    auto it = t.windows.find(id);
    if (it == t.windows.end()) return nullptr;
    if (it->second->form) return it->second->form;
    id = it->second->owner;
  }
  return nullptr;
}

int LiveWindowCount() {
  Table& t = T();
  std::lock_guard guard(t.lock);
  return static_cast<int>(t.windows.size());
}

// The lock is released before DestroyWindow, which takes it itself and sends messages.
void FormWindowGone(Form& form) {
  std::uint64_t id = 0;
  {
    Table& t = T();
    std::lock_guard guard(t.lock);
    auto it = t.forms.find(&form);
    if (it == t.forms.end()) return;
    id = it->second;
  }
  DestroyWindow(Handle(id));
}

}  // namespace platform::forms
