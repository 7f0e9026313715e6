// COXDIB in the shipped library: libquorvel.so, loaded as a host loads it, lists the class, and
// an archive makes one by its name with the library's own code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/file.h"
#include "tests/platform_core/test_prefix.h"

using platform::afx::CArchive;
using platform::afx::CMemFile;
using platform::afx::CObject;
using platform::afx::CRuntimeClass;

namespace {

void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// An archive holding one COXDIB (schema 1): a 24-bit bitmap of 3 × 2 pixels.
std::vector<std::uint8_t> ArchivedBitmap() {
  std::vector<std::uint8_t> b = {0xFF, 0xFF, 1, 0, 6, 0, 'C', 'O', 'X', 'D', 'I', 'B', 'B', 'M'};
  Put(b, 78, 4), Put(b, 0, 4), Put(b, 54, 4);                    // file size, reserved, bits
  Put(b, 40, 4), Put(b, 3, 4), Put(b, 2, 4), Put(b, 1, 2), Put(b, 24, 2);  // header
  Put(b, 0, 4), Put(b, 24, 4), Put(b, 0, 4), Put(b, 0, 4), Put(b, 0, 4), Put(b, 0, 4);
  for (int i = 0; i < 24; ++i) b.push_back(std::uint8_t(i * 11));  // two rows of 9 + 3 bytes
  return b;
}

}  // namespace

TEST(DibLibrary, TheLoadedLibraryMakesACOXDIBByItsClassNameAndTakesItAwayWhenUnloaded) {
  TempPrefix prefix;
  ASSERT_EQ(CRuntimeClass::FromName("COXDIB"), nullptr) << "this test must not link the class";
  void* library = dlopen(QUORVEL_PATH, RTLD_NOW | RTLD_LOCAL);  // as the component runtime does
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_NE(dlsym(library, "DllGetClassObject"), nullptr);

  const CRuntimeClass* cls = CRuntimeClass::FromName("COXDIB");
  ASSERT_NE(cls, nullptr) << "the library does not list COXDIB";
  EXPECT_EQ(cls->m_wSchema, 1u);
  EXPECT_TRUE(cls->IsDerivedFrom(&CObject::classCObject));
  {
    std::unique_ptr<CObject> made(cls->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), cls);

    // Read by name from an archive and stored again: the same bytes.
    const std::vector<std::uint8_t> bytes = ArchivedBitmap();
    CMemFile in(bytes);
    CArchive load(&in, CArchive::load);
    std::unique_ptr<CObject> read(load.ReadObject(cls));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsKindOf(cls));
    CMemFile out;
    CArchive store(&out, CArchive::store);
    store.WriteObject(read.get());
    store.Close();
    EXPECT_EQ(out.Data(), bytes);
  }

  dlclose(library);
  void* still = dlopen(QUORVEL_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_EQ(still, nullptr) << "the library stays loaded";
  EXPECT_EQ(CRuntimeClass::FromName("COXDIB"), nullptr) << "an unloaded class stays listed";
}
