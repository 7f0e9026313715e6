// Task memory and the memory stream.
#include "platform/com/objidl.h"

#include "platform/com/unknown_impl.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::com {

// A zero-byte request still asks malloc for one byte, so a null return means only that memory ran
// out.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// The copy includes the terminating zero, so the block is (length + 1) * 2 bytes. Malformed UTF-8
// bytes arrive as lone low surrogates, as Utf16FromUtf8 produces them. The receiver frees the
// block with CoTaskMemFree.
LPOLESTR CoTaskMemStringUtf8(std::string_view utf8) {
  std::u16string w = Utf16FromUtf8(utf8);
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
  if (out) std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
  return out;
}

namespace {

// Holds the whole stream in one byte vector with a single read/write position. Seek may leave the
// position past the end; reads there give nothing, and a write first zero-fills the gap through
// resize.
class MemoryStream final : public UnknownImpl<IStream, IID_IStream, IID_ISequentialStream> {
 public:
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (!data && size) return STG_E_INVALIDPOINTER;
    // avail is zero when pos_ is at or beyond the end, so such a read copies nothing and answers
    // S_FALSE unless size was also 0.
    std::size_t avail = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    std::size_t n = size < avail ? size : avail;
    if (n) std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    if (read) *read = ULONG(n);
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    if (size == 0) return S_OK;
    try {
      if (pos_ + size > bytes_.size()) bytes_.resize(pos_ + size);
    } catch (const std::exception&) {  // no memory, or more than a vector can hold
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(bytes_.data() + pos_, data, size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }
  // On a 10-byte stream, STREAM_SEEK_END with move -4 gives position 6, while move -11 fails
  // because base + move is negative.
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) override {
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = std::int64_t(pos_); break;
      case STREAM_SEEK_END: base = std::int64_t(bytes_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Rejects negative positions and signed overflow only; positions beyond the end are accepted.
    if ((move < 0 && base + move < 0) ||
        (move > 0 && base > std::numeric_limits<std::int64_t>::max() - move))
      return STG_E_INVALIDFUNCTION;
    pos_ = std::size_t(base + move);
    if (newPosition) *newPosition = pos_;
    return S_OK;
  }
  // pos_ is left as it is, so after shrinking it may lie past the new end. Growing zero-fills the
  // new bytes.
  HRESULT SetSize(std::uint64_t size) override {
    try {
      bytes_.resize(std::size_t(size));
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    stat->cbSize = bytes_.size();
    return S_OK;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

// *stream is cleared first so that it is null on every failure; deleteOnRelease is not used.
HRESULT CreateStreamOnHGlobal(void* block, BOOL, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (block) return E_INVALIDARG;  // only fresh memory streams exist here
  *stream = new MemoryStream;
  return S_OK;
}

}  // namespace platform::com
