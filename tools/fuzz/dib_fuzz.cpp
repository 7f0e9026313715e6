// libFuzzer target: COXDIB::Read on any bytes; a bitmap it takes must write back and read
// again to the same DIB, also as an archive object. The same bytes are then read as a stream
// of archive objects, which either come out whole or fail with the archive's error.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "oxdib.h"

using platform::afx::CArchive;
using platform::afx::CArchiveException;
using platform::afx::CMemFile;
using platform::afx::CObject;

namespace {

void ReadObjects(const uint8_t* data, size_t size) {
  CMemFile file(std::vector<uint8_t>(data, data + size));
  CArchive ar(&file, CArchive::load);
  std::set<CObject*> read;
  try {
    for (int i = 0; i < 8; ++i) {
      CObject* object = ar.ReadObject(&COXDIB::classCOXDIB);
      if (object && !object->IsKindOf(&COXDIB::classCOXDIB)) std::abort();
      read.insert(object);
    }
  } catch (const CArchiveException&) {
  }
  for (CObject* object : read) delete object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadObjects(data, size);
  CMemFile file(std::vector<uint8_t>(data, data + size));
  CArchive in(&file, CArchive::load);
  COXDIB dib;
  if (!dib.Read(in)) {
    if (!dib.IsEmpty()) std::abort();
    return 0;
  }
  CMemFile written;
  CArchive out(&written, CArchive::store);
  if (!dib.Write(out)) std::abort();
  out.WriteObject(&dib);
  CMemFile again(written.Data());
  CArchive back(&again, CArchive::load);
  COXDIB copy;
  if (!copy.Read(back) || copy.GetPackedDIB() != dib.GetPackedDIB()) std::abort();
  std::unique_ptr<CObject> object(back.ReadObject(&COXDIB::classCOXDIB));
  auto* stored = dynamic_cast<COXDIB*>(object.get());
  if (!stored || stored->GetPackedDIB() != dib.GetPackedDIB() || back.BytesLeft() != 0) std::abort();
  return 0;
}
