#include "mpa_layer12.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "mpa_frame.h"
#include "mpa_sink.h"
#include "mpa_synthesis.h"

// Entry i is 2^(1 - i/3): index 0 gives 2.0, 3 gives 1.0 and 6 gives 0.5, so every three steps
// halve the value. Index 63 gives 0, so the largest 6-bit field silences the band.
const float kMpaScaleFactors[64] = {
    2.0f, 1.58740103f, 1.25992107f, 1.0f, 0.793700516f, 0.629960537f,
    0.5f, 0.396850258f, 0.314980268f, 0.25f, 0.198425129f, 0.157490134f,
    0.125f, 0.0992125645f, 0.0787450671f, 0.0625f, 0.0496062823f, 0.0393725336f,
    0.03125f, 0.0248031411f, 0.0196862668f, 0.015625f, 0.0124015706f, 0.00984313339f,
    0.0078125f, 0.00620078528f, 0.00492156669f, 0.00390625f, 0.00310039264f, 0.00246078335f,
    0.001953125f, 0.00155019632f, 0.00123039167f, 0.0009765625f, 0.00077509816f, 0.000615195837f,
    0.00048828125f, 0.00038754908f, 0.000307597918f, 0.000244140625f, 0.00019377454f, 0.000153798959f,
    0.000122070312f, 9.688727e-05f, 7.68994796e-05f, 6.10351562e-05f, 4.8443635e-05f, 3.84497398e-05f,
    3.05175781e-05f, 2.42218175e-05f, 1.92248699e-05f, 1.52587891e-05f, 1.21109088e-05f, 9.61243495e-06f,
    7.62939453e-06f, 6.05545438e-06f, 4.80621748e-06f, 3.81469727e-06f, 3.02772719e-06f, 2.40310874e-06f,
    1.90734863e-06f, 1.51386359e-06f, 1.20155437e-06f, 0.0f,
};

namespace {

constexpr float L1Factor(int alloc) {
    return alloc == 0 ? 0.0f : static_cast<float>(2.0 / ((1 << (alloc + 1)) - 1));
}
// Added after the step so that the codes centre on zero: alloc 1 gives -2/3, and the fields 0, 1
// and 2 become -2/3, 0 and 2/3.
constexpr float L1Offset(int alloc) {
    return alloc == 0 ? 0.0f
                      : static_cast<float>(-static_cast<double>((1 << (alloc + 1)) - 2) / ((1 << (alloc + 1)) - 1));
}

// Table of the three values packed in one Layer II codeword for N levels. The codeword is read as
// three base-N digits, least significant first, and digit s becomes (2s - (N - 1)) / N. For N = 3,
// codeword 5 splits into 2, 1, 0 and gives {2/3, 0, -2/3}.
template <int N>
constexpr std::array<MpaL2Triple, N * N * N> MakeGrouping() {
    std::array<MpaL2Triple, N * N * N> t{};
    for (int w = 0; w < N * N * N; ++w) {
        int q = w;
        for (int k = 0; k < 3; ++k) {
            const int s = q % N;
            q /= N;
            t[w][k] = static_cast<float>(2 * s - (N - 1)) / static_cast<float>(N);
        }
    }
    return t;
}

}  // namespace

// MakeClass reads the addresses of these tables in constant expressions, so they must be defined
// before kMpaL2AllocTables.
constexpr std::array<MpaL2Triple, 27> kMpaL2Grouping3 = MakeGrouping<3>();
constexpr std::array<MpaL2Triple, 125> kMpaL2Grouping5 = MakeGrouping<5>();
constexpr std::array<MpaL2Triple, 729> kMpaL2Grouping9 = MakeGrouping<9>();

namespace {

// A class from its level counts for allocation codes 1, 2, 3, ...
template <size_t M>
constexpr MpaL2QuantClass MakeClass(const int (&levels)[M]) {
    // Entry 0 (no allocation) stays all zero, and so does every entry past the list, with 0 code
    // bits and a null table.
    MpaL2QuantClass q{};
    for (size_t i = 0; i < M; ++i) {
        const int n = levels[i];
        int nb = 0;
        while ((1 << nb) < n) ++nb;  // bits of one sample
        // C = 2^nb / n, e.g. 8/7 for 7 levels in three bits. EmitSample and L2Source::Read apply
        // it as (v + D) C, to ungrouped values only.
        q.c[i + 1] = static_cast<float>(static_cast<double>(1 << nb) / n);
        // Three, five and nine levels are grouped: three samples share one codeword of 5, 7 or 10
        // bits, the smallest widths that hold 27, 125 or 729 codes. Their table values are already
        // centred and scaled, so C and D go unused and the factor stays 0.
        if (n == 3 || n == 5 || n == 9) {
            q.code_bits[i + 1] = n == 3 ? 5 : n == 5 ? 7 : 10;
            q.d[i + 1] = 0.5f;
            q.group_table[i + 1] = n == 3 ? kMpaL2Grouping3.data() : n == 5 ? kMpaL2Grouping5.data() : kMpaL2Grouping9.data();
            q.group_size[i + 1] = static_cast<unsigned>(n * n * n);
        } else {
            // Ungrouped: each sample is its own nb-bit field, read as v * factor - 1 with factor =
            // D = 2^-(nb-1). For 7 levels (nb 3), the fields 0, 3 and 6 give -1, -0.25 and 0.5,
            // and (v + 0.25) * 8/7 turns them into -6/7, 0 and 6/7.
            q.code_bits[i + 1] = static_cast<unsigned>(nb);
            q.d[i + 1] = static_cast<float>(1.0 / (1 << (nb - 1)));
            q.factor[i + 1] = static_cast<float>(1.0 / (1 << (nb - 1)));
        }
    }
    return q;
}

// Level counts per allocation code, with index 0 holding code 1. The 65535 entries take 16-bit
// fields, the widest that MpaBitstream::GetBits reads.
constexpr int kLevelsA0[] = {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr int kLevelsA1[] = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr int kLevelsA2[] = {3, 5, 7, 9, 15, 31, 65535};
constexpr int kLevelsA3[] = {3, 5, 65535};
constexpr int kLevelsC[] = {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
// Low sampling frequencies, subbands 0-3; subbands 4-10 and 11-29 use the first 7 and 3
// codes of C.
constexpr int kLevelsL[] = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};

}  // namespace

const float kMpaL1Factor[15] = {L1Factor(0),  L1Factor(1),  L1Factor(2),  L1Factor(3),  L1Factor(4),
                                L1Factor(5),  L1Factor(6),  L1Factor(7),  L1Factor(8),  L1Factor(9),
                                L1Factor(10), L1Factor(11), L1Factor(12), L1Factor(13), L1Factor(14)};
const float kMpaL1Offset[15] = {L1Offset(0),  L1Offset(1),  L1Offset(2),  L1Offset(3),  L1Offset(4),
                                L1Offset(5),  L1Offset(6),  L1Offset(7),  L1Offset(8),  L1Offset(9),
                                L1Offset(10), L1Offset(11), L1Offset(12), L1Offset(13), L1Offset(14)};

// SelectQuantClass indexes this array with the kMpaL2Class* constants, so the order A0, A1, A2,
// A3, C, L must stay in step with them.
constexpr MpaL2QuantClass kMpaL2AllocTables[6] = {MakeClass(kLevelsA0), MakeClass(kLevelsA1), MakeClass(kLevelsA2),
                                                  MakeClass(kLevelsA3), MakeClass(kLevelsC),  MakeClass(kLevelsL)};

// Picks the bit-rate index that selects the Layer II allocation widths and classes. A
// single-channel stream uses its own index; a two-channel stream's index is shifted down by four,
// so 4 and 5 both give 1 and 6 gives 2. The callers treat 1 and 2 as the low-rate case.
unsigned MpaL2ChannelRateIndex(const MpaFrameHeader* header) {
    if (header->mode == 3) return static_cast<unsigned>(header->bitrate_index);
    if (header->bitrate_index == 4) return 1;
    return static_cast<unsigned>(header->bitrate_index) - 4u;
}

namespace {

// Emits one value per the channel choice: 0 both, 1 left, 2 right, 3 the two averaged.
inline void Emit(int channel_choice, uint32_t sb, float left, float right, MpaPolyphaseSynthesis* filter1,
                 MpaPolyphaseSynthesis* filter2) {
    // With choice 0 and no second filter, the right value is dropped. Choice 3, and any other
    // value, writes the average.
    switch (channel_choice) {
        case 0:
            filter1->samples[sb] = left;
            if (filter2) filter2->samples[sb] = right;
            break;
        case 1: filter1->samples[sb] = left; break;
        case 2: filter1->samples[sb] = right; break;
        default: filter1->samples[sb] = 0.5f * (left + right); break;
    }
}

// The same into plain sample rows.
inline void EmitTo(int channel_choice, uint32_t sb, float left, float right, float* out1, float* out2) {
    // Unlike Emit, choice 0 always writes out2, so both rows must be valid.
    switch (channel_choice) {
        case 0:
            out1[sb] = left;
            out2[sb] = right;
            break;
        case 1: out1[sb] = left; break;
        case 2: out1[sb] = right; break;
        default: out1[sb] = 0.5f * (left + right); break;
    }
}

// Reads fields straight from a frame body as MpaBitstream::GetBits does (1 <= n <= 32:
// the same values, zeros past the body), through a 64-bit buffer whose top `avail`
// bits are the next ones; Store puts the position back into the stream.
class BodyReader {
public:
    // Starts empty at the stream's current bit, so the first GetBits refills. The stream itself
    // does not move until Store.
    explicit BodyReader(const MpaBitstream* s)
        : words(s->buffer), buffer_end(static_cast<long>(s->word_index) * 32 + s->bit_offset) {}
    // n must be 1 to 32, because a shift by 64 - n with n = 0 is undefined. Refill leaves at least
    // 33 bits, so one refill always covers n.
    uint32_t GetBits(int n) {
        if (avail < n) Refill();
        const uint32_t r = static_cast<uint32_t>(buffer >> (64 - n));
        buffer <<= n;
        avail -= n;
        return r;
    }
    // Three fields of n bits each.
    void GetThree(int n, uint32_t* out) {
        // Fields of up to ten bits fit one 32-bit read: for n = 5 the read takes 15 bits and the
        // top five become out[0]. Wider fields are read one at a time.
        if (3 * n <= 32) {
            const uint32_t all = GetBits(3 * n);
            const uint32_t mask = (1u << n) - 1u;
            out[0] = all >> (2 * n);
            out[1] = (all >> n) & mask;
            out[2] = all & mask;
            return;
        }
        for (int k = 0; k < 3; ++k) out[k] = GetBits(n);
    }
    void Store(MpaBitstream* s) const {
        // Clamping to the body's end keeps word_index at kBufferWords at most, where
        // MpaBitstream::GetBits already returns zeros.
        const long pos = std::min(buffer_end - avail, kEnd);  // past the body, reads give zeros
        s->word_index = static_cast<int>(pos >> 5);
        s->bit_offset = static_cast<uint32_t>(pos & 31);
    }

private:
    static constexpr long kEnd = 32L * MpaBitstream::kBufferWords;
    // Reloads from the next unread bit, dropping the bits still buffered and reading them again.
    // pos & 31 bits are shifted out of the word pair, so avail is 33 to 64 and buffer_end lands on
    // the end of word w + 1. w + 1 is at most kBufferWords, the spare zero word.
    void Refill() {
        const long pos = buffer_end - avail;
        const long w = pos >> 5;
        // The word past the body is 0.
        const uint64_t pair = w < MpaBitstream::kBufferWords ? (static_cast<uint64_t>(words[w]) << 32) | words[w + 1] : 0;
        buffer = pair << (pos & 31);
        avail = 64 - static_cast<int>(pos & 31);
        buffer_end = pos + avail;
    }

    const uint32_t* words;
    long buffer_end;  // position of the bit after the buffer's last
    uint64_t buffer = 0;
    // Valid bits at the top of buffer; 0 forces a refill on the first read.
    int avail = 0;
};

// MpaBitstream::GetBits takes at most 16 bits, so the three fields are read one at a time.
inline void GetThree(MpaBitstream& in, int n, uint32_t* out) {
    for (int k = 0; k < 3; ++k) out[k] = in.GetBits(n);
}
inline void GetThree(BodyReader& in, int n, uint32_t* out) { in.GetThree(n, out); }

// The three values of one Layer II group (before C, D and the scale factor), read
// from an MpaBitstream or a BodyReader.
template <typename Reader>
void ReadGroupFrom(Reader& in, uint32_t bits, const MpaL2Triple* table, unsigned size, float fac, float* out) {
    // Grouped class: one codeword of `bits` bits indexes a table of n^3 entries. For three levels,
    // a 5-bit codeword of 27 to 31 falls outside the table and yields zeros.
    if (table) {
        const uint32_t w = in.GetBits(static_cast<int>(bits));
        if (w < size) {
            out[0] = table[w][0];
            out[1] = table[w][1];
            out[2] = table[w][2];
        } else {  // a codeword the levels cannot give: silence
            out[0] = out[1] = out[2] = 0.0f;
        }
    } else if (bits == 0) {  // no class: nothing to read
        out[0] = out[1] = out[2] = 0.0f;
    } else {
        uint32_t v[3];
        GetThree(in, static_cast<int>(bits), v);
        // Ungrouped values come out as v * fac - 1; the caller still applies (v + D) C.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(v[k]) * fac - 1.0f;
    }
}

}  // namespace

// ---- Layer I ----

uint32_t MpaL1MonoBand::ReadAllocation(MpaBitstream* stream, MpaFrameCrc* crc, uint32_t* bits, float* fac,
                                       float* off) {
    // The raw four bits go into the CRC, so the register sees 15 even though it is decoded as no
    // allocation.
    uint32_t a = stream->GetBits(4);
    if (crc) crc->AddBits(a, 4);
    if (a == 15) a = 0;  // forbidden: silence
    // A zero code leaves bits, factor and offset untouched, and callers test the returned code
    // before using them. Code a gives fields of a + 1 bits, so code 3 reads four-bit samples.
    if (a != 0) {
        *bits = a + 1;
        *fac = kMpaL1Factor[a];
        *off = kMpaL1Offset[a];
    }
    return a;
}

void MpaL1MonoBand::ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader*, MpaFrameCrc* crc) {
    allocation = ReadAllocation(stream, crc, &sample_bits, &factor, &offset);
}

// The scale factor follows only an allocated band. An unallocated band reads no bits, so the
// positions of later fields depend on every earlier allocation.
void MpaL1MonoBand::ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader*) {
    if (allocation) scalefactor = kMpaScaleFactors[stream->GetBits(6)];
}

bool MpaL1MonoBand::CountSample() {
    if (++sample_count < 12) return false;
    sample_count = 0;
    return true;
}

bool MpaL1MonoBand::ReadSamples(MpaBitstream* stream) {
    // Keeps the raw field; the step, offset and scale factor are applied in EmitSample.
    if (allocation) sample = static_cast<float>(stream->GetBits(static_cast<int>(sample_bits)));
    return CountSample();
}

// Writes only when the band is allocated and the choice is not the right channel; otherwise the
// filter slot keeps whatever it held. Returns true on every call, while the Layer II bands take
// their result from Advance.
bool MpaL1MonoBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis*) {
    if (allocation && channel_choice != 2)
        filter1->samples[subband_number] = (sample * factor + offset) * scalefactor;
    return true;
}

// An intensity band shares one sample between the channels but carries a left and a right scale
// factor, read in that order.
void MpaL1IntensityBand::ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader*) {
    if (allocation) {
        scalefactor = kMpaScaleFactors[stream->GetBits(6)];
        scalefactor2 = kMpaScaleFactors[stream->GetBits(6)];
    }
}

// The common value v is scaled once per channel, so the two channels differ only in level.
bool MpaL1IntensityBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1,
                                    MpaPolyphaseSynthesis* filter2) {
    if (allocation) {
        const float v = sample * factor + offset;
        Emit(channel_choice, subband_number, v * scalefactor, v * scalefactor2, filter1, filter2);
    }
    return true;
}

// Left code, then right code, for each band; the bit positions of every later field follow from
// both.
void MpaL1StereoBand::ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader*, MpaFrameCrc* crc) {
    allocation = ReadAllocation(stream, crc, &sample_bits, &factor, &offset);
    allocation2 = ReadAllocation(stream, crc, &sample_bits2, &factor2, &offset2);
}

void MpaL1StereoBand::ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader*) {
    if (allocation) scalefactor = kMpaScaleFactors[stream->GetBits(6)];
    if (allocation2) scalefactor2 = kMpaScaleFactors[stream->GetBits(6)];
}

bool MpaL1StereoBand::ReadSamples(MpaBitstream* stream) {
    if (allocation) sample = static_cast<float>(stream->GetBits(static_cast<int>(sample_bits)));
    if (allocation2) sample2 = static_cast<float>(stream->GetBits(static_cast<int>(sample_bits2)));
    return CountSample();
}

bool MpaL1StereoBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) {
    // A channel without allocation contributes 0 while the other channel is still emitted.
    if (allocation || allocation2) {
        const float left = allocation ? (sample * factor + offset) * scalefactor : 0.0f;
        const float right = allocation2 ? (sample2 * factor2 + offset2) * scalefactor2 : 0.0f;
        Emit(channel_choice, subband_number, left, right, filter1, filter2);
    }
    return true;
}

// ---- Layer II ----

int MpaL2MonoBand::AllocationBits(const MpaFrameHeader* header) const {
    // Width of the allocation code by subband. Low sampling frequencies use 4, 3 and 2 bits for
    // subbands 0-3, 4-10 and 11 up; low per-channel rates use 4 bits for 0-1 and 3 bits after;
    // every other case uses 4, 3 and 2 bits for 0-10, 11-22 and 23 up.
    const uint32_t sb = subband_number;
    if (header->version == 0) return sb <= 3 ? 4 : sb <= 10 ? 3 : 2;
    const unsigned b = MpaL2ChannelRateIndex(header);
    if (b == 1 || b == 2) return sb <= 1 ? 4 : 3;
    return sb <= 10 ? 4 : sb <= 22 ? 3 : 2;
}

// Must agree with AllocationBits: the class picked here lists every code that the chosen width can
// give, e.g. A3 lists codes 1-3 for the two-bit subbands from 23 up.
const MpaL2QuantClass* MpaL2MonoBand::SelectQuantClass(const MpaFrameHeader* header) const {
    const uint32_t sb = subband_number;
    if (header->version == 0) return &kMpaL2AllocTables[sb <= 3 ? kMpaL2ClassL : kMpaL2ClassC];
    const unsigned b = MpaL2ChannelRateIndex(header);
    if (b == 1 || b == 2) return &kMpaL2AllocTables[kMpaL2ClassC];
    return &kMpaL2AllocTables[sb <= 2 ? kMpaL2ClassA0 : sb <= 10 ? kMpaL2ClassA1 : sb <= 22 ? kMpaL2ClassA2 : kMpaL2ClassA3];
}

void MpaL2MonoBand::TakeClass(const MpaFrameHeader* header, uint32_t alloc, uint32_t* bits,
                              const MpaL2Triple** table, unsigned* size, float* fac, float* cc, float* dd) const {
    const MpaL2QuantClass* q = SelectQuantClass(header);
    // Codes are at most four bits wide, so the mask leaves them unchanged and only bounds the
    // index to 0-15.
    const uint32_t a = alloc & 15;
    *bits = q->code_bits[a];
    *table = q->group_table[a];
    *size = q->group_size[a];
    *fac = q->factor[a];
    *cc = q->c[a];
    *dd = q->d[a];
}

// Every allocation code, zero ones included, enters the CRC.
void MpaL2MonoBand::ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc) {
    const int n = AllocationBits(header);
    allocation = stream->GetBits(n);
    if (crc) crc->AddBits(allocation, n);
}

// Scale-factor selection exists only for allocated bands; it tells how the three scale factors of
// the frame's three parts are shared.
void MpaL2MonoBand::ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc) {
    if (!allocation) return;
    scfsi = stream->GetBits(2);
    if (crc) crc->AddBits(scfsi, 2);
}

// sel 0 reads three factors; 1 reads one for parts 0-1 and one for part 2; 2 reads one for all
// parts; 3 reads one for part 0 and one for parts 1-2. A band therefore reads three, two, one or
// two 6-bit fields.
void MpaL2MonoBand::ReadScaleFactorSet(MpaBitstream* stream, uint32_t sel, float* out) {
    switch (sel) {
        case 0:
            out[0] = kMpaScaleFactors[stream->GetBits(6)];
            out[1] = kMpaScaleFactors[stream->GetBits(6)];
            out[2] = kMpaScaleFactors[stream->GetBits(6)];
            break;
        case 1:
            out[0] = out[1] = kMpaScaleFactors[stream->GetBits(6)];
            out[2] = kMpaScaleFactors[stream->GetBits(6)];
            break;
        case 2: out[0] = out[1] = out[2] = kMpaScaleFactors[stream->GetBits(6)]; break;
        default:
            out[0] = kMpaScaleFactors[stream->GetBits(6)];
            out[1] = out[2] = kMpaScaleFactors[stream->GetBits(6)];
            break;
    }
}

// Caches the class fields after the scale factors, because EmitSample and DecodeLayer2Samples read
// them from the band.
void MpaL2MonoBand::ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header) {
    if (!allocation) return;
    ReadScaleFactorSet(stream, scfsi, scalefactor);
    TakeClass(header, allocation, &code_bits, &group_table, &group_size, &factor, &c, &d);
}

void MpaL2MonoBand::ReadGroup(MpaBitstream* stream, uint32_t bits, const MpaL2Triple* table, unsigned size,
                              float fac, float* out) {
    ReadGroupFrom(*stream, bits, table, size, fac, out);
}

// One call reads one group of three samples and restarts the emission index; returns true once the
// twelfth group has been read.
bool MpaL2MonoBand::ReadSamples(MpaBitstream* stream) {
    if (allocation) ReadGroup(stream, code_bits, group_table, group_size, factor, samples);
    sample_index = 0;
    return ++group_count >= 12;
}

// Ungrouped values get (v + D) C here; grouped values come from the table already centred.
bool MpaL2MonoBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis*) {
    if (allocation && channel_choice != 2) {
        float v = samples[sample_index];
        if (!group_table) v = (v + d) * c;
        filter1->samples[subband_number] = v * scalefactor[Part()];
    }
    return Advance();
}

// Both selections are read even though one allocation governs the band, because the two channels
// have separate scale factors.
void MpaL2IntensityBand::ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc) {
    if (!allocation) return;
    scfsi = stream->GetBits(2);
    scfsi2 = stream->GetBits(2);
    if (crc) {
        crc->AddBits(scfsi, 2);
        crc->AddBits(scfsi2, 2);
    }
}

// The base reads the left set and fixes the band's single class; the right set uses the same
// allocation.
void MpaL2IntensityBand::ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header) {
    if (!allocation) return;
    MpaL2MonoBand::ReadScaleFactors(stream, header);
    ReadScaleFactorSet(stream, scfsi2, scalefactor2);
}

bool MpaL2IntensityBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1,
                                    MpaPolyphaseSynthesis* filter2) {
    if (allocation) {
        float v = samples[sample_index];
        if (!group_table) v = (v + d) * c;
        const int part = Part();
        Emit(channel_choice, subband_number, v * scalefactor[part], v * scalefactor2[part], filter1, filter2);
    }
    return Advance();
}

// Left and right codes alternate for each band with the same width, and both go to the CRC.
void MpaL2StereoBand::ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc) {
    const int n = AllocationBits(header);
    allocation = stream->GetBits(n);
    allocation2 = stream->GetBits(n);
    if (crc) {
        crc->AddBits(allocation, n);
        crc->AddBits(allocation2, n);
    }
}

void MpaL2StereoBand::ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc) {
    if (allocation) {
        scfsi = stream->GetBits(2);
        if (crc) crc->AddBits(scfsi, 2);
    }
    if (allocation2) {
        scfsi2 = stream->GetBits(2);
        if (crc) crc->AddBits(scfsi2, 2);
    }
}

// When the left channel is unallocated, the base returns early only from its own call; the right
// channel is still read here.
void MpaL2StereoBand::ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header) {
    MpaL2MonoBand::ReadScaleFactors(stream, header);
    if (!allocation2) return;
    ReadScaleFactorSet(stream, scfsi2, scalefactor2);
    TakeClass(header, allocation2, &code_bits2, &group_table2, &group_size2, &factor2, &c2, &d2);
}

// Left group, then right group: the same order DecodeLayer2Samples uses.
bool MpaL2StereoBand::ReadSamples(MpaBitstream* stream) {
    if (allocation) ReadGroup(stream, code_bits, group_table, group_size, factor, samples);
    if (allocation2) ReadGroup(stream, code_bits2, group_table2, group_size2, factor2, samples2);
    sample_index = 0;
    return ++group_count >= 12;
}

bool MpaL2StereoBand::EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) {
    if (allocation || allocation2) {
        const int part = Part();
        float left = 0.0f, right = 0.0f;
        if (allocation) {
            left = samples[sample_index];
            if (!group_table) left = (left + d) * c;
            left *= scalefactor[part];
        }
        if (allocation2) {
            right = samples2[sample_index];
            if (!group_table2) right = (right + d2) * c2;
            right *= scalefactor2[part];
        }
        Emit(channel_choice, subband_number, left, right, filter1, filter2);
    }
    return Advance();
}

// ---- One frame ----

namespace {

// Largest sizeof over the types, through a fold expression: each storage slot in DecodeFrame must
// hold any band kind.
template <typename... T>
constexpr size_t MaxSize() {
    size_t m = 0;
    ((m = sizeof(T) > m ? sizeof(T) : m), ...);
    return m;
}

constexpr size_t kBandSize = MaxSize<MpaL1MonoBand, MpaL1IntensityBand, MpaL1StereoBand, MpaL2MonoBand,
                                     MpaL2IntensityBand, MpaL2StereoBand>();

// One channel of one Layer II band, as its scale-factor read left it.
struct L2Source {
    bool on = false;
    uint32_t bits = 0;
    const MpaL2Triple* table = nullptr;
    unsigned size = 0;
    float factor = 0.0f, c = 0.0f, d = 0.0f;
    // Points into the band's scale-factor array, which lives in DecodeFrame's storage for the
    // whole decode.
    const float* sf = nullptr;

    // `on` is false when the left code is 0, and Read is then never called.
    void Take(const MpaL2MonoBand& b) {
        *this = {b.allocation != 0, b.code_bits, b.group_table, b.group_size, b.factor, b.c, b.d, b.scalefactor};
    }
    void TakeSecond(const MpaL2StereoBand& b) {
        *this = {b.allocation2 != 0, b.code_bits2, b.group_table2, b.group_size2, b.factor2, b.c2, b.d2, b.scalefactor2};
    }
    // Reads one group and gives its three values before the scale factor: (v + D) C
    // for ungrouped classes.
    void Read(BodyReader& in, float* out) const {
        ReadGroupFrom(in, bits, table, size, factor, out);
        if (!table)
            for (int k = 0; k < 3; ++k) out[k] = (out[k] + d) * c;
    }
};

// How a subband's bits are laid out: one channel, one shared sample with two scale factors, or two
// separate channels.
enum class L2Kind : unsigned char { kMono, kIntensity, kStereo };

// The twelve groups of a Layer II frame, three synthesis steps each; the same values
// as ReadSamples and EmitSample of each band give, band by band in the same bit order.
void DecodeLayer2Samples(MpaBitstream* stream, const MpaFrameHeader* header, MpaL2MonoBand* const* bands, int n,
                         int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2,
                         MpaSampleSink* sink) {
    // Per-subband copies of the band state, taken before the loop; entries at or above n are never
    // used.
    L2Source first[32], second[32];
    L2Kind kind[32];
    for (int sb = 0; sb < n; ++sb) {
        first[sb].Take(*bands[sb]);
        if (header->mode == 3) {
            kind[sb] = L2Kind::kMono;
        } else if (header->mode == 1 && sb >= header->intensity_bound) {
            kind[sb] = L2Kind::kIntensity;
            // An intensity band has one allocation and one class, so the right source copies the
            // left one and swaps in only the right scale factors; only its sf is used below.
            second[sb] = first[sb];
            second[sb].sf = static_cast<const MpaL2IntensityBand*>(bands[sb])->scalefactor2;
        } else {
            kind[sb] = L2Kind::kStereo;
            second[sb].TakeSecond(*static_cast<const MpaL2StereoBand*>(bands[sb]));
        }
    }
    // Reads start at the stream's position after the scale factors, and Store writes the position
    // back at the end.
    BodyReader bits(stream);
    alignas(16) float out1[3][32];
    alignas(16) float out2[3][32];
    for (int g = 0; g < 12; ++g) {
        // Groups 0-3, 4-7 and 8-11 use scale factors 0, 1 and 2; group 5, for instance, falls in
        // part 1.
        const int part = g / 4;
        // Cleared for every group so that unallocated and skipped subbands, and those at or above
        // n, feed zeros to synthesis.
        std::memset(out1, 0, sizeof(out1));
        std::memset(out2, 0, sizeof(out2));
        for (int sb = 0; sb < n; ++sb) {
            const L2Source& a = first[sb];
            const L2Source& b = second[sb];
            float left[3] = {0.0f, 0.0f, 0.0f}, right[3] = {0.0f, 0.0f, 0.0f};
            switch (kind[sb]) {
                case L2Kind::kMono:
                    // A single-channel band writes out1 directly and skips EmitTo; with choice 2
                    // it stays at zero.
                    if (!a.on) continue;
                    a.Read(bits, left);
                    if (channel_choice != 2)
                        for (int k = 0; k < 3; ++k) out1[k][sb] = left[k] * a.sf[part];
                    continue;
                case L2Kind::kIntensity: {
                    if (!a.on) continue;
                    float v[3];
                    a.Read(bits, v);
                    for (int k = 0; k < 3; ++k) {
                        left[k] = v[k] * a.sf[part];
                        right[k] = v[k] * b.sf[part];
                    }
                    break;
                }
                case L2Kind::kStereo:
                    // With neither channel allocated, no bits are read and the outputs stay zero.
                    if (!a.on && !b.on) continue;
                    if (a.on) {
                        a.Read(bits, left);
                        for (int k = 0; k < 3; ++k) left[k] *= a.sf[part];
                    }
                    if (b.on) {
                        b.Read(bits, right);
                        for (int k = 0; k < 3; ++k) right[k] *= b.sf[part];
                    }
                    break;
            }
            // Each group gives three values per subband, one for each synthesis step k.
            for (int k = 0; k < 3; ++k) EmitTo(channel_choice, sb, left[k], right[k], out1[k], out2[k]);
        }
        // Three steps per group over twelve groups make 36 steps of 32 subbands, 1152 samples per
        // channel, matching SamplesPerFrame for Layer II.
        for (int k = 0; k < 3; ++k) {
            if (filter2) {
                MpaPolyphaseSynthesis::ProducePair(filter1, filter2, out1[k], out2[k], sink);
            } else {
                std::memcpy(filter1->samples, out1[k], sizeof(out1[k]));
                filter1->ProduceSamples(sink);
            }
        }
    }
    // Puts the bit position back so the stream counts the body as consumed; a position past the
    // body stays clamped at its end.
    bits.Store(stream);
    // Called once per frame, after all 36 synthesis steps.
    sink->CommitFrame(1);
}

// One Layer I sample read: v = s * factor + offset of the next `bits`-bit field s, then
// v * sf_left into *left and v * sf_right into *right (a slot nobody reads when the read serves
// one channel only).
struct L1Read {
    int bits;
    float factor, offset, sf_left, sf_right;
    float* left;
    float* right;
};

// The twelve samples of every subband of a Layer I frame, one synthesis step each; the same
// values as ReadSamples and EmitSample of each band give, band by band in the same bit order.
void DecodeLayer1Samples(MpaBitstream* stream, const MpaFrameHeader* header, MpaL1MonoBand* const* bands, int n,
                         int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2,
                         MpaSampleSink* sink) {
    alignas(16) float left[32];
    alignas(16) float right[32];
    // Receives the right value of reads that serve one channel; it is never read back.
    float unused = 0.0f;
    // The reads of one step, band by band; bands without allocation read nothing and stay 0.
    L1Read reads[64];
    // At most 64 entries: two per band for 32 bands.
    int count = 0;
    const bool mono = header->mode == 3;
    for (int sb = 0; sb < n; ++sb) {
        const MpaL1MonoBand& b = *bands[sb];
        // Single-channel bands and intensity bands above the bound take one read each. A
        // single-channel band gets a right scale factor of 0, and its right value goes to
        // `unused`.
        if (mono || (header->mode == 1 && sb >= header->intensity_bound)) {
            if (!b.allocation) continue;
            const float sf2 = mono ? 0.0f : static_cast<const MpaL1IntensityBand&>(b).scalefactor2;
            reads[count++] = {static_cast<int>(b.sample_bits), b.factor, b.offset, b.scalefactor, sf2,
                              &left[sb], mono ? &unused : &right[sb]};
            continue;
        }
        // Stereo band: separate reads for left and right, in that bit order, each with a right
        // slot that nothing reads.
        const auto& st = static_cast<const MpaL1StereoBand&>(b);
        if (st.allocation)
            reads[count++] = {static_cast<int>(st.sample_bits), st.factor, st.offset, st.scalefactor, 0.0f,
                              &left[sb], &unused};
        if (st.allocation2)
            reads[count++] = {static_cast<int>(st.sample_bits2), st.factor2, st.offset2, st.scalefactor2, 0.0f,
                              &right[sb], &unused};
    }
    // Every step writes the same entries: the others stay 0 for the whole frame.
    std::memset(left, 0, sizeof(left));
    std::memset(right, 0, sizeof(right));
    BodyReader bits(stream);
    // Twelve steps of 32 subbands make 384 samples per channel, matching SamplesPerFrame for Layer
    // I; within each step the fields are read band by band.
    for (int s = 0; s < 12; ++s) {
        for (int i = 0; i < count; ++i) {
            const L1Read& r = reads[i];
            // r.bits is 2 to 15, because allocation codes 1-14 give code + 1 bits.
            const float v = static_cast<float>(bits.GetBits(r.bits)) * r.factor + r.offset;
            *r.left = v * r.sf_left;
            *r.right = v * r.sf_right;
        }
        // The pair path serves choice 0 on a two-channel stream; every other case ends on filter1
        // alone.
        if (filter2) {
            MpaPolyphaseSynthesis::ProducePair(filter1, filter2, left, right, sink);
            continue;
        }
        // One output channel: a single-channel stream's own, or the choice made of the two.
        float* in = filter1->samples;
        // On a two-channel stream, choice 0 without a second filter falls to the average. In a
        // single-channel stream, choice 2 copies `right`, which no read writes there, so it stays
        // zero.
        if (mono || channel_choice == 1)
            std::memcpy(in, channel_choice == 2 ? right : left, sizeof(left));
        else if (channel_choice == 2)
            std::memcpy(in, right, sizeof(right));
        else
            for (int sb = 0; sb < 32; ++sb) in[sb] = 0.5f * (left[sb] + right[sb]);
        filter1->ProduceSamples(sink);
    }
    bits.Store(stream);
    sink->CommitFrame(1);
}

// Band is the type that the per-band calls go through; Mono, Intensity and Stereo are the kinds
// built per subband according to the mode. Returns false when there are no subbands or the CRC
// does not match, before any sample is read or any output made.
template <typename Band, typename Mono, typename Intensity, typename Stereo>
bool DecodeFrame(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc, int channel_choice,
                 MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2, MpaSampleSink* sink) {
    // Bands are built in place here, one kBandSize slot each, and exist only during this call; the
    // L2Source sf pointers depend on that.
    alignas(16) unsigned char storage[32][kBandSize];
    Band* bands[32];
    const int n = header->subband_count < 32 ? header->subband_count : 32;
    const int bound = header->intensity_bound;
    // Nothing has been read yet, so the stream position is unchanged.
    if (n <= 0) return false;
    for (int sb = 0; sb < n; ++sb) {
        const uint32_t u = static_cast<uint32_t>(sb);
        // Mode 3 is a single channel; in mode 1, subbands at or above intensity_bound carry shared
        // samples; every other subband carries two channels.
        if (header->mode == 3)
            bands[sb] = new (storage[sb]) Mono(u);
        else if (header->mode == 1 && sb >= bound)
            bands[sb] = new (storage[sb]) Intensity(u);
        else
            bands[sb] = new (storage[sb]) Stereo(u);
    }
    // All allocations come first, then all scale-factor selections (Layer II only), then all scale
    // factors; these loops must keep that bitstream order.
    for (int sb = 0; sb < n; ++sb) bands[sb]->ReadBitAllocation(stream, header, crc);
    // Only Layer II bands have ReadScfsi, so this requires-expression chooses the step at compile
    // time.
    if constexpr (requires(Band* b) { b->ReadScfsi(stream, crc); }) {
        for (int sb = 0; sb < n; ++sb) bands[sb]->ReadScfsi(stream, crc);
    }
    // The CRC covers only the side information read so far. The register is reset to 0xFFFF before
    // the comparison, so a mismatch also leaves it reset; a mismatch returns false with the scale
    // factors and samples unread.
    if (crc) {
        const uint16_t value = crc->reg;
        crc->reg = 0xFFFF;
        if (value != header->checksum) return false;
    }
    for (int sb = 0; sb < n; ++sb) {
        if constexpr (requires(Band* b) { b->ReadScaleFactors(stream, header); })
            bands[sb]->ReadScaleFactors(stream, header);
        else
            bands[sb]->ReadScaleFactor(stream, header);
    }
    // The second filter is used only when both channels are wanted and the stream has two.
    // Otherwise filter2 is passed as null, and the decoders pick or mix into filter1.
    const bool second = filter2 && channel_choice == 0 && header->mode != 3;
    if constexpr (std::is_same_v<Band, MpaL2MonoBand>)
        DecodeLayer2Samples(stream, header, bands, n, channel_choice, filter1, second ? filter2 : nullptr, sink);
    else
        DecodeLayer1Samples(stream, header, bands, n, channel_choice, filter1, second ? filter2 : nullptr, sink);
    return true;
}

}  // namespace

bool MpaDecodeLayer12Frame(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc, int channel_choice,
                           MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2, MpaSampleSink* sink) {
    if (header->layer == 1)
        return DecodeFrame<MpaL1MonoBand, MpaL1MonoBand, MpaL1IntensityBand, MpaL1StereoBand>(
            stream, header, crc, channel_choice, filter1, filter2, sink);
    return DecodeFrame<MpaL2MonoBand, MpaL2MonoBand, MpaL2IntensityBand, MpaL2StereoBand>(
        stream, header, crc, channel_choice, filter1, filter2, sink);
}
