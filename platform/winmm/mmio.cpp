/*
 * Reads and writes RIFF files through a heap-allocated MmioFile handle that wraps a stdio stream.
 * A read opens only a regular file and records its size, which bounds every chunk search. A write
 * goes to a unique temporary file beside the target, and MmioClose renames it over the target only
 * if no write, flush or sync failed. MmioCreateChunk writes a header with a placeholder size and
 * marks the chunk dirty; MmioAscend patches the real size back in, so each created chunk must be
 * ascended before the close for its header to be right. Descend, ascend and the reads and writes
 * all move the one stream position of the handle.
 */
#include "platform/winmm/mmio.h"

#include "platform/paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::winmm {

// State behind an HMMIO; `error` is sticky, and once set by any failed write it makes MmioClose
// delete the temporary file instead of renaming it.
struct MmioFile {
    std::FILE* fp = nullptr;
    bool writing = false;
    bool error = false;
    std::string path;       // the named file
    std::string temp_path;  // the file written, renamed over `path` on close
    uint64_t size = 0;      // of a file read: its size when opened
};

namespace {

// The two chunk ids whose data begins with a four-character form type, read by MmioDescend and
// written by MmioCreateChunk.
constexpr FOURCC kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = MakeFourCC('L', 'I', 'S', 'T');
// A search gives up after this many chunks: a file of empty chunks (8 bytes each) would
// otherwise hold the caller for as long as it takes to read the whole file.
constexpr int kMaxChunksSkipped = 4096;

// Little-endian read; on a short read it returns false and leaves *v unchanged.
bool ReadU32(std::FILE* fp, uint32_t* v) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, fp) != 4) return false;
    *v = ReadLe32(b);
    return true;
}

// Least significant byte first, e.g. 0x00000124 is written as 24 01 00 00; a short write marks the
// file in error, so the close discards it.
bool WriteU32(MmioFile* f, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    if (std::fwrite(b, 1, 4, f->fp) != 4) {
        f->error = true;
        return false;
    }
    return true;
}

}  // namespace

HMMIO MmioOpen(const char* path, uint32_t flags) {
    if (!path || !*path) return nullptr;
    auto* f = new MmioFile;
    f->path = path;
    if (flags & (MMIO_WRITE | MMIO_CREATE)) {
        f->writing = true;
        // Made with the permissions of any new file; renamed over the file at the close.
        std::string tmpl;
        // The temporary name starts with the target's path, so it lies in the same folder as the
        // file it will be renamed over.
        const int fd = platform::paths::CreateUniqueFile(f->path + ".", -1, tmpl);
        if (fd < 0) {
            delete f;
            return nullptr;
        }
        f->temp_path = tmpl;
        f->fp = ::fdopen(fd, "w+b");
        // No handle will own the descriptor or the temporary file, so both are released here.
        if (!f->fp) {
            ::close(fd);
            ::unlink(tmpl.c_str());
            delete f;
            return nullptr;
        }
    } else {
        // Only a regular file: a pipe or a device would block the open or never end. The
        // open itself does not wait for a writer to come.
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // Once fdopen succeeds the stream owns fd; on any earlier failure fd is closed directly.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f->fp = ::fdopen(fd, "rb"))) {
            if (fd >= 0) ::close(fd);
            delete f;
            return nullptr;
        }
        // Taken once, so data appended to the file after the open is never reached by a search.
        f->size = static_cast<uint64_t>(st.st_size);
    }
    return f;
}

MMRESULT MmioClose(HMMIO f, uint32_t flags) {
    if (!f) return MMSYSERR_INVALHANDLE;
    // Discarding takes the same path as a failed write: the temporary file is removed and
    // MMIOERR_CANNOTWRITE is returned.
    if (flags & MMIO_DISCARD) f->error = true;
    MMRESULT result = MMSYSERR_NOERROR;
    if (f->writing) {
        // Flushed and synced before the rename, so the data is on disk by the time it appears
        // under the target's name.
        if (std::fflush(f->fp) != 0 || ::fsync(::fileno(f->fp)) != 0) f->error = true;
        if (std::fclose(f->fp) != 0) f->error = true;
        // On any failure the target is left as it was and only the temporary file goes.
        if (f->error || std::rename(f->temp_path.c_str(), f->path.c_str()) != 0) {
            ::unlink(f->temp_path.c_str());
            result = MMIOERR_CANNOTWRITE;
        }
    } else {
        // A read handle's close result is ignored; it always answers MMSYSERR_NOERROR.
        std::fclose(f->fp);
    }
    delete f;
    return result;
}

long MmioRead(HMMIO f, char* data, long n) {
    if (!f || n < 0) return -1;
    // A short count with no stream error is end of file and is returned as it is; only ferror
    // yields -1.
    const size_t got = std::fread(data, 1, static_cast<size_t>(n), f->fp);
    if (got < static_cast<size_t>(n) && std::ferror(f->fp)) return -1;
    return static_cast<long>(got);
}

long MmioWrite(HMMIO f, const char* data, long n) {
    if (!f || !f->writing || n < 0) return -1;
    if (std::fwrite(data, 1, static_cast<size_t>(n), f->fp) != static_cast<size_t>(n)) {
        f->error = true;
        return -1;
    }
    return n;
}

long MmioFileSize(HMMIO f) {
    if (!f) return -1;
    // Seeks to the end and back, so the caller's position is kept; a file being written reports
    // what has been written so far.
    const long pos = std::ftell(f->fp);
    if (pos < 0 || std::fseek(f->fp, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f->fp);
    std::fseek(f->fp, pos, SEEK_SET);
    return size;
}

MMRESULT MmioDescend(HMMIO f, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags) {
    if (!f || !ck) return MMSYSERR_INVALPARAM;
    const FOURCC want_id = ck->ckid;
    const FOURCC want_type = ck->fccType;
    // E.g. a parent with data at 12 and size 100 ends at 112; a header at 108 would need bytes up
    // to 116, so the search stops there.
    uint64_t end = parent ? static_cast<uint64_t>(parent->dwDataOffset) + parent->cksize : UINT64_MAX;
    // A file read ends at its size (0 for the files of /proc, whatever they hold).
    if (!f->writing) end = std::min(end, f->size);
    for (int skipped = 0;; ++skipped) {
        // Once more than kMaxChunksSkipped chunks have been passed without a match, the search
        // fails.
        if (skipped > kMaxChunksSkipped) return MMIOERR_CHUNKNOTFOUND;
        const long start = std::ftell(f->fp);
        if (start < 0) return MMIOERR_CANNOTSEEK;
        if (static_cast<uint64_t>(start) + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!ReadU32(f->fp, &found.ckid) || !ReadU32(f->fp, &found.cksize)) return MMIOERR_CHUNKNOTFOUND;
        // The data follows the 8-byte header; for RIFF and LIST the form type is the first 4 data
        // bytes, so a match leaves the stream 4 bytes past dwDataOffset.
        found.dwDataOffset = static_cast<uint32_t>(start + 8);
        const bool is_form = found.ckid == kRiff || found.ckid == kList;
        if (is_form) {
            if (!ReadU32(f->fp, &found.fccType)) return MMIOERR_CHUNKNOTFOUND;
        }
        // With no find flag, match stays true and the first chunk read is returned.
        bool match = true;
        if (flags & MMIO_FINDRIFF)
            match = found.ckid == kRiff && found.fccType == want_type;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == kList && found.fccType == want_type;
        else if (flags & MMIO_FINDCHUNK)
            match = found.ckid == want_id;
        if (match) {
            *ck = found;
            return MMSYSERR_NOERROR;
        }
        // Skip the chunk (its data padded to an even length).
        const uint64_t next = static_cast<uint64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        // fseek takes a long, so an offset beyond LONG_MAX ends the search.
        if (next > static_cast<uint64_t>(LONG_MAX) || std::fseek(f->fp, static_cast<long>(next), SEEK_SET) != 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT MmioAscend(HMMIO f, MMCKINFO* ck, uint32_t /*flags*/) {
    if (!f || !ck) return MMSYSERR_INVALPARAM;
    // E.g. data at 44 with the position at 49: size 5, a pad byte written at 49, the size written
    // at 40, then a seek to 50.
    if (ck->dwFlags & MMIO_DIRTY) {
        const long end = std::ftell(f->fp);
        if (end < 0) return MMIOERR_CANNOTSEEK;
        // The size counts the data only, not the pad byte.
        ck->cksize = static_cast<uint32_t>(end - ck->dwDataOffset);
        if (ck->cksize & 1) {
            const char pad = 0;
            if (MmioWrite(f, &pad, 1) != 1) return MMIOERR_CANNOTWRITE;
        }
        if (std::fseek(f->fp, static_cast<long>(ck->dwDataOffset) - 4, SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
        if (!WriteU32(f, ck->cksize)) return MMIOERR_CANNOTWRITE;
        ck->dwFlags &= ~MMIO_DIRTY;
    }
    // A chunk that was not created here has its odd size padded the same way, so the stream lands
    // on the next header.
    const uint64_t next = static_cast<uint64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    if (next > static_cast<uint64_t>(LONG_MAX) || std::fseek(f->fp, static_cast<long>(next), SEEK_SET) != 0)
        return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

MMRESULT MmioCreateChunk(HMMIO f, MMCKINFO* ck, uint32_t flags) {
    if (!f || !ck || !f->writing) return MMSYSERR_INVALPARAM;
    const long start = std::ftell(f->fp);
    if (start < 0) return MMIOERR_CANNOTSEEK;
    if (flags & MMIO_CREATERIFF) ck->ckid = kRiff;
    if (flags & MMIO_CREATELIST) ck->ckid = kList;
    const bool is_form = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
    // A RIFF or LIST gets size 4, which covers just its form type until MmioAscend writes the real
    // size; a plain chunk gets the size the caller gave.
    if (!WriteU32(f, ck->ckid) || !WriteU32(f, is_form ? 4 : ck->cksize)) return MMIOERR_CANNOTWRITE;
    if (is_form && !WriteU32(f, ck->fccType)) return MMIOERR_CANNOTWRITE;
    // The form type lies inside the data, so the size MmioAscend computes includes it; dwFlags is
    // replaced, not ORed.
    ck->dwDataOffset = static_cast<uint32_t>(start + 8);
    ck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

}  // namespace platform::winmm
