// Streams, persistence to a stream, the property browser's interfaces and property pages:
// what a host needs to keep a control's state and to show its properties.
#pragma once

#include <cstdint>

#include "platform/com/oleauto.h"

namespace platform::com {

// Task memory: blocks handed across interfaces and freed by the receiver.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);
// A zero-terminated UTF-16 copy of the text in task memory; null when out of memory.
LPOLESTR CoTaskMemStringUtf8(std::string_view utf8);

inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070);
inline constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHresult(0x8003001D);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHresult(0x80030009);
inline constexpr HRESULT E_PENDING = MakeHresult(0x8000000A);

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct STATSTG {
  std::uint64_t cbSize;
};

inline constexpr IID IID_ISequentialStream = MakeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
inline constexpr IID IID_IStream = MakeGuid("{0000000C-0000-0000-C000-000000000046}");

struct IStream : IUnknown {
  // Reads up to size bytes; S_FALSE when fewer were there. *read may be null.
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
  // Moves the position; STG_E_INVALIDFUNCTION before the start.
  virtual HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;

 protected:
  ~IStream() = default;
};

// A stream in memory, empty, growing as it is written (CreateStreamOnHGlobal without a block).
HRESULT CreateStreamOnHGlobal(void* block, BOOL deleteOnRelease, IStream** stream);

inline constexpr IID IID_IPersist = MakeGuid("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistStreamInit = MakeGuid("{7FD52380-4E07-101B-AE2D-08002B2EC713}");

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistStreamInit : IPersist {
  // S_OK when changed since it was last loaded, initialised or saved, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

inline constexpr IID IID_IErrorLog = MakeGuid("{3127CA40-446E-11CE-8135-00AA004BB851}");
inline constexpr IID IID_IPropertyBag = MakeGuid("{55272A00-42CB-11CE-8135-00AA004BB851}");
inline constexpr IID IID_IPersistPropertyBag = MakeGuid("{37D84F60-42CB-11CE-8135-00AA004BB851}");

// Where a loading object reports a value it could not take.
struct IErrorLog : IUnknown {
  virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) = 0;

 protected:
  ~IErrorLog() = default;
};

// A host's store of named values.
struct IPropertyBag : IUnknown {
  // The value stored under the name, converted to value->vt unless that is VT_EMPTY; the
  // caller clears it. E_INVALIDARG when the bag holds no such name, DISP_E_TYPEMISMATCH (or
  // DISP_E_OVERFLOW) when it cannot be converted.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  // Stores a copy of the value under the name, replacing any.
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

// Persistence by name through a host's property bag.
struct IPersistPropertyBag : IPersist {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

// Counted arrays in task memory; the receiver frees the elements and the array.
struct CALPOLESTR {
  ULONG cElems;
  LPOLESTR* pElems;
};
struct CADWORD {
  ULONG cElems;
  DWORD* pElems;
};
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

inline constexpr IID IID_IPerPropertyBrowsing =
    MakeGuid("{376BD3AA-3845-101B-84ED-08002B2EC713}");
inline constexpr IID IID_ISpecifyPropertyPages =
    MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

struct IPerPropertyBrowsing : IUnknown {
  virtual HRESULT GetDisplayString(DISPID dispid, BSTR* text) = 0;
  virtual HRESULT MapPropertyToPage(DISPID dispid, CLSID* page) = 0;
  // E_NOTIMPL for a property without predefined values.
  virtual HRESULT GetPredefinedStrings(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) = 0;
  virtual HRESULT GetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* value) = 0;

 protected:
  ~IPerPropertyBrowsing() = default;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

}  // namespace platform::com
