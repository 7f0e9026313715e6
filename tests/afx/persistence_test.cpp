// Property exchange through IPersistStreamInit: both directions, the modified flag, and
// damaged, short or hostile streams.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/unknown_impl.h"
#include "tests/afx/allocation_cap.h"
#include "tests/afx/expect_values.h"
#include "tests/afx/test_control.h"

using namespace afxtest;

namespace {

ComPtr<IStream> StreamOf(const std::vector<unsigned char>& bytes) {
  ComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  s->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  return s;
}

std::vector<unsigned char> BytesOf(IStream* s) {
  STATSTG st{};
  s->Stat(&st, 0);
  std::vector<unsigned char> bytes(st.cbSize);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  s->Read(bytes.data(), ULONG(bytes.size()), nullptr);
  return bytes;
}

void Append32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A well-formed state: version 2.0, extent 30 × 20, Nombre 9, Texte "abc", Drapeau FALSE.
std::vector<unsigned char> GoodState() {
  std::vector<unsigned char> b;
  Append32(b, 0x20000);
  Append32(b, 30);
  Append32(b, 20);
  b.push_back(9), b.push_back(0);
  Append32(b, 3);
  for (char c : std::string("abc")) b.push_back(static_cast<unsigned char>(c));
  b.push_back(0);
  return b;
}

ComPtr<IPersistStreamInit> Persist(IDispatch* d) {
  ComPtr<IPersistStreamInit> p;
  d->QueryInterface(IID_IPersistStreamInit, p.put_void());
  return p;
}

// A stream that claims to be a terabyte long, wherever it stands.
class ClaimingStream : public UnknownImpl<IStream, IID_IStream> {
 public:
  HRESULT Seek(std::int64_t, DWORD, std::uint64_t* pos) override {
    if (pos) *pos = 0;
    return S_OK;
  }
  HRESULT SetSize(std::uint64_t) override { return S_OK; }
  HRESULT Stat(STATSTG* st, DWORD) override {
    st->cbSize = std::uint64_t(1) << 40;
    return S_OK;
  }
};

// A claiming stream that takes only so many bytes.
class FullStream final : public ClaimingStream {
 public:
  explicit FullStream(ULONG room) : room_(room) {}
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return S_FALSE;
  }
  HRESULT Write(const void*, ULONG size, ULONG* written) override {
    ULONG n = size < room_ ? size : room_;
    room_ -= n;
    if (written) *written = n;
    return n == size ? S_OK : STG_E_MEDIUMFULL;
  }

 private:
  ULONG room_;
};

}  // namespace

TEST(Persistence, AStreamThatCannotTakeTheStateFailsTheSaveAndKeepsTheControlModified) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  c->SetModifiedFlag(TRUE);
  for (ULONG room : {0u, 3u, 14u, 17u}) {
    auto* s = new FullStream(room);
    EXPECT_EQ(Persist(d.get())->Save(s, TRUE), STG_E_WRITEFAULT) << room;
    EXPECT_EQ(Persist(d.get())->IsDirty(), S_OK);
    s->Release();
  }
}

TEST(Persistence, AnyStringTheControlHoldsIsSavedAndLoadsBack) {
  // Three megabytes in one property: Save and GetSizeMax count it; a new instance loads it.
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  std::string big(3u << 20, 'x');
  big[12345] = '\xC3', big[12346] = '\xA9';
  Variant v(MakeVariantString(big));
  ASSERT_EQ(DispPutProperty(d.get(), 2, *v.get()), S_OK);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(Persist(d.get())->Save(s.get(), TRUE), S_OK);
  std::uint64_t max = 0;
  ASSERT_EQ(Persist(d.get())->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max, BytesOf(s.get()).size());
  EXPECT_GT(max, big.size());

  TestControl* other = nullptr;
  auto d2 = NewControl(&other);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(Persist(d2.get())->Load(s.get()), S_OK);
  EXPECT_EQ(other->texte.str(), big);

  // The same state one byte short is damage: the defaults and an error.
  s->SetSize(max - 2);  // Drapeau and the last byte of the string
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(Persist(d2.get())->Load(s.get()), STG_E_READFAULT);
  EXPECT_EQ(other->texte.str(), "défaut");
}

TEST(Persistence, AStreamClaimingAHugeSizeCannotMakeTheLoaderAllocateIt) {
  // Version, extent and Nombre read as zeros from a stream that says it is a terabyte long,
  // then a string length of 4 GiB - 1: refused before any allocation.
  class Endless final : public ClaimingStream {
   public:
    HRESULT Read(void* data, ULONG size, ULONG* read) override {
      std::memset(data, 0xFF, size);
      if (reads_++ < 4) std::memset(data, 0, size);  // version 0.0, extent, Nombre
      if (read) *read = size;
      return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_MEDIUMFULL; }

   private:
    int reads_ = 0;
  };
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  auto* s = new Endless;
  EXPECT_EQ(Persist(d.get())->Load(s), STG_E_READFAULT);
  EXPECT_EQ(c->texte.str(), "défaut");
  s->Release();
}

TEST(Persistence, SavesAndLoadsEveryValueAndKeepsTheModifiedFlag) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  auto p = Persist(d.get());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->InitNew(), S_OK);
  EXPECT_EQ(c->nombre, 5);
  EXPECT_EQ(c->texte.str(), "défaut");
  EXPECT_EQ(c->drapeau, TRUE);
  EXPECT_EQ(p->IsDirty(), S_FALSE);
  CLSID id{};
  ASSERT_EQ(p->GetClassID(&id), S_OK);
  EXPECT_EQ(id, kClass);

  Variant v(MakeVariantI2(-300));
  ASSERT_EQ(DispPutProperty(d.get(), 1, *v.get()), S_OK);
  EXPECT_EQ(p->IsDirty(), S_OK);
  c->texte = std::string(70000, 'x') + "é";
  c->drapeau = FALSE;
  c->SetControlSize(40, 12);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(p->Save(s.get(), FALSE), S_OK);
  EXPECT_EQ(p->IsDirty(), S_OK);  // kept without clearDirty
  ASSERT_EQ(p->Save(s.get(), TRUE), S_OK);
  EXPECT_EQ(p->IsDirty(), S_FALSE);
  std::uint64_t max = 0;
  ASSERT_EQ(p->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max, BytesOf(s.get()).size() / 2);  // the stream holds the state twice

  TestControl* other = nullptr;
  auto d2 = NewControl(&other);
  auto p2 = Persist(d2.get());
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(p2->Load(s.get()), S_OK);
  ExpectValues(other, -300, c->texte.str(), FALSE, 40, 12);
  EXPECT_EQ(p2->IsDirty(), S_FALSE);
}

TEST(Persistence, DamagedShortOrHostileStatesGiveTheDefaultsAndAnError) {
  std::vector<unsigned char> good = GoodState();
  std::vector<std::vector<unsigned char>> bad;
  for (std::size_t n : {0, 2, 4, 12, 13, 15, 18, 20})  // every cut inside the state
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  auto newer = good;  // version 3.0
  newer[2] = 3;
  bad.push_back(newer);
  auto huge = good;  // a string length far beyond the stream
  huge[14] = huge[15] = huge[16] = huge[17] = 0xFF;
  bad.push_back(huge);
  auto longer = good;  // a length one past what is left
  longer[14] = 5;
  bad.push_back(longer);
  auto flag = good;  // a Boolean that was never stored so
  flag.back() = 7;
  bad.push_back(flag);

  for (std::size_t i = 0; i < bad.size(); ++i) {
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    c->nombre = 77;
    c->texte = "avant";
    c->SetModifiedFlag(TRUE);
    auto s = StreamOf(bad[i]);
    EXPECT_EQ(Persist(d.get())->Load(s.get()), STG_E_READFAULT) << i;
    EXPECT_EQ(c->nombre, 5) << i;
    EXPECT_EQ(c->texte.str(), "défaut") << i;
    EXPECT_EQ(c->drapeau, TRUE) << i;
    EXPECT_EQ(Persist(d.get())->IsDirty(), S_FALSE) << i;
  }

  // The good state itself, and an older version of the same layout, load.
  for (std::uint8_t major : {2, 1}) {
    auto state = good;
    state[2] = major;
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    auto s = StreamOf(state);
    ASSERT_EQ(Persist(d.get())->Load(s.get()), S_OK);
    EXPECT_EQ(c->nombre, 9);
    EXPECT_EQ(c->texte.str(), "abc");
    EXPECT_EQ(c->drapeau, FALSE);
  }
  auto d = NewControl();
  EXPECT_EQ(Persist(d.get())->Load(nullptr), E_POINTER);
}

TEST(Persistence, AHugeStoredExtentCostsNoImageUntilTheControlIsDrawn) {
  // A 19-byte state with an extent of 32767 × 32767 (an image of 4 GiB): loading it allocates
  // nothing of that size; the control takes the extent.
  auto state = GoodState();
  for (std::size_t at : {4, 8}) state[at] = 0xFF, state[at + 1] = 0x7F;
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  auto s = StreamOf(state);
  {
    testsupport::AllocationCap cap(std::size_t(64) << 20);
    ASSERT_EQ(Persist(d.get())->Load(s.get()), S_OK);
  }
  int cx = 0, cy = 0;
  c->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 32767);
  EXPECT_EQ(cy, 32767);
  // A size the control only passes through costs nothing either.
  {
    testsupport::AllocationCap cap(std::size_t(64) << 20);
    c->SetControlSize(32767, 32767);
    c->SetControlSize(40, 30);
    c->InvalidateControl();
  }
  EXPECT_EQ(c->GetControlImage().width(), 40);
  EXPECT_EQ(c->GetControlImage().height(), 30);
}
