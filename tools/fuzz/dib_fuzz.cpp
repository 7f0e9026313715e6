// libFuzzer target: COXDIB::Read on any bytes; a bitmap it takes must write back and read
// again to the same DIB.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "oxdib.h"

using platform::afx::CArchive;
using platform::afx::CMemFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  CMemFile again(written.Data());
  CArchive back(&again, CArchive::load);
  COXDIB copy;
  if (!copy.Read(back) || copy.GetPackedDIB() != dib.GetPackedDIB()) std::abort();
  return 0;
}
