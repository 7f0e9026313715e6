// A test container for component controls: container [PROGID|{CLSID}] [--load FILE].
//
// Places the control on its window at the control's size and shows its face; lists its
// properties from its type information with their current values (read-only, kept up to
// date); logs each event as it fires; saves the control's state to a file and loads a file
// into a new instance; opens the property frame with the control's pages; calls AboutBox.
// Event names, property values (when first read and when they change) and what the buttons
// did are also written to the standard output.
#include <algorithm>
#include <cstdio>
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
#include "platform/com/comptr.h"
#include "platform/com/typelib.h"
#include "platform/com/unknown_impl.h"
#include "platform/forms/window.h"

using namespace platform::com;
using namespace platform::forms;
namespace afx = platform::afx;
namespace gdi = platform::gdi;
namespace forms = platform::forms;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

constexpr int kSave = 10, kLoad = 11, kProperties = 12, kAbout = 13, kFile = 20, kName = 21;

std::string Line(BSTR s) { return s ? Utf8FromBstr(s) : std::string(); }

// A list of text lines on a white, sunken field (the newest at the bottom for a log).
class TextPane : public Control {
 public:
  TextPane(Form& owner, std::string name, gdi::FontSpec font, bool newestLast)
      : Control(owner, std::move(name)), font_(font), newestLast_(newestLast) {}
  void setLines(std::vector<std::string> lines) {
    if (lines == lines_) return;
    lines_ = std::move(lines);
    changed();
  }
  void paint(Image& t) const override {
    Rect r = bounds();
    t.fill(r, look::kWindow);
    DrawSunkenEdge(t, r);
    int h = gdi::LineHeight(font_);
    Rect inside{r.x + 4, r.y + 3, r.w - 8, r.h - 6};
    int rows = std::max(1, inside.h / h);
    std::size_t first = newestLast_ && lines_.size() > std::size_t(rows)
                            ? lines_.size() - std::size_t(rows) : 0;
    for (std::size_t i = first; i < lines_.size() && i < first + std::size_t(rows); ++i)
      gdi::DrawTextLine(t, inside.x, inside.y + int(i - first) * h, lines_[i], font_, look::kText,
                        inside);
  }

 private:
  gdi::FontSpec font_;
  bool newestLast_;
  std::vector<std::string> lines_;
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
    refresh_.setInterval(150);
    refresh_.onTimer = [this] { Refresh(); };
    refresh_.setEnabled(true);
    // A state file that cannot be loaded leaves a new instance in its place.
    if (initialLoad.empty() || !Load()) Place(nullptr);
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

  // Places a new instance of the control, new or from a stored state.
  bool Place(IStream* state) {
    Unplace();
    Form& w = *GetDialog()->window();
    site_ = std::make_unique<afx::ControlSite>(w, clsid_, afx::ControlSite::Placement{well_.x + 4, well_.y + 4, 0, 0, true});
    HRESULT hr = site_->Load(state);
    if (FAILED(hr)) {
      Note("échec du chargement du contrôle (" + std::to_string(hr) + ")");
      site_.reset();
      return false;
    }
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
      Note("pas de description des propriétés (" + std::to_string(hr) + ")");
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

  void Save() {
    ComPtr<IPersistStreamInit> persist;
    ComPtr<IStream> stream;
    STATSTG st{};
    if (!site_ || FAILED(site_->Dispatch()->QueryInterface(IID_IPersistStreamInit,
                                                           persist.put_void())) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) ||
        FAILED(persist->Save(stream.get(), FALSE)) || FAILED(stream->Stat(&st, 0))) {
      Note("état non enregistré : le contrôle ne le donne pas");
      return;
    }
    std::vector<char> bytes(std::size_t(st.cbSize));
    ULONG got = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    std::string path = FileName(), temp = path + ".tmp";
    std::error_code ec;
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(got));
      if (!out.flush()) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) std::filesystem::rename(temp, path, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      Note("état non enregistré dans " + path);
      return;
    }
    Note("état enregistré dans " + path + " (" + std::to_string(got) + " octets)");
  }

 public:
  // Loads the state file into a new instance; false (and the instance unchanged) when the file
  // is no regular file or cannot be read.
  bool Load() {
    std::string path = FileName();
    ComPtr<IStream> stream;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) {
      Note("état introuvable : " + path);
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      Note("état illisible : " + path);
      return false;
    }
    stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (!Place(stream.get())) return false;
    Note("état chargé de " + path + " dans une nouvelle instance");
    return true;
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

int main(int argc, char** argv) {
  std::string which = "QUORVEL.QuorvelCtrl.1", load;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--load" && i + 1 < argc) {
      load = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: container [PROGID|{CLSID}] [--load FILE]\n");
      return 0;
    } else {
      which = a;
    }
  }
  CLSID clsid{};
  if (auto guid = which.rfind('{', 0) == 0 ? ParseGuid(which) : std::nullopt)
    clsid = *guid;
  else if (FAILED(CLSIDFromProgID(which, &clsid))) {
    std::fprintf(stderr, "container: %s is not a registered class\n", which.c_str());
    return 1;
  }
  if (!Application::Init()) return 1;
  std::string stateFile = load.empty() ? "controle.etat" : load;
  {
    Container c(clsid, which, stateFile);
    c.initialLoad = load;
    c.DoModal();
  }
  Application::Shutdown();
  return 0;
}
