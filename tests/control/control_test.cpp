// The control as a host drives it: values, Action, NbJoystick, persistence, the property
// browser, the pages, the face and its size.
#include <SDL.h>

#include "platform/afx/ocidl.h"
#include "platform/afx/textbag.h"
#include "platform/forms/forms.h"
#include "platform/gdi/image.h"
#include "tests/afx/allocation_cap.h"
#include "tests/control/control_fixture.h"

using namespace controltest;
using namespace quorvel;

namespace {

constexpr DISPID kStrings[] = {dispidFichierMIDI, dispidFichierWAVE, dispidFichierINI,
                               dispidChampINI,    dispidSectionINI,  dispidValeurINI,
                               dispidFichierHLP,  dispidRubriqueHLP, dispidRegClef,
                               dispidRegNom,      dispidRegValeur,   dispidNomURL};
constexpr DISPID kBooleans[] = {dispidExisteMIDI, dispidExisteWAVE, dispidPlayMIDI,
                                dispidPlayWAVE,   dispidBoucleMIDI, dispidBoucleWAVE};

}  // namespace

// A stored Action value, as a host's saved form can hold one: the state saved, its Action
// (after the version and the extent) changed, and loaded back.
static void StoreActionInto(IDispatch* d, std::int16_t value) {
  ComPtr<IPersistStreamInit> p;
  ASSERT_EQ(d->QueryInterface(IID_IPersistStreamInit, p.put_void()), S_OK);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(p->Save(s.get(), TRUE), S_OK);
  unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  s->Seek(12, STREAM_SEEK_SET, nullptr);
  s->Write(bytes, 2, nullptr);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(p->Load(s.get()), S_OK);
}

// A freshly made control, before any write, reads zero for every number and boolean, empty for
// every string, and reports no unsaved changes.
TEST_F(ControlTest, ANewControlHasItsDefaults) {
  EXPECT_EQ(Number(dispidAction), 0);
  EXPECT_EQ(Number(dispidRegClefBase), 0);
  EXPECT_EQ(Number(dispidNbJoystick), 0);  // no joystick here
  for (DISPID id : kBooleans) EXPECT_EQ(Number(id), 0) << id;
  for (DISPID id : kStrings) EXPECT_EQ(Text(id), "") << id;
  EXPECT_EQ(Persist(ctrl.get())->IsDirty(), S_FALSE);
}

TEST_F(ControlTest, ActionReadsZeroAfterEveryWriteAndMarksTheControlModified) {
  // The codes include the int16 extremes 32767 and -32768 as well as -1, so writes at either end
  // of the range are also checked for running and then reading back 0.
  for (int code : {0, 4, 5, 6, 7, 13, -1, 32767, -32768}) {
    // Each code gets a fresh control, so IsDirty reflects only that one write. The helpers without
    // a control argument act on ctrl, which is why the new control is put there.
    ComPtr<IDispatch> c = NewControl();
    ctrl = c;
    Action(code);
    EXPECT_EQ(Number(dispidAction), 0) << code;
    EXPECT_EQ(Persist(ctrl.get())->IsDirty(), S_OK) << code;
  }
  // Without a window the playback codes start and stop nothing.
  EXPECT_EQ(Number(dispidPlayWAVE), 0);
  EXPECT_EQ(Number(dispidPlayMIDI), 0);
  // 40000 is above 32767, the largest int16, so converting it for the two-byte Action fails with
  // DISP_E_OVERFLOW instead of being truncated.
  Variant tooBig(MakeVariantI4(40000));
  EXPECT_EQ(DispPutProperty(ctrl.get(), dispidAction, *tooBig.get()), DISP_E_OVERFLOW);
}

TEST_F(ControlTest, EveryPropertyWriteMarksTheControlModified) {
  // DISPIDs 2 to 21 cover every property after Action. NbJoystick and RegClefBase are two-byte
  // integers and get the number 2; every other id gets the string "1".
  for (DISPID id = 2; id <= 21; ++id) {
    ComPtr<IDispatch> c = NewControl();
    ctrl = c;
    Put(id, id == dispidNbJoystick || id == dispidRegClefBase ? MakeVariantI2(2)
                                                              : MakeVariantString("1"));
    EXPECT_EQ(Persist(ctrl.get())->IsDirty(), S_OK) << id;
  }
  // Out-of-range values are stored as written.
  Put(dispidRegClefBase, MakeVariantI2(-9));
  EXPECT_EQ(Number(dispidRegClefBase), -9);
}

TEST_F(ControlTest, NbJoystickIsTheCountOfAnsweringJoysticks) {
  // With no joystick attached, a write to NbJoystick is accepted but the value reads back as the
  // count of joysticks, here 0, never as 5.
  Put(dispidNbJoystick, MakeVariantI2(5));
  EXPECT_EQ(Number(dispidNbJoystick), 0);

  // SDL's virtual joysticks answer like real ones, without a display.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  // The arguments after the type are 2 axes, 4 buttons and 0 hats. SDL returns the new device
  // index, or -1 on failure.
  int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(first, 0) << SDL_GetError();
  ComPtr<IDispatch> one = NewControl();  // counted when made and when initialised
  EXPECT_EQ(Number(one.get(), dispidNbJoystick), 1);
  // The fixture's control already existed before the joystick was attached, yet after this write
  // it reads 1. The count therefore follows the joysticks present at the time, not only those
  // present at creation.
  Put(dispidNbJoystick, MakeVariantI2(5));
  EXPECT_EQ(Number(dispidNbJoystick), 1);
  int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(second, 0) << SDL_GetError();
  ComPtr<IDispatch> two = NewControl();
  EXPECT_EQ(Number(two.get(), dispidNbJoystick), 2);
  // The joysticks are detached and the subsystem is shut down, so the controls in later tests
  // count 0 again.
  SDL_JoystickDetachVirtual(second);
  SDL_JoystickDetachVirtual(first);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Nineteen values are kept: Action, the six booleans, eleven of the twelve strings and
// RegClefBase.
TEST_F(ControlTest, PersistenceKeepsTheNineteenValuesButNotNomUrl) {
  for (std::size_t i = 0; i < std::size(kStrings); ++i)
    Put(kStrings[i], MakeVariantString("« valeur " + std::to_string(i) + " »"));
  for (DISPID id : kBooleans) Put(id, MakeVariantBool(true));
  Put(dispidRegClefBase, MakeVariantI2(3));
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(Persist(ctrl.get())->Save(s.get(), TRUE), S_OK);
  // Save with fClearDirty TRUE clears the modified flag.
  EXPECT_EQ(Persist(ctrl.get())->IsDirty(), S_FALSE);

  ComPtr<IDispatch> loaded = NewControl(false);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(Persist(loaded.get())->Load(s.get()), S_OK);
  EXPECT_EQ(Persist(loaded.get())->IsDirty(), S_FALSE);
  for (std::size_t i = 0; i < std::size(kStrings); ++i)
    EXPECT_EQ(Text(loaded.get(), kStrings[i]),
              kStrings[i] == dispidNomURL ? "" : "« valeur " + std::to_string(i) + " »");
  // Booleans come back as VARIANT_TRUE (-1), not as the 1 of a C++ true.
  for (DISPID id : kBooleans) EXPECT_EQ(Number(loaded.get(), id), VARIANT_TRUE) << id;
  EXPECT_EQ(Number(loaded.get(), dispidRegClefBase), 3);
  // Action always reads 0, and NbJoystick is a live count, so neither depends on what the stream
  // held.
  EXPECT_EQ(Number(loaded.get(), dispidAction), 0);
  EXPECT_EQ(Number(loaded.get(), dispidNbJoystick), 0);

  // A state cut short anywhere gives a control with the defaults and an error.
  STATSTG st{};
  s->Stat(&st, 0);
  // The cuts are one byte short, half the size, 7 bytes (inside the version and extent) and empty.
  // They run in decreasing order because each SetSize shrinks the same stream further.
  for (std::uint64_t cut : {st.cbSize - 1, st.cbSize / 2, std::uint64_t(7), std::uint64_t(0)}) {
    s->SetSize(cut);
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    ComPtr<IDispatch> damaged = NewControl(false);
    Put(dispidFichierWAVE, MakeVariantString("x"));
    EXPECT_EQ(Persist(damaged.get())->Load(s.get()), STG_E_READFAULT) << cut;
    // Even a cut near the end restores no earlier field: the damaged control keeps every default.
    for (DISPID id : kStrings) EXPECT_EQ(Text(damaged.get(), id), "") << cut;
    for (DISPID id : kBooleans) EXPECT_EQ(Number(damaged.get(), id), 0) << cut;
    EXPECT_EQ(Number(damaged.get(), dispidRegClefBase), 0);
  }
}

TEST_F(ControlTest, ThePropertyBrowserShowsAndListsTheCodes) {
  ComPtr<IPerPropertyBrowsing> b;
  ASSERT_EQ(ctrl->QueryInterface(IID_IPerPropertyBrowsing, b.put_void()), S_OK);
  // Fetches the browser's display text for one property as UTF-8 and frees the returned BSTR.
  auto display = [&](DISPID id) {
    BSTR s = nullptr;
    EXPECT_EQ(b->GetDisplayString(id, &s), S_OK);
    std::string t = Utf8FromBstr(s);
    SysFreeString(s);
    return t;
  };
  struct {
    DISPID id;
    int value;
    const char* text;
  } shown[] = {
      {dispidAction, 0, " 0= aucune"},        {dispidAction, 8, " 8= Ecrire Registres"},
      {dispidAction, 12, "12= Connection URL"}, {dispidAction, 13, " 0= aucune"},
      {dispidAction, -1, " 0= aucune"},       {dispidRegClefBase, 2, "2= HKEY_LOCAL_MACHINE"},
      {dispidRegClefBase, 4, "0= HKEY_CLASSES_ROOT"}, {dispidRegClefBase, -1, "0= HKEY_CLASSES_ROOT"},
  };
  for (const auto& s : shown) {
    if (s.id == dispidAction)
      StoreActionInto(ctrl.get(), std::int16_t(s.value));  // a written Action runs and reads 0 again
    else
      Put(s.id, MakeVariantI2(std::int16_t(s.value)));
    EXPECT_EQ(display(s.id), s.text) << s.value;
  }
  BSTR none = nullptr;
  // String properties have no display text, so the browser answers E_NOTIMPL.
  EXPECT_EQ(b->GetDisplayString(dispidFichierWAVE, &none), E_NOTIMPL);

  // Action lists 13 codes, 0 to 12, and RegClefBase lists 4, 0 to 3. Each cookie equals its index.
  for (auto [id, count] : {std::pair{dispidAction, 13u}, std::pair{dispidRegClefBase, 4u}}) {
    CALPOLESTR strings{};
    CADWORD cookies{};
    ASSERT_EQ(b->GetPredefinedStrings(id, &strings, &cookies), S_OK);
    ASSERT_EQ(strings.cElems, count);
    ASSERT_EQ(cookies.cElems, count);
    for (ULONG i = 0; i < count; ++i) {
      EXPECT_EQ(cookies.pElems[i], i);
      std::string text = Utf8FromUtf16(strings.pElems[i]);
      // The prefix is 3 characters for Action, as in " 5=" or "12=", and 2 for RegClefBase, as in
      // "3=".
      EXPECT_EQ(text.substr(0, id == dispidAction ? 3 : 2),
                (id == dispidAction && i < 10 ? " " : "") + std::to_string(i) + "=");
      CoTaskMemFree(strings.pElems[i]);
      Variant value;
      value->vt = VT_BSTR;
      // The variant starts out as a BSTR, so the check shows that GetPredefinedValue replaces it
      // with the VT_I4 cookie.
      value->bstrVal = SysAllocStringUtf8("effacé d'abord");
      ASSERT_EQ(b->GetPredefinedValue(id, i, value.get()), S_OK);
      EXPECT_EQ(value->vt, VT_I4);
      EXPECT_EQ(value->lVal, std::int32_t(i));
    }
    // Each string was freed in the loop. Only the two arrays remain to free.
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
  }
  CALPOLESTR strings{};
  CADWORD cookies{};
  // NomURL has no list: the call fails and leaves the string array empty.
  EXPECT_EQ(b->GetPredefinedStrings(dispidNomURL, &strings, &cookies), E_NOTIMPL);
  EXPECT_EQ(strings.cElems, 0u);
}

TEST_F(ControlTest, ListsItsTwoPagesAndServesItsMethods) {
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(ctrl->QueryInterface(IID_ISpecifyPropertyPages, pages.put_void()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 2u);
  // The pages come in this order, the first page before the second.
  EXPECT_EQ(ids.pElems[0], CLSID_QuorvelPropPage);
  EXPECT_EQ(ids.pElems[1], CLSID_QuorvelPpg2);
  CoTaskMemFree(ids.pElems);
  // The methods are served; called without their arguments they say so.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // DISPIDs 22 to 29 are the control's eight methods. Invoked with no arguments, each one rejects
  // the call before doing anything.
  for (DISPID id = 22; id <= 29; ++id)
    EXPECT_EQ(ctrl->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT)
        << id;
  CLSID clsid{};
  ASSERT_EQ(Persist(ctrl.get())->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Quorvel);
}

// A host asks for the type information in its own locale (French, neutral, US English): each
// gets the control's, registered or not for that locale.
TEST_F(ControlTest, GivesItsTypeInformationInAnyLocale) {
  for (LCID lcid : {LCID(0x40C), LCID(0), LCID(0x409)}) {
    ComPtr<IDispatch> d = NewControl();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, lcid, info.put()), S_OK) << lcid;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, DIID__DQuorvel);
    // 21 is the property count, ids 1 to 21. It is the same whichever locale is asked for.
    EXPECT_EQ(attr->cVars, 21);
    info->ReleaseTypeAttr(attr);
  }
}

// A host walks from each dispatch interface to its base: IDispatch of the standard OLE
// library, with its members, and from there to IUnknown.
TEST_F(ControlTest, ItsDispatchInterfacesDeriveFromTheStandardIDispatch) {
  ComPtr<ITypeInfo> dispatch, coclass, events;
  ASSERT_EQ(ctrl->GetTypeInfo(0, 0, dispatch.put()), S_OK);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(dispatch->GetContainingTypeLib(lib.put(), nullptr), S_OK);
  // The coclass lists the default interface at index 0 and the event source at index 1.
  ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Quorvel, coclass.put()), S_OK);
  HREFTYPE ref = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, events.put()), S_OK);

  // Collects the name of each function in a type, in order, looked up by its member id.
  auto names = [](ITypeInfo* t) {
    TYPEATTR* a = nullptr;
    EXPECT_EQ(t->GetTypeAttr(&a), S_OK);
    std::vector<std::string> out;
    for (UINT i = 0; i < a->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      EXPECT_EQ(t->GetFuncDesc(i, &f), S_OK);
      BSTR name = nullptr;
      UINT got = 0;
      EXPECT_EQ(t->GetNames(f->memid, &name, 1, &got), S_OK);
      out.push_back(Utf8FromBstr(name));
      SysFreeString(name);
      t->ReleaseFuncDesc(f);
    }
    t->ReleaseTypeAttr(a);
    return out;
  };
  // The base of a type: its one implemented type, and that type's attributes.
  auto base = [](ITypeInfo* t, TYPEATTR* expect) {
    TYPEATTR* a = nullptr;
    EXPECT_EQ(t->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->cImplTypes, 1);
    t->ReleaseTypeAttr(a);
    HREFTYPE r = 0;
    ComPtr<ITypeInfo> b;
    EXPECT_EQ(t->GetRefTypeOfImplType(0, &r), S_OK);
    EXPECT_EQ(t->GetRefTypeInfo(r, b.put()), S_OK);
    // If the lookup failed, expect is left unchanged and a null pointer is returned, which the
    // caller's ASSERT_TRUE catches.
    if (b) {
      TYPEATTR* ba = nullptr;
      EXPECT_EQ(b->GetTypeAttr(&ba), S_OK);
      *expect = *ba;
      b->ReleaseTypeAttr(ba);
    }
    return b;
  };
  for (ITypeInfo* t : {dispatch.get(), events.get()}) {
    TYPEATTR attr{};
    ComPtr<ITypeInfo> idispatch = base(t, &attr);
    ASSERT_TRUE(idispatch);
    EXPECT_EQ(attr.guid, IID_IDispatch);
    EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
    EXPECT_EQ(names(idispatch.get()),
              (std::vector<std::string>{"GetTypeInfoCount", "GetTypeInfo", "GetIDsOfNames",
                                        "Invoke"}));
    ComPtr<ITypeLib> stdole;
    ASSERT_EQ(idispatch->GetContainingTypeLib(stdole.put(), nullptr), S_OK);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(stdole->GetLibAttr(&la), S_OK);
    EXPECT_EQ(la->guid, LIBID_StdOle);
    // Major version 2 is the standard OLE library that declares IDispatch.
    EXPECT_EQ(la->wMajorVerNum, 2);
    stdole->ReleaseTLibAttr(la);
    ComPtr<ITypeInfo> iunknown = base(idispatch.get(), &attr);
    ASSERT_TRUE(iunknown);
    EXPECT_EQ(attr.guid, IID_IUnknown);
    EXPECT_EQ(names(iunknown.get()),
              (std::vector<std::string>{"QueryInterface", "AddRef", "Release"}));
  }
  // The control's own members stay its own; the table IDispatch gives holds seven functions.
  TYPEATTR* a = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&a), S_OK);
  EXPECT_EQ(a->cVars, 21);
  // Nine functions: the eight methods and AboutBox.
  EXPECT_EQ(a->cFuncs, 9);
  // The vtable holds 3 IUnknown slots plus 4 IDispatch slots, 7 in all, at 4 bytes each: 28 bytes.
  EXPECT_EQ(a->cbSizeVft, 7 * 4);
  dispatch->ReleaseTypeAttr(a);
  ComPtr<ITypeLib> registered;
  // The standard library must also load by registration, as version 2.0 with locale 0.
  EXPECT_EQ(LoadRegTypeLib(LIBID_StdOle, 2, 0, 0, registered.put()), S_OK);
}

// The properties verb, as a host's menu sends it (by number or as the standard verb), shows
// the pages in a frame titled with the control's name.
TEST_F(ControlTest, ThePropertiesVerbShowsThePagesInAFrame) {
  namespace forms = platform::forms;
  namespace afx = platform::afx;
  // Headless mode lets the frame run without a display.
  forms::Application::Init(forms::Application::Mode::Headless);
  ComPtr<afx::IOleObject> ole;
  ASSERT_EQ(ctrl->QueryInterface(afx::IID_IOleObject, ole.put_void()), S_OK);
  // The standard properties verb and verb 1 must both open the same frame.
  for (LONG verb : {afx::OLEIVERB_PROPERTIES, LONG(1)}) {
    std::string caption;
    // The hook runs when the frame is shown modally. It records the caption and presses Escape so
    // that DoVerb can return.
    forms::Application::SetModalHook([&](forms::Form& f) {
      caption = f.caption();
      forms::Application::InjectKeyDown(f, 27);  // Escape: Annuler
    });
    EXPECT_EQ(ole->DoVerb(verb, nullptr, nullptr, nullptr), S_OK) << verb;
    EXPECT_EQ(caption, "Propriétés de Quorvel Control") << verb;
  }
  // The hook is cleared so that no later modal form is closed by it.
  forms::Application::SetModalHook(nullptr);
}

TEST_F(ControlTest, DrawsItsFaceAndSnapsBackToItsSize) {
  auto* c = Object(ctrl.get());
  ASSERT_TRUE(c);
  int cx = 0, cy = 0;
  c->GetControlSize(&cx, &cy);
  // 28 by 28 is the face bitmap's size, checked against the image on the next lines.
  EXPECT_EQ(cx, 28);
  EXPECT_EQ(cy, 28);
  const platform::gdi::Image face = platform::gdi::LoadImage(FACE_BMP);
  ASSERT_EQ(face.width(), 28);

  // Before its window exists nothing is drawn.
  c->InvalidateControl();
  // With no window yet, invalidating draws nothing, so the image still differs from the face.
  EXPECT_NE(c->GetControlImage(), face);
  ASSERT_EQ(c->WindowProc(platform::afx::WM_CREATE, 0, 0), 0);
  c->InvalidateControl();
  EXPECT_EQ(c->GetControlImage(), face);

  // The container resizes it; it takes the face's size again, and draws.
  c->OnSetObjectRects(platform::afx::CRect{10, 10, 70, 50}, platform::afx::CRect{0, 0, 100, 100});
  c->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 28);
  EXPECT_EQ(cy, 28);
  EXPECT_EQ(c->GetControlImage(), face);
  // The new extent is accepted, yet the size stays 28 by 28.
  EXPECT_TRUE(c->OnSetExtent(platform::afx::CSize{5, 300}));
  c->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 28);
  EXPECT_EQ(cy, 28);
  // After WM_DESTROY, drawing stops again just as before WM_CREATE.
  c->WindowProc(platform::afx::WM_DESTROY, 0, 0);
  c->InvalidateControl();
  EXPECT_NE(c->GetControlImage(), face);

  // What a host sees: the face in the game's golds, with its dark border and note.
  EXPECT_EQ(platform::gdi::RedOf(face.pixel(14, 3)), 0xff);
  // The leftmost and rightmost pixels of row 14 match, so the border is the same on both sides.
  EXPECT_EQ(face.pixel(0, 14), face.pixel(27, 14));
}

TEST_F(ControlTest, AStoredExtentOf32767SquareLoadsWithinASmallMemory) {
  // The control's whole state with _ExtentX and _ExtentY at 32767: the loaded control snaps
  // back to its face's size and never makes an image of that extent (4 GiB).
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(Persist(ctrl.get())->Save(s.get(), TRUE), S_OK);
  // 32767 is written twice as little-endian 32-bit values, at bytes 4 to 11, just after the
  // version.
  const unsigned char extent[8] = {0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0};
  s->Seek(4, STREAM_SEEK_SET, nullptr);
  s->Write(extent, sizeof extent, nullptr);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ComPtr<IDispatch> loaded = NewControl(false);
  {
    // The cap is 64 MiB, far below the 32767 × 32767 × 4 bytes a full image would need. It lasts
    // only until the end of the block, so later allocations are unrestricted.
    testsupport::AllocationCap cap(std::size_t(64) << 20);
    ASSERT_EQ(Persist(loaded.get())->Load(s.get()), S_OK);
  }
  int cx = 0, cy = 0;
  Object(loaded.get())->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 28);
  EXPECT_EQ(cy, 28);
}

TEST_F(ControlTest, ThePropertyBagKeepsTheNineteenValuesByNameButNotNomUrlOrNbJoystick) {
  for (std::size_t i = 0; i < std::size(kStrings); ++i)
    Put(kStrings[i], MakeVariantString("« valeur " + std::to_string(i) + " »"));
  for (DISPID id : kBooleans) Put(id, MakeVariantBool(true));
  Put(dispidRegClefBase, MakeVariantI2(3));
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(ctrl->QueryInterface(IID_IPersistPropertyBag, persist.put_void()), S_OK);
  ComPtr<platform::afx::CTextPropertyBag> bag(new platform::afx::CTextPropertyBag);
  bag->Release();
  ASSERT_EQ(persist->Save(bag.get(), TRUE, TRUE), S_OK);
  const std::string text = bag->Text();
  for (const char* name : {"Action", "PlayMIDI", "BoucleMIDI", "ExisteMIDI", "PlayWAVE",
                           "BoucleWAVE", "ExisteWAVE", "FichierMIDI", "FichierWAVE", "FichierINI",
                           "SectionINI", "ChampINI", "ValeurINI", "RegClefBase", "RegClef",
                           "RegNom", "RegValeur", "FichierHLP", "RubriqueHLP"})
    EXPECT_NE(text.find(std::string("\n") + name + " = "), std::string::npos) << name;
  EXPECT_EQ(text.find("NomURL"), std::string::npos);
  EXPECT_EQ(text.find("NbJoystick"), std::string::npos);

  // Into a new instance through the text.
  ComPtr<platform::afx::CTextPropertyBag> copy(new platform::afx::CTextPropertyBag);
  copy->Release();
  // The saved text is parsed into a second bag, so the values reach the new control only through
  // the text form.
  ASSERT_TRUE(copy->Parse(text));
  ComPtr<IDispatch> loaded = NewControl(false);
  ComPtr<IPersistPropertyBag> loading;
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistPropertyBag, loading.put_void()), S_OK);
  ASSERT_EQ(loading->Load(copy.get(), nullptr), S_OK);
  for (std::size_t i = 0; i < std::size(kStrings); ++i)
    EXPECT_EQ(Text(loaded.get(), kStrings[i]),
              kStrings[i] == dispidNomURL ? "" : "« valeur " + std::to_string(i) + " »");
  for (DISPID id : kBooleans) EXPECT_EQ(Number(loaded.get(), id), VARIANT_TRUE) << id;
  EXPECT_EQ(Number(loaded.get(), dispidRegClefBase), 3);

  // A bag with only some of them: the others take their defaults.
  ASSERT_TRUE(copy->Parse("RegNom = Couleur\nBoucleWAVE = True\nRegClefBase = deux\n"));
  ASSERT_EQ(loading->Load(copy.get(), nullptr), S_OK);
  EXPECT_EQ(Text(loaded.get(), dispidRegNom), "Couleur");
  EXPECT_EQ(Number(loaded.get(), dispidBoucleWAVE), VARIANT_TRUE);
  EXPECT_EQ(Number(loaded.get(), dispidRegClefBase), 0);
  EXPECT_EQ(Text(loaded.get(), dispidFichierWAVE), "");
  EXPECT_EQ(Number(loaded.get(), dispidPlayWAVE), 0);
}
