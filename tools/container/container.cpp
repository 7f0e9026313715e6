// A test container for component controls: container [PROGID|{CLSID}] [--load FILE].
//
// Places the control on its window at the control's size and shows its face; lists its
// properties from its type information with their current values (read-only, kept up to
// date); logs each event as it fires; saves the control's state to a file and loads a file
// into a new instance, which takes the place of the current one only when the control takes
// every value of the file; opens the property frame with the control's pages; calls AboutBox.
// Event names, property values (when first read and when they change) and what the buttons
// did are also written to the standard output.
//
// A state is saved twice: the control's stream in FILE, and its values by name in FILE.txt,
// one `name = value` per line, for a person to read and edit. A file whose name ends in .txt
// is loaded (and saved) by name, any other as a stream. Escape closes the container's dialogs,
// never its own window. An unknown class or option ends it with a message and exit status 1.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/controlsite.h"
#include "platform/afx/dialog.h"
#include "platform/afx/olecontrol.h"
#include "platform/afx/propertyframe.h"
#include "platform/afx/textbag.h"
#include "platform/com/comptr.h"
#include "platform/com/typelib.h"
#include "platform/com/unknown_impl.h"
#include "platform/forms/window.h"
#include "platform/paths/paths.h"

using namespace platform::com;
using namespace platform::forms;
namespace afx = platform::afx;
namespace gdi = platform::gdi;
namespace forms = platform::forms;
namespace paths = platform::paths;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

constexpr int kSave = 10, kLoad = 11, kProperties = 12, kAbout = 13, kFile = 20, kName = 21;

std::string Line(BSTR s) { return s ? Utf8FromBstr(s) : std::string(); }

// An error code as the messages give it: in hexadecimal, with its name when it has one.
std::string CodeText(HRESULT hr) {
  static const struct {
    HRESULT hr;
    const char* name;
  } kNames[] = {
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {STG_E_READFAULT, "STG_E_READFAULT"},
      {STG_E_WRITEFAULT, "STG_E_WRITEFAULT"},
      {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL"},
      {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
      {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
      {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
  };
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
  for (const auto& k : kNames)
    if (k.hr == hr) return std::string(text) + " " + k.name;
  return text;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Why a file could not be read or written, in the program's language.
std::string Reason(int error) {
  switch (error) {
    case EACCES: case EPERM: return "accès refusé";
    case ENOENT: return "introuvable";
    case EISDIR: return "c'est un dossier";
    case ENOSPC: return "plus de place sur le disque";
    case EROFS: return "système de fichiers en lecture seule";
    default: return "erreur " + std::to_string(error);
  }
}

// The largest state file the container reads or writes: far beyond any control's values, and
// a file under /proc that says it is empty cannot fill the memory.
constexpr std::size_t kMaxStateBytes = 64u << 20;
const char kStateTooBig[] = "plus de 64 Mio";

// Why a state file could not be read, in the program's language (after the read, errno).
std::string ReadFailure(paths::ReadResult read) {
  switch (read) {
    case paths::ReadResult::kTooBig: return kStateTooBig;
    case paths::ReadResult::kNotRegular: return "ce n'est pas un fichier ordinaire";
    default: return Reason(errno);
  }
}

// Writes the bytes to the file through a temporary beside it; the reason of a failure, or "".
std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return Reason(errno);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  if (std::fclose(out) != 0 && ok) ok = false, error = errno;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (ok) return "";
  std::remove(temp.c_str());
  return Reason(error);
}

// A list of text lines on a white, sunken field (the newest at the bottom for a log). A line
// longer than the field wraps, between words where it can, its next rows indented; the wheel
// scrolls what does not fit.
class TextPane : public Control {
 public:
  TextPane(Form& owner, std::string name, gdi::FontSpec font, bool newestLast)
      : Control(owner, std::move(name)), font_(font), newestLast_(newestLast) {}
  void setLines(std::vector<std::string> lines) {
    if (lines == lines_) return;
    lines_ = std::move(lines);
    rows_.clear();
    changed();
  }
  void paint(Image& t) const override {
    Rect r = bounds();
    t.fill(r, look::kWindow);
    DrawSunkenEdge(t, r);
    int h = gdi::LineHeight(font_);
    Rect inside{r.x + 4, r.y + 3, r.w - 8, r.h - 6};
    const std::vector<Row>& rows = Rows(inside.w);
    const int shown = std::max(1, inside.h / h);
    const int hidden = std::max(0, int(rows.size()) - shown);
    scroll_ = std::clamp(scroll_, 0, hidden);
    const int first = newestLast_ ? hidden - scroll_ : scroll_;
    for (int i = first; i < int(rows.size()) && i < first + shown; ++i) {
      const Row& row = rows[std::size_t(i)];
      gdi::DrawTextLine(t, inside.x + (row.continued ? kIndent : 0), inside.y + (i - first) * h,
                        row.text, font_, look::kText, inside);
    }
  }
  void mouseWheel(int notches, int) override {
    scroll_ += newestLast_ ? 3 * notches : -3 * notches;  // away from the user: back up
    changed();
  }

 private:
  static constexpr int kIndent = 12;
  struct Row {
    std::string text;
    bool continued;  // a line's second row or later
  };
  // The lines cut into rows that fit `width` pixels (kept until the lines or width change).
  const std::vector<Row>& Rows(int width) const {
    if (!rows_.empty() && rowsWidth_ == width) return rows_;
    rows_.clear();
    rowsWidth_ = width;
    for (const std::string& line : lines_) {
      std::string rest = line;
      bool continued = false;
      do {
        std::size_t cut = Fit(rest, continued ? width - kIndent : width);
        rows_.push_back(Row{rest.substr(0, cut), continued});
        continued = true;
        while (cut < rest.size() && rest[cut] == ' ') ++cut;
        rest.erase(0, cut);
      } while (!rest.empty());
    }
    return rows_;
  }
  // How many bytes of the text start a row: all when they fit, else up to the last blank
  // that fits, else as many whole characters as fit (one at least).
  std::size_t Fit(const std::string& text, int width) const {
    if (gdi::TextWidth(text, font_) <= width) return text.size();
    std::vector<std::size_t> ends;  // ends of characters
    for (std::size_t i = 1; i <= text.size(); ++i)
      if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        ends.push_back(i);
    std::size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits; ends[hi] does not
    while (lo < hi) {
      std::size_t mid = (lo + hi + 1) / 2;
      if (gdi::TextWidth(text.substr(0, ends[mid - 1]), font_) <= width)
        lo = mid;
      else
        hi = mid - 1;
    }
    const std::size_t fits = lo ? ends[lo - 1] : ends.front();
    const std::size_t blank = text.rfind(' ', fits);
    return blank != std::string::npos && blank > 0 && fits < text.size() ? blank : fits;
  }

  gdi::FontSpec font_;
  bool newestLast_;
  std::vector<std::string> lines_;
  mutable std::vector<Row> rows_;
  mutable int rowsWidth_ = -1;
  mutable int scroll_ = 0;
};

// The control's face, as the control last drew it, in a sunken well.
class FacePane : public Control {
 public:
  FacePane(Form& owner, std::string name) : Control(owner, std::move(name)) {}
  afx::COleControl* control = nullptr;
  void redraw() { changed(); }
  void paint(Image& t) const override {
    Rect r = bounds();
    t.fill(r, look::kFace);
    DrawSunkenEdge(t, r);
    if (!control) return;
    const Image& face = control->GetControlImage();
    gdi::BitBlt(t, r.x + (r.w - face.width()) / 2, r.y + (r.h - face.height()) / 2, face.width(),
                face.height(), face, 0, 0, gdi::RasterOp::SrcCopy);
  }
};

// The event sink: every call is an event of the control's event interface (the connection
// point takes a sink by its IDispatch).
class EventSink final : public UnknownImpl<IDispatch, IID_IDispatch> {
 public:
  EventSink(ComPtr<ITypeInfo> events, std::function<void(const std::string&)> log)
      : events_(std::move(events)), log_(std::move(log)) {}
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    std::string name = "événement " + std::to_string(id);
    BSTR names[1] = {nullptr};
    UINT got = 0;
    if (events_ && SUCCEEDED(events_->GetNames(id, names, 1, &got)) && got) {
      name = Line(names[0]);
      SysFreeString(names[0]);
    }
    log_(name);
    return S_OK;
  }

 private:
  ComPtr<ITypeInfo> events_;
  std::function<void(const std::string&)> log_;
};

// The names of the values a control could not take from a property bag.
class ErrorLog final : public UnknownImpl<IErrorLog, IID_IErrorLog> {
 public:
  HRESULT AddError(LPCOLESTR name, EXCEPINFO*) override {
    names.push_back(name ? Utf8FromUtf16(name) : std::string("?"));
    return S_OK;
  }
  std::vector<std::string> names;
};

class Container : public afx::CDialog {
 public:
  Container(CLSID clsid, std::string name, std::string stateFile)
      : CDialog(0), clsid_(clsid), name_(std::move(name)), stateFile_(std::move(stateFile)) {
    constexpr std::uint32_t button = BS_PUSHBUTTON | WS_TABSTOP;
    auto label = [](const char* text, int x, int y, int cx) {
      return DialogItemTemplate{DialogItemClass::Static, text, IDC_STATIC, x, y, cx, 9, SS_LEFT};
    };
    InitModalIndirect(DialogTemplate{
        0, "Conteneur de contrôles", WS_POPUP | WS_CAPTION | WS_SYSMENU, "MS Sans Serif", 8, 0, 0,
        330, 271,
        {label("Contrôle :", 7, 8, 40),
         {DialogItemClass::Static, "", kName, 48, 8, 275, 9, SS_LEFT | SS_NOPREFIX},
         {DialogItemClass::Button, "Propriétés…", kProperties, 75, 22, 60, 14, button | WS_GROUP},
         {DialogItemClass::Button, "À propos…", kAbout, 141, 22, 60, 14, button},
         label("Fichier d'état :", 75, 43, 55),
         {DialogItemClass::Edit, stateFile_, kFile, 130, 41, 193, 13,
          WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
         {DialogItemClass::Button, "Enregistrer", kSave, 130, 58, 60, 14, button},
         {DialogItemClass::Button, "Charger", kLoad, 196, 58, 60, 14, button},
         label("Propriétés", 7, 78, 100), label("Événements", 170, 78, 100)},
        ""});
  }

  BOOL OnInitDialog() override {
    forms::Dialog* d = GetDialog();
    Form& w = *d->window();
    Rect client = static_cast<FramedForm*>(&w)->clientRect();
    auto units = d->baseUnits();
    auto px = [&](int x, int y, int cx, int cy) {
      return Rect{client.x + units.toPixelsX(x), client.y + units.toPixelsY(y),
                  units.toPixelsX(cx), units.toPixelsY(cy)};
    };
    face_ = &w.add<FacePane>("face");
    well_ = px(7, 22, 60, 50);
    face_->setBounds(well_.x, well_.y, well_.w, well_.h);
    properties_ = &w.add<TextPane>("properties", d->font(), false);
    Rect p = px(7, 88, 156, 176);
    properties_->setBounds(p.x, p.y, p.w, p.h);
    log_ = &w.add<TextPane>("events", d->font(), true);
    Rect l = px(170, 88, 153, 176);
    log_->setBounds(l.x, l.y, l.w, l.h);
    d->setItemText(kName, name_);
    d->onKey = [](int key, int) { return key == 27; };  // Escape is for the dialogs
    refresh_.setInterval(150);
    refresh_.onTimer = [this] { Refresh(); };
    refresh_.setEnabled(true);
    // A state file that cannot be loaded leaves a new instance in its place.
    if (initialLoad.empty() || !Load()) Place({}, nullptr);
    return TRUE;
  }

  BOOL OnCommand(int id, int code) override {
    if (code != BN_CLICKED) return CDialog::OnCommand(id, code);
    switch (id) {
      case kProperties: ShowProperties(); return TRUE;
      case kAbout:
        if (site_ && site_->Dispatch())
          DispCallMethod(site_->Dispatch(), DISPID_ABOUTBOX, nullptr, 0, nullptr);
        return TRUE;
      case kSave: Save(); return TRUE;
      case kLoad: Load(); return TRUE;
      default: return CDialog::OnCommand(id, code);
    }
  }
  void OnOK() override {}  // Enter in the file field does not close the container
  void OnCancel() override {
    refresh_.setEnabled(false);
    Unplace();
    CDialog::OnCancel();
  }

  // Loads the state file given on the command line into the first instance.
  std::string initialLoad;

 private:
  void Note(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    events_.push_back(text);
    while (events_.size() > 200) events_.pop_front();
    log_->setLines({events_.begin(), events_.end()});
  }

  // Makes a new instance of the control, new or from a stored state, and puts it in place of
  // the current one. False when it cannot be made, or when it does not take the state or one
  // of its values (*refusal then says why): the current instance stays as it is.
  bool Place(afx::ControlSite::State state, std::string* refusal) {
    Form& w = *GetDialog()->window();
    auto site = std::make_unique<afx::ControlSite>(
        w, clsid_, afx::ControlSite::Placement{well_.x + 4, well_.y + 4, 0, 0, true});
    ComPtr<ErrorLog> log = ComPtr<ErrorLog>::Attach(new ErrorLog);
    if (state.bag) state.log = log.get();
    HRESULT stateResult = S_OK;
    HRESULT hr = site->Load(state, &stateResult);
    if (FAILED(hr)) {
      Note("le contrôle n'a pas pu être créé (" + CodeText(hr) + ")");
      return false;
    }
    if (FAILED(stateResult) || !log->names.empty()) {
      std::string why = FAILED(stateResult) ? CodeText(stateResult) : "";
      if (!log->names.empty()) {
        why += why.empty() ? "" : ", ";
        why += log->names.size() == 1 ? "valeur illisible : " : "valeurs illisibles : ";
        for (std::size_t i = 0; i < log->names.size(); ++i)
          why += (i ? ", " : "") + log->names[i];
      }
      if (refusal) *refusal = why;
      return false;  // the new instance goes with its site
    }
    Unplace();
    site_ = std::move(site);
    IDispatch* d = site_->Dispatch();
    afx::COleControl* object = nullptr;
    if (SUCCEEDED(d->QueryInterface(afx::IID_COleControlObject, reinterpret_cast<void**>(&object))))
      object->InternalRelease();  // the site's reference keeps it
    face_->control = object;
    DescribeAndConnect(d);
    known_.clear();
    Refresh();
    return true;
  }

  void Unplace() {
    if (point_ && cookie_) point_->Unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
    face_->control = nullptr;
    site_.reset();
    props_.clear();
  }

  // The property list from the control's type information; the event interface from its
  // class's, connected to a sink that logs.
  void DescribeAndConnect(IDispatch* d) {
    ComPtr<ITypeInfo> info;
    HRESULT hr = d->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put());
    if (FAILED(hr)) {
      Note("pas de description des propriétés (" + CodeText(hr) + ")");
      return;
    }
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;
    auto nameOf = [&](MEMBERID id) {
      BSTR names[1] = {nullptr};
      UINT got = 0;
      std::string n;
      if (SUCCEEDED(info->GetNames(id, names, 1, &got)) && got) n = Line(names[0]);
      SysFreeString(names[0]);
      return n;
    };
    for (UINT i = 0; i < attr->cVars; ++i) {
      VARDESC* v = nullptr;
      if (FAILED(info->GetVarDesc(i, &v))) continue;
      props_.push_back({v->memid, nameOf(v->memid)});
      info->ReleaseVarDesc(v);
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f))) continue;
      if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0)
        props_.push_back({f->memid, nameOf(f->memid)});
      info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);

    ComPtr<ITypeLib> lib;
    UINT index = 0;
    ComPtr<ITypeInfo> coclass, events;
    if (FAILED(info->GetContainingTypeLib(lib.put(), &index)) ||
        FAILED(lib->GetTypeInfoOfGuid(clsid_, coclass.put())))
      return;
    TYPEATTR* ca = nullptr;
    if (FAILED(coclass->GetTypeAttr(&ca))) return;
    for (UINT i = 0; i < ca->cImplTypes && !events; ++i) {
      int flags = 0;
      HREFTYPE ref{};
      if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE) &&
          SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)))
        coclass->GetRefTypeInfo(ref, events.put());
    }
    coclass->ReleaseTypeAttr(ca);
    if (!events) return;
    TYPEATTR* ea = nullptr;
    if (FAILED(events->GetTypeAttr(&ea))) return;
    IID eventsIid = ea->guid;
    events->ReleaseTypeAttr(ea);

    ComPtr<afx::IConnectionPointContainer> points;
    if (FAILED(d->QueryInterface(afx::IID_IConnectionPointContainer, points.put_void())) ||
        FAILED(points->FindConnectionPoint(eventsIid, point_.put())))
      return;
    auto* sink = new EventSink(events, [this](const std::string& n) { Note(n); });
    point_->Advise(sink, &cookie_);
    sink->Release();
  }

  // The values now; a change is printed.
  void Refresh() {
    if (face_) face_->redraw();
    if (!site_ || !site_->Dispatch()) {
      properties_->setLines({});
      return;
    }
    std::vector<std::string> lines;
    for (const auto& p : props_) {
      Variant v, text;
      std::string value = "?";
      if (SUCCEEDED(DispGetProperty(site_->Dispatch(), p.id, v.get())) &&
          SUCCEEDED(VariantChangeType(text.get(), v.get(), VARIANT_ALPHABOOL, VT_BSTR)))
        value = Line(text->bstrVal);
      if (v->vt == VT_BSTR) value = "\"" + value + "\"";
      auto it = known_.find(p.name);
      if (it == known_.end() || it->second != value) {
        std::printf("propriété %s = %s\n", p.name.c_str(), value.c_str());
        known_[p.name] = value;
      }
      lines.push_back(p.name + " = " + value);
    }
    std::fflush(stdout);
    properties_->setLines(std::move(lines));
  }

  void ShowProperties() {
    if (!site_ || !site_->Dispatch()) return;
    ComPtr<ISpecifyPropertyPages> spec;
    CAUUID pages{0, nullptr};
    if (FAILED(site_->Dispatch()->QueryInterface(IID_ISpecifyPropertyPages, spec.put_void())) ||
        FAILED(spec->GetPages(&pages)) || pages.cElems == 0) {
      Note("le contrôle n'a pas de pages de propriétés");
      return;
    }
    IUnknown* object = site_->Dispatch();
    std::u16string caption = Utf16FromUtf8(name_);
    HWND owner = FormWindow(*GetDialog()->window());
    afx::OleCreatePropertyFrame(owner, 0, 0, caption.c_str(), 1, &object, pages.cElems,
                                pages.pElems, 0);
    CoTaskMemFree(pages.pElems);
    Refresh();
  }

  std::string FileName() const { return GetDialog()->itemText(kFile); }

  // The control's state as a stream's bytes, or by name as text; the control's error.
  HRESULT StateBytes(std::string* bytes) {
    ComPtr<IPersistStreamInit> persist;
    ComPtr<IStream> stream;
    STATSTG st{};
    HRESULT hr = site_->Dispatch()->QueryInterface(IID_IPersistStreamInit, persist.put_void());
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    if (SUCCEEDED(hr)) hr = persist->Save(stream.get(), FALSE);
    if (SUCCEEDED(hr)) hr = stream->Stat(&st, 0);
    if (FAILED(hr)) return hr;
    bytes->assign(std::size_t(st.cbSize), '\0');
    ULONG got = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes->data(), ULONG(bytes->size()), &got);
    bytes->resize(got);
    return S_OK;
  }
  HRESULT StateText(std::string* text) {
    ComPtr<IPersistPropertyBag> persist;
    HRESULT hr = site_->Dispatch()->QueryInterface(IID_IPersistPropertyBag, persist.put_void());
    if (FAILED(hr)) return hr;
    auto* bag = new afx::CTextPropertyBag;
    hr = persist->Save(bag, FALSE, TRUE);
    if (SUCCEEDED(hr)) *text = bag->Text();
    bag->Release();
    return hr;
  }

  void Save() {
    if (!site_ || !site_->Dispatch()) {
      Note("état non enregistré : aucun contrôle");
      return;
    }
    const std::string path = FileName();
    std::string bytes, text, why;
    const bool byName = EndsWith(path, ".txt");
    HRESULT hr = byName ? S_OK : StateBytes(&bytes);
    if (SUCCEEDED(hr)) hr = StateText(&text);
    if (FAILED(hr)) {
      Note("état non enregistré : le contrôle ne le donne pas (" + CodeText(hr) + ")");
      return;
    }
    if (bytes.size() > kMaxStateBytes || text.size() > kMaxStateBytes) {
      Note(std::string("état non enregistré : ") + kStateTooBig + ", il ne pourrait être rechargé");
      return;
    }
    const std::string textPath = byName ? path : path + ".txt";
    if (!byName && !(why = WriteFileAtomically(path, bytes)).empty()) {
      Note("état non enregistré dans " + path + " : " + why);
      return;
    }
    if (!(why = WriteFileAtomically(textPath, text)).empty()) {
      Note("état non enregistré dans " + textPath + " : " + why);
      return;
    }
    if (byName)
      Note("état enregistré par nom dans " + path);
    else
      Note("état enregistré dans " + path + " (" + std::to_string(bytes.size()) +
           " octets) et par nom dans " + textPath);
  }

 public:
  // Loads the state file into a new instance (a file ending in .txt by name, any other as a
  // stream), which takes the place of the current one. False when the file cannot be read or
  // the new instance does not take it: the current instance stays as it is.
  bool Load() {
    const std::string path = FileName();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
      Note("état introuvable : " + path);
      return false;
    }
    if (std::filesystem::is_directory(status)) {
      Note("état non chargé : " + path + " est un dossier");
      return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
      Note("état non chargé : " + path + " n'est pas un fichier ordinaire");
      return false;
    }
    std::string bytes;
    if (const paths::ReadResult read = paths::ReadWholeFile(path, kMaxStateBytes, &bytes);
        read != paths::ReadResult::kRead) {
      Note("état illisible : " + path + " (" + ReadFailure(read) + ")");
      return false;
    }
    std::string refusal;
    bool placed = false;
    if (EndsWith(path, ".txt")) {
      auto* bag = new afx::CTextPropertyBag;
      int line = 0;
      if (bag->Parse(bytes, &line))
        placed = Place({nullptr, bag}, &refusal);
      else
        Note("état illisible : " + path + ", ligne " + std::to_string(line) +
             " : « nom = valeur » attendu");
      bag->Release();
      if (line) return false;
    } else {
      ComPtr<IStream> stream;
      if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return false;
      stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
      stream->Seek(0, STREAM_SEEK_SET, nullptr);
      placed = Place({stream.get(), nullptr}, &refusal);
    }
    if (placed) {
      Note("état chargé de " + path + " dans une nouvelle instance");
      return true;
    }
    if (!refusal.empty())
      Note("état refusé par le contrôle : " + path + " (" + refusal + ") ; " +
           (site_ ? "le contrôle garde ses valeurs" : "nouvelle instance avec les valeurs par défaut"));
    return false;
  }

 private:
  struct Prop {
    DISPID id;
    std::string name;
  };
  CLSID clsid_;
  std::string name_, stateFile_;
  std::unique_ptr<afx::ControlSite> site_;
  FacePane* face_ = nullptr;
  TextPane* properties_ = nullptr;
  TextPane* log_ = nullptr;
  Rect well_;
  std::vector<Prop> props_;
  std::map<std::string, std::string> known_;
  std::deque<std::string> events_;
  ComPtr<afx::IConnectionPoint> point_;
  DWORD cookie_ = 0;
  Timer refresh_;
};

}  // namespace

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage : container [PROGID|{CLSID}] [--load FICHIER]\n"
               "  PROGID, {CLSID}  la classe du contrôle (QUORVEL.QuorvelCtrl.1 sans classe)\n"
               "  --load FICHIER   charge l'état de FICHIER dans le contrôle : par nom si son nom\n"
               "                   finit par .txt (une ligne « nom = valeur » par propriété),\n"
               "                   sinon le flux du contrôle\n"
               "  -h, --help       cette aide\n");
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "container : %s\n", message.c_str());
  return 1;
}

// A command line that makes no sense: the reason and the usage, status 2.
int BadCommandLine(const std::string& message) {
  Refuse(message);
  Usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which, load;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--load") {
      if (i + 1 >= argc) return BadCommandLine("--load demande un fichier");
      load = argv[++i];
    } else if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      return BadCommandLine("option inconnue : " + a);
    } else if (!which.empty()) {
      return BadCommandLine("une seule classe à la fois (" + which + ", " + a + ")");
    } else {
      which = a;
    }
  }
  if (which.empty()) which = "QUORVEL.QuorvelCtrl.1";
  // The class, by its identifier or its ProgID, must be one the registry serves.
  CLSID clsid{};
  HRESULT hr = S_OK;
  if (which[0] == '{') {
    auto guid = ParseGuid(which);
    if (!guid)
      return Refuse(which + " n'est pas un identifiant de classe (" +
                        CodeText(CO_E_CLASSSTRING) + ")");
    clsid = *guid;
  } else {
    hr = CLSIDFromProgID(which, &clsid);
  }
  ComPtr<IClassFactory> factory;
  if (SUCCEEDED(hr))
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          factory.put_void());
  if (FAILED(hr))
    return Refuse(which + " n'est pas une classe enregistrée (" + CodeText(hr) + ")");
  factory.reset();
  if (!Application::Init()) return Refuse("pas d'affichage");
  std::string stateFile = load.empty() ? "controle.etat" : load;
  {
    Container c(clsid, which, stateFile);
    c.initialLoad = load;
    c.DoModal();
  }
  Application::Shutdown();
  return 0;
}
