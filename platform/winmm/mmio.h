// RIFF file input and output: chunks found and created by their four-character codes.
#pragma once

#include <cstdint>

#include "platform/winmm/waveout.h"

namespace platform::winmm {

using FOURCC = uint32_t;
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

struct MMCKINFO {
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;         // form type of a RIFF or LIST chunk
    uint32_t dwDataOffset;  // file offset of the chunk's data
    uint32_t dwFlags;       // MMIO_DIRTY: created here, size written on ascent
};

inline constexpr uint32_t MMIO_READ = 0x0000;
inline constexpr uint32_t MMIO_WRITE = 0x0001;
// With MMIO_WRITE: the file is written to a temporary file in the same folder that
// replaces the named one when it is closed without error.
inline constexpr uint32_t MMIO_CREATE = 0x1000;
inline constexpr uint32_t MMIO_ALLOCBUF = 0x10000;
inline constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
inline constexpr uint32_t MMIO_FINDRIFF = 0x0020;
inline constexpr uint32_t MMIO_FINDLIST = 0x0040;
inline constexpr uint32_t MMIO_CREATERIFF = 0x0020;
inline constexpr uint32_t MMIO_CREATELIST = 0x0040;
inline constexpr uint32_t MMIO_DIRTY = 0x10000000;
// MmioClose: drop a file opened with MMIO_CREATE instead of keeping it.
inline constexpr uint32_t MMIO_DISCARD = 0x0100;

inline constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = 262;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

struct MmioFile;
using HMMIO = MmioFile*;

// Null on failure. Paths are native. Only regular files are read.
HMMIO MmioOpen(const char* path, uint32_t flags);
// Closes; a file opened with MMIO_CREATE is kept only when every write succeeded.
MMRESULT MmioClose(HMMIO file, uint32_t flags = 0);
// Bytes read or written, -1 on error.
long MmioRead(HMMIO file, char* data, long n);
long MmioWrite(HMMIO file, const char* data, long n);
// Moves to a chunk's data. Without flags takes the next chunk; MMIO_FINDRIFF, FINDLIST
// and FINDCHUNK search for the form type or chunk id given in `chunk`, inside `parent`
// when it is given. A search of a file read stops at the file's size (as it was at the open)
// and after 4096 chunks.
MMRESULT MmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags);
// Moves past the end of the chunk; for a chunk created here writes its size first.
MMRESULT MmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t flags);
// Writes a chunk header (RIFF or LIST with their form type) and enters the chunk.
MMRESULT MmioCreateChunk(HMMIO file, MMCKINFO* chunk, uint32_t flags);
// Size of the whole file in bytes.
long MmioFileSize(HMMIO file);

}  // namespace platform::winmm
