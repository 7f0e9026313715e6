// Layer III decoder: bit reservoir, side information, scale factors, Huffman
// decoding, requantisation, stereo, reordering, alias reduction, hybrid filter.
#include "mpa_layer3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "mpa_frame.h"
#include "mpa_huffman.h"
#include "mpa_sink.h"
#include "mpa_synthesis.h"

// ---------------------------------------------------------------------------
// Tables

const int kMpaSlen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// Indexed by the row that ReadLsfScaleFactorBuffer picks, then by kind (0 long, 1 short, 2 mixed),
// then by the part that shares one slen. In every row the counts of a kind add up to 21, 36 or 33.
// These are 21 long bands, 12 short bands times 3 windows, and 6 long bands plus 9 short bands
// times 3.
const int kMpaNrOfSfbBlock[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// One row per rate_index. The first 23 entries are the long-block band boundaries, running from 0
// to 576. The last 14 are the short-block boundaries of one window, running from 0 to 192. Code
// reaches that short part as row + 23.
const int kMpaSfBandIndex[6][37] = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576,
     0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576,
     0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576,
     0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
};

// Added to long-band scale factors 0-21 in Requantize when the granule's preflag is set.
const int kMpaPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Built once during static initialisation by the constructor below, and only read afterwards by
// every decoder object.
struct Layer3Tables {
    // |i|^(4/3) for i = 0-8191. Larger magnitudes, which only escape bits can produce, are
    // computed with std::pow by DecodeSpectrum and Pow43.
    float pow43[8192];
    // 2^(-i/2) for i = 0-63. Pow2Half computes larger exponents directly.
    float pow2_half[64];
    // tan((i mod 12) * pi / 12), so entries 12-15 repeat entries 0-3. ProcessStereo only reaches
    // positions 0-6, because legal() turns larger ones into 7.
    float intensity_ratio[16];
    // Row 0 holds 2^(-i/4) and row 1 holds 2^(-i/2). The intensity-scale bit chooses the row in
    // LsfIntensityRatios.
    float lsf_intensity[2][32];
    // For each rate_index, the input line that each output line of a short block takes in
    // ReorderShortBlocks.
    int reorder[6][576];
    // The cs and ca pair of each of the 8 butterflies that ReduceAliasing applies across a subband
    // boundary.
    float alias_cs[8];
    float alias_ca[8];
    // Indexed by block type (0 normal, 1 start, 2 short, 3 stop), 36 taps each. The short window
    // only uses taps 0-11.
    float windows[4][36];
    // Basis of the 6-point type-IV cosine transform.
    float dct6[6][6];
    // Cosine and sine of the fast 18-point transform's twiddles.
    float dct_pre[9][2];
    // cos and sin of m * pi / 18, the post-twiddle that turns Dct18's 9 complex outputs into 18
    // real ones.
    float dct_post[9][2];
    // cos and sin of 2 pi p / 9 for p = 0-4. Dct18 indexes it by m2 * k1, which is at most 4.
    float dft9_twiddle[5][2];
    // A count-1 quadruple's four values and their powers, by value bits (v w x y) times 16
    // plus sign bits.
    int quad_values[256][4];
    float quad_powers[256][4];

    Layer3Tables() {
        // Example: index 0xA2 has value bits 1010 and sign bits 0010. The loop gives {1, 0, -1,
        // 0}: v=1, w=0, x=1 negated, y=0. A sign bit on a zero value still yields 0.
        for (int index = 0; index < 256; ++index)
            for (int k = 3; k >= 0; --k) {
                const int v = (index >> (4 + k)) & 1;
                const bool negative = (index >> k) & 1;
                quad_values[index][3 - k] = negative ? -v : v;
                quad_powers[index][3 - k] = negative ? -static_cast<float>(v) : static_cast<float>(v);
            }
        // Computed in double and then rounded, so each entry is the nearest float to the exact
        // power.
        for (int i = 0; i < 8192; ++i) pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
        for (int i = 0; i < 64; ++i) pow2_half[i] = static_cast<float>(std::pow(2.0, -i / 2.0));
        // tan(6 * pi / 12) is infinite, hence the replacement on the next line. Position 6 then
        // gives r close to m * 1e-11 and l close to m in ProcessStereo.
        for (int i = 0; i < 16; ++i) intensity_ratio[i] = static_cast<float>(std::tan((i % 12) * kPi / 12.0));
        intensity_ratio[6] = 1.0e11f;  // in place of the infinite tangent
        for (int i = 0; i < 32; ++i) {
            lsf_intensity[0][i] = static_cast<float>(std::pow(2.0, -i / 4.0));
            lsf_intensity[1][i] = static_cast<float>(std::pow(2.0, -i / 2.0));
        }
        for (int r = 0; r < 6; ++r) {
            const int* s = kMpaSfBandIndex[r] + 23;
            for (int b = 0; b < 13; ++b) {
                const int w = s[b + 1] - s[b];
                for (int k = 0; k < 3; ++k)
                    for (int f = 0; f < w; ++f) reorder[r][3 * s[b] + 3 * f + k] = 3 * s[b] + k * w + f;
            }
        }
        // cs = 1/sqrt(1 + c^2) and ca = c/sqrt(1 + c^2), so cs^2 + ca^2 = 1. Each butterfly in
        // ReduceAliasing is therefore a rotation.
        static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            const double sq = std::sqrt(1.0 + c[i] * c[i]);
            alias_cs[i] = static_cast<float>(1.0 / sq);
            alias_ca[i] = static_cast<float>(c[i] / sq);
        }
        // The standard's windows, with the signs of the transform's output folding
        // (see MpaInverseMdct) multiplied in.
        double win[4][36] = {};
        // win[0] is the 36-tap sine window of block type 0. Type 1 keeps its first half, is flat
        // for taps 18-23, falls along a 12-point sine for 24-29, and is zero after that. Type 3
        // mirrors type 1. Type 2 holds one 12-point sine in taps 0-11.
        for (int i = 0; i < 36; ++i) win[0][i] = std::sin(kPi / 36 * (i + 0.5));
        for (int i = 0; i < 18; ++i) win[1][i] = win[0][i];
        for (int i = 18; i < 24; ++i) win[1][i] = 1.0;
        for (int i = 24; i < 30; ++i) win[1][i] = std::sin(kPi / 12 * (i - 18 + 0.5));
        for (int i = 6; i < 12; ++i) win[3][i] = std::sin(kPi / 12 * (i - 6 + 0.5));
        for (int i = 12; i < 18; ++i) win[3][i] = 1.0;
        for (int i = 18; i < 36; ++i) win[3][i] = win[0][i];
        for (int i = 0; i < 12; ++i) win[2][i] = std::sin(kPi / 12 * (i + 0.5));
        // Long types negate taps 9-35 and the short type negates taps 3-11. This matches the minus
        // signs of the folding formulas in MpaInverseMdct, so the transform only multiplies.
        // Example: windows[0][9] = -sin(pi/36 * 9.5).
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 36; ++i) {
                double sign = 1.0;
                if (t != 2) sign = i < 9 ? 1.0 : -1.0;
                else if (i < 12) sign = i < 3 ? 1.0 : -1.0;
                windows[t][i] = static_cast<float>(win[t][i] * sign);
            }
        // dct_pre holds the angle pi(4m+1)/72 for m = 0-8, applied to the pair in[2m], in[17-2m]
        // before the 9-point DFT.
        for (int m = 0; m < 9; ++m) {
            dct_pre[m][0] = static_cast<float>(std::cos(kPi * (4 * m + 1) / 72.0));
            dct_pre[m][1] = static_cast<float>(std::sin(kPi * (4 * m + 1) / 72.0));
            dct_post[m][0] = static_cast<float>(std::cos(kPi * m / 18.0));
            dct_post[m][1] = static_cast<float>(std::sin(kPi * m / 18.0));
        }
        for (int p = 0; p < 5; ++p) {
            dft9_twiddle[p][0] = static_cast<float>(std::cos(2 * kPi * p / 9.0));
            dft9_twiddle[p][1] = static_cast<float>(std::sin(2 * kPi * p / 9.0));
        }
        // cos(pi/6 (j + 1/2)(k + 1/2)): row j gives output j of the 6-point transform over inputs
        // k.
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) dct6[j][k] = static_cast<float>(std::cos(kPi / 6 * (j + 0.5) * (k + 0.5)));
    }
};

// One instance per program, built before main. The references below hand out its arrays by
// address, without copying.
const Layer3Tables kTables;

}  // namespace

// Other files read the tables through these names. They alias the members of kTables, so they are
// valid once kTables has been constructed.
const float (&kMpaPow43)[8192] = kTables.pow43;
const float (&kMpaPow2Half)[64] = kTables.pow2_half;
const float (&kMpaIntensityRatio)[16] = kTables.intensity_ratio;
const float (&kMpaLsfIntensity)[2][32] = kTables.lsf_intensity;
const int (&kMpaReorder)[6][576] = kTables.reorder;
const float (&kMpaAliasCs)[8] = kTables.alias_cs;
const float (&kMpaAliasCa)[8] = kTables.alias_ca;
const float (&kMpaImdctWindows)[4][36] = kTables.windows;

// ---------------------------------------------------------------------------
// Bit reservoir

unsigned MpaBitReservoir::GetBits(int n) {
    // total_bits counts every bit consumed. DecodeSpectrum compares it with the granule's end, and
    // PrepareMainData turns it into a byte position.
    total_bits += n;
    if (n <= 0) return 0;
    // Position of the next bit, counted in bits from byte 0; a byte fully read stays
    // current (bit_index 0) until the next read.
    const long next = static_cast<long>(byte_index) * 8 + 8 - bit_index;
    const long end = next + n;
    byte_index = static_cast<int>((end - 1) >> 3);
    bit_index = static_cast<int>(8L * (byte_index + 1) - end);
    // The value is the last 32 bits read when n is larger.
    const int width = std::min(n, 32);
    // The value is taken from an 8-byte big-endian load at byte from >> 3. After shifting away
    // from & 7 bits, the top width bits are the result, at most 7 + 32 bits of the 64.
    const long from = end - width;
    uint64_t w;
    // The load may start in the last 7 bytes of the 4096-byte ring. PutBytes mirrors bytes 0-7
    // after the ring's end, so the load sees the wrapped bytes.
    std::memcpy(&w, bytes + ((from >> 3) & 4095), sizeof w);
    return static_cast<unsigned>((__builtin_bswap64(w) << (from & 7)) >> (64 - width));
}

// The one-bit form that MpaHuffmanDecode uses for its tree walk and sign bits.
unsigned MpaBitReservoir::GetBit() { return GetBits(1); }

// Appends to the 4096-byte ring at write_index. Runs stop at the ring's end. Example: write_index
// 4090 and n 10 give a run of 6 up to 4095, then a run of 4 at 0-3, which is also copied to
// 4096-4099.
void MpaBitReservoir::PutBytes(const unsigned char* data, int n) {
    while (n > 0) {
        const int run = std::min(n, 4096 - write_index);
        std::memcpy(bytes + write_index, data, static_cast<size_t>(run));
        // Keeps the mirror of bytes 0-7 that GetBits and BitBuffer read past the ring's end.
        if (write_index < 8) std::memcpy(bytes + 4096 + write_index, data, static_cast<size_t>(std::min(run, 8 - write_index)));
        write_index = (write_index + run) & 4095;
        data += run;
        n -= run;
    }
}

// Moves back n bits. bit_index grows as bits become unread again, and each full 8 borrows one
// byte. Example: bit_index 4 and n 9 give 13, then 5 with byte_index one lower.
void MpaBitReservoir::RewindBits(int n) {
    total_bits -= n;
    bit_index += n;
    while (bit_index >= 8) {
        bit_index -= 8;
        --byte_index;
    }
}

// PrepareMainData uses this with 4096 to shift positions back into range after a wrap. bit_index
// stays as it was.
void MpaBitReservoir::RewindBytes(int n) {
    total_bits -= 8 * n;
    byte_index -= n;
}

// Uses the same position arithmetic as GetBits but produces no value. BitBuffer's reads reach the
// reservoir only through this call.
void MpaBitReservoir::SkipBits(int n) {
    if (n == 0) return;
    // Position of the next bit, counted in bits from byte 0.
    const long next = static_cast<long>(byte_index) * 8 + 8 - bit_index + n;
    total_bits += n;
    byte_index = static_cast<int>((next - 1) >> 3);
    bit_index = static_cast<int>(8L * (byte_index + 1) - next);
}

// ---------------------------------------------------------------------------
// Huffman decoding

namespace {

// Follows column bit from node n, with the chaining rule for bytes of 250 and more.
inline int TreeStep(const unsigned char (*tree)[2], int n, int bit) {
    // A byte of 250 or more is not a step by itself. The node advances by that amount and the same
    // column is read again until a smaller byte gives the final offset from the current node.
    int b = tree[n][bit];
    while (b >= 250) {
        n += b;
        b = tree[n][bit];
    }
    return n + b;
}

// Multi-level lookup tables built from each tree: a table of 2^k entries indexed
// by the next k bits holds either a leaf or the offset and width of the table for
// the node reached after k bits. A leaf entry gives the value and the code length
// within its table; when the sign bits that follow the code fit into the same k
// bits (and no escape bits come between), the entry is complete: its length
// includes the signs and bits 16-19 hold them (v w x y for quadruples, x y for
// pairs).
struct FastTree {
    // Non-leaf entries have this bit clear and hold the sub-table's offset shifted left by 8, plus
    // its width in the low byte.
    static constexpr uint32_t kLeaf = 0x80000000u;
    static constexpr uint32_t kComplete = 0x40000000u;
    const unsigned char (*tree)[2] = nullptr;
    unsigned tree_size = 0;
    bool quadruples = false;
    // A complete entry is never made for such a pair, because the escape bits come between the
    // code and the sign.
    bool escapes = false;  // pair values of 15 are followed by escape bits
    int root_bits = 0;
    std::vector<uint32_t> entries;

    // Length of the longest path below node n. A node whose column 0 is 0 is a leaf.
    int Depth(int n) const {
        if (tree[n][0] == 0) return 0;
        return 1 + std::max(Depth(TreeStep(tree, n, 0)), Depth(TreeStep(tree, n, 1)));
    }

    // Entry layout: bit 31 leaf, bit 30 complete, bits 16-19 signs, bits 8-15 bits consumed, low
    // byte the value (v w x y, or x in the high nibble and y in the low).
    uint32_t LeafEntry(int value, int len, uint32_t pattern, int k) const {
        uint32_t entry = kLeaf | static_cast<uint32_t>(len) << 8 | static_cast<uint32_t>(value);
        int nonzero[4] = {0, 0, 0, 0};
        int count = 0;
        if (quadruples) {
            // For quadruples, the four low value bits mark which of v, w, x, y carry a sign bit.
            for (int i = 0; i < 4; ++i) count += nonzero[i] = (value >> (3 - i)) & 1;
        } else {
            const int x = value >> 4, y = value & 15;
            if (escapes && (x == 15 || y == 15)) return entry;
            nonzero[2] = x != 0;
            nonzero[3] = y != 0;
            count = nonzero[2] + nonzero[3];
        }
        // Example with k = 10: an 8-bit pair code with x and y both non-zero needs 10 bits and
        // fits, so the entry is complete. A 9-bit code needs 11 and leaves its signs to the
        // caller.
        if (len + count > k) return entry;
        uint32_t signs = 0;
        int at = len;
        // Sign bits follow the code in v, w, x, y order. Each one is placed at bit 3 - i, so a
        // pair's x sign lands in bit 17 and its y sign in bit 16 of the entry.
        for (int i = 0; i < 4; ++i) {
            if (!nonzero[i]) continue;
            signs |= ((pattern >> (k - 1 - at)) & 1u) << (3 - i);
            ++at;
        }
        return kLeaf | kComplete | signs << 16 | static_cast<uint32_t>(at) << 8 | static_cast<uint32_t>(value);
    }

    // Builds the table of node n with k bits; returns its offset.
    size_t Build(int n, int k) {
        // Entries are reached by index and not by pointer, because the recursive Build calls below
        // append and may reallocate the vector.
        const size_t offset = entries.size();
        entries.resize(offset + (size_t{1} << k));
        for (uint32_t pattern = 0; pattern < (1u << k); ++pattern) {
            int m = n;
            int len = 0;
            // Walks at most k steps. A leaf reached early gives the same entry for every pattern
            // that shares its prefix.
            while (tree[m][0] != 0 && len < k) {
                m = TreeStep(tree, m, static_cast<int>((pattern >> (k - 1 - len)) & 1));
                ++len;
            }
            uint32_t entry;
            if (tree[m][0] == 0) {
                entry = LeafEntry(tree[m][1], len, pattern, k);
            } else {
                // A node still inside the tree after k bits gets its own table, as wide as its
                // remaining depth but at most 8 bits. Deeper codes chain through further tables.
                const int sub_bits = std::min(Depth(m), 8);
                const size_t sub = Build(m, sub_bits);
                entry = static_cast<uint32_t>(sub) << 8 | static_cast<uint32_t>(sub_bits);
            }
            entries[offset + pattern] = entry;
        }
        return offset;
    }
};

// One fast tree per table number of kMpaHuffmanTables. Numbers 32 and 33 are the count-1 quadruple
// trees.
struct FastTrees {
    FastTree tables[34];
    FastTrees() {
        for (int t = 0; t < 34; ++t) {
            FastTree& f = tables[t];
            f.tree = kMpaHuffmanTables[t].tree;
            f.tree_size = kMpaHuffmanTables[t].tree_size;
            // Table numbers without a tree keep an empty entries vector. DecodeSpectrum sends
            // tree_size 0 to the all-zero path before touching entries.
            if (f.tree == nullptr || f.tree_size == 0) continue;
            // Share the tables of trees used by several table numbers (all of
            // them with escapes, or all without).
            bool shared = false;
            for (int u = 0; u < t && !shared; ++u)
                if (tables[u].tree == f.tree) {
                    f = tables[u];
                    shared = true;
                }
            if (shared) continue;
            f.quadruples = t >= 32;
            f.escapes = kMpaHuffmanTables[t].linbits != 0;
            // The root covers the whole tree plus room for its sign bits, at most 10 bits.
            // Example: a pair tree of depth 6 gets 8 root bits, and one of depth 9 is capped at
            // 10.
            f.root_bits = std::min(f.Depth(0) + (f.quadruples ? 4 : 2), 10);
            f.Build(0, f.root_bits);
        }
    }
};

// Built on first use. C++ guarantees one initialisation of a function-local static even with
// concurrent callers.
const FastTrees& Trees() {
    static const FastTrees trees;
    return trees;
}

// Reads the reservoir from its byte mirror through a 64-bit buffer whose top bits
// are the next ones; Need(n) makes sure that n (up to 57) bits are there.
class BitBuffer {
public:
    // Starts at the reservoir's next bit, using the same formula as GetBits. Reading through it
    // leaves the reservoir unchanged until DecodeSpectrum calls SkipBits with Used().
    explicit BitBuffer(const MpaBitReservoir* r)
        : bytes(r->bytes), start(static_cast<long>(r->byte_index) * 8 + 8 - r->bit_index), pos(start) {}
    // A refill reloads 8 bytes at pos and drops pos & 7 bits, so avail becomes 57 to 64. Bits
    // still held are read again, so none are lost.
    void Need(int n) {
        if (avail >= n) return;
        uint64_t v;
        std::memcpy(&v, bytes + ((pos >> 3) & 4095), sizeof v);
        w = __builtin_bswap64(v) << (pos & 7);
        avail = 64 - static_cast<int>(pos & 7);
    }
    // n must be 1 to 32 and at most avail.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(w >> (64 - n)); }
    // n may be 0.
    void Skip(int n) {
        // Shifting a 64-bit value by 64 is undefined in C++, hence the test.
        w = n < 64 ? w << n : 0;
        avail -= n;
        pos += n;
    }
    uint32_t Get(int n) {  // 1 <= n <= 32
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // 1 when the value is non-zero and its sign bit (read only then) is set.
    uint32_t Sign(int value) {
        const int present = value != 0;
        const uint32_t s = static_cast<uint32_t>(w >> 63) & static_cast<uint32_t>(present);
        Skip(present);
        return s;
    }
    // Bits taken since construction, which the caller hands to the reservoir's SkipBits.
    int Used() const { return static_cast<int>(pos - start); }

private:
    const unsigned char* bytes;
    long start;
    long pos;
    uint64_t w = 0;
    int avail = 0;
};

// Decodes one codeword (and, for a complete entry, its signs); the buffer must
// hold 19 bits. Returns the leaf entry.
inline uint32_t DecodeCodeword(const FastTree& f, BitBuffer& bits) {
    // Each non-leaf entry moves past the bits its table consumed and indexes the next table with
    // the following bits. The final leaf's length covers only the bits inside its own table.
    const uint32_t* entries = f.entries.data();
    int k = f.root_bits;
    uint32_t e = entries[bits.Peek(k)];
    while (!(e & FastTree::kLeaf)) {
        bits.Skip(k);
        k = static_cast<int>(e & 0xFF);
        e = entries[(e >> 8) + bits.Peek(k)];
    }
    // For a complete entry this length also covers the sign bits, so they are consumed here.
    bits.Skip(static_cast<int>((e >> 8) & 0xFF));
    return e;
}

}  // namespace

// Walks the tree one reservoir bit at a time. Returns 0 on success, 1 when the walk takes more
// than 32 steps or leaves the tree, and 2 when the table has no tree.
int MpaHuffmanDecode(const MpaHuffmanTable* table, int* x, int* y, int* v, int* w, MpaBitReservoir* reservoir) {
    if (table->tree == nullptr) return 2;
    // An empty tree stands for all-zero values and reads no bits.
    if (table->tree_size == 0) {
        *x = *y = 0;
        return 0;
    }
    int n = 0;
    int steps = 0;
    while (table->tree[n][0] != 0) {
        if (steps++ >= 32) return 1;
        n = TreeStep(table->tree, n, static_cast<int>(reservoir->GetBit()));
        if (static_cast<unsigned>(n) >= table->tree_size) return 1;
    }
    const int value = table->tree[n][1];
    // Quadruple tables are recognised by x_size 1. Their 4-bit value gives v, w, x, y, each
    // followed by a sign bit only if it is 1.
    if (table->x_size == 1) {  // quadruple tables
        *v = (value >> 3) & 1;
        *w = (value >> 2) & 1;
        *x = (value >> 1) & 1;
        *y = value & 1;
        if (*v && reservoir->GetBit()) *v = -*v;
        if (*w && reservoir->GetBit()) *w = -*w;
        if (*x && reservoir->GetBit()) *x = -*x;
        if (*y && reservoir->GetBit()) *y = -*y;
        return 0;
    }
    *x = value >> 4;
    *y = value & 15;
    // An x of x_size - 1 is extended by linbits further bits before its sign bit, and y is handled
    // the same way after x.
    if (table->linbits && static_cast<unsigned>(*x) == table->x_size - 1)
        *x += static_cast<int>(reservoir->GetBits(static_cast<int>(table->linbits)));
    if (*x && reservoir->GetBit()) *x = -*x;
    if (table->linbits && static_cast<unsigned>(*y) == table->y_size - 1)
        *y += static_cast<int>(reservoir->GetBits(static_cast<int>(table->linbits)));
    if (*y && reservoir->GetBit()) *y = -*y;
    return 0;
}

// ---------------------------------------------------------------------------
// Decoder object

MpaLayer3Decoder::MpaLayer3Decoder(MpaBitstream* stream_, MpaFrameHeader* header_, MpaPolyphaseSynthesis* filter1_,
                                   MpaPolyphaseSynthesis* filter2_, MpaSampleSink* sink_, int channel_choice_)
    : huffman_values(), requantized(), stereo_out(), hybrid_buffer(), overlap(), intensity_factors(),
      nonzero_lines{576, 576}, stream(stream_), header(header_), filter1(filter1_), filter2(filter2_), sink(sink_),
      channel_choice(channel_choice_), reservoir(new MpaBitReservoir), side_info(new MpaLayer3SideInfo()),
      scale_factors(), granule_count(header_->version == 1 ? 2 : 1), reservoir_bytes_total(0), part2_bit_start(0),
      channels(header_->mode == 3 ? 1 : 2), start_channel(0), end_channel(0),
      rate_index(header_->sampling_frequency + (header_->version == 1 ? 3 : 0)), lsf_buffer(), lsf_buffer_max(), intensity_max(), unscaled() {
    // An out-of-range header index falls back to row 3 of the band tables, so later lookups stay
    // inside the 6 rows.
    if (rate_index < 0 || rate_index > 5) rate_index = 3;
    // Choice 0 outputs both channels (0 to 1) and choice 2 outputs only channel 1. Any other
    // choice leaves 0 to 0, and OutputGranule turns choice 3 into a mix of both channels.
    if (channels == 2) {
        if (channel_choice == 0) {
            end_channel = 1;
        } else if (channel_choice == 2) {
            start_channel = end_channel = 1;
        }
    }
}

MpaLayer3Decoder::~MpaLayer3Decoder() {
    delete reservoir;
    delete side_info;
}

// ---------------------------------------------------------------------------
// Side information

bool MpaLayer3Decoder::ReadSideInfo() {
    // Each field is read from the frame stream, not from the reservoir.
    MpaLayer3SideInfo& si = *side_info;
    const bool mpeg1 = header->version == 1;
    const int nch = channels;
    side_bits_read = 0;
    // side_bits_read lets PrepareMainData skip whatever part of the fixed-size side information
    // this function did not read.
    auto get = [this](int n) {
        side_bits_read += n;
        return stream->GetBits(n);
    };
    if (mpeg1) {
        // MPEG-1 main_data_begin has 9 bits and there is one scfsi flag per band group and
        // channel. The LSF form has an 8-bit pointer and no scfsi.
        si.main_data_begin = get(9);
        si.private_bits = get(nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch)
            for (int i = 0; i < 4; ++i) si.ch[ch].scfsi[i] = get(1);
    } else {
        si.main_data_begin = get(8);
        si.private_bits = get(nch == 1 ? 1 : 2);
    }
    for (int gr = 0; gr < granule_count; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            MpaLayer3GranuleInfo& g = si.ch[ch].gr[gr];
            g.part2_3_length = get(12);
            g.big_values = get(9);
            g.global_gain = get(8);
            g.scalefac_compress = get(mpeg1 ? 4 : 9);
            g.window_switching_flag = get(1);
            // Without window switching, three regions each have their own table, the region sizes
            // are given, and block type 0 is implied.
            if (g.window_switching_flag == 0) {
                for (int i = 0; i < 3; ++i) g.table_select[i] = get(5);
                g.region0_count = get(4);
                g.region1_count = get(3);
                g.block_type = 0;
                g.mixed_block_flag = 0;
                g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
            } else {
                g.block_type = get(2);
                g.mixed_block_flag = get(1);
                for (int i = 0; i < 2; ++i) g.table_select[i] = get(5);
                g.table_select[2] = 0;
                for (int i = 0; i < 3; ++i) g.subblock_gain[i] = get(3);
                // Window switching with block type 0 is refused halfway through the side
                // information. PrepareMainData still skips the unread side bits and still loads
                // the main data, but decodes nothing.
                if (g.block_type == 0) return false;
                // Example: a pure short block gets 8 and 12. Any other switched block gets 7 and
                // 13, which DecodeSpectrum turns into region boundaries lbounds[8] and 576.
                g.region0_count = (g.block_type == 2 && g.mixed_block_flag == 0) ? 8 : 7;
                g.region1_count = 20 - g.region0_count;
            }
            // LSF streams carry no preflag bit. ReadLsfScaleFactorBuffer sets it from
            // scalefac_compress instead.
            g.preflag = mpeg1 ? get(1) : 0;
            g.scalefac_scale = get(1);
            g.count1table_select = get(1);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Scale factors

void MpaLayer3Decoder::ReadScaleFactors(int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    MpaLayer3ScaleFactors& sf = scale_factors[ch];
    // Only the low 4 bits index the MPEG-1 slen pair. slen1 covers the lower bands and slen2 the
    // upper ones.
    const int slen1 = kMpaSlen[0][g.scalefac_compress & 15];
    const int slen2 = kMpaSlen[1][g.scalefac_compress & 15];
    // A slen of 0 gives 0 without reading any bits.
    auto get = [this](int n) { return n == 0 ? 0 : static_cast<int>(reservoir->GetBits(n)); };
    if (g.window_switching_flag && g.block_type == 2) {
        int first_short = 0;
        // A mixed block has 8 long bands before its short bands, and its short bands start at band
        // 3.
        if (g.mixed_block_flag) {
            for (int b = 0; b < 8; ++b) sf.l[b] = get(slen1);
            first_short = 3;
        }
        for (int b = first_short; b < 12; ++b) {
            const int slen = b < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w) sf.s[w][b] = get(slen);
        }
        // Band 12 never carries scale factors, so Requantize scales it with 0.
        for (int w = 0; w < 3; ++w) sf.s[w][12] = 0;
        return;
    }
    static const int group_start[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        // In granule 1, a set scfsi flag keeps granule 0's values for that group. This relies on
        // scale_factors[ch] not being cleared between the granules.
        if (gr != 0 && side_info->ch[ch].scfsi[group]) continue;
        const int slen = group < 2 ? slen1 : slen2;
        for (int b = group_start[group]; b < group_start[group + 1]; ++b) sf.l[b] = get(slen);
    }
    // Bands 21 and 22 carry no scale factors, so they are scaled with 0.
    sf.l[21] = sf.l[22] = 0;
}

void MpaLayer3Decoder::ReadLsfScaleFactorBuffer(int ch, int gr) {
    MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    // Kinds 0 long, 1 short and 2 mixed match the middle index of kMpaNrOfSfbBlock. block_type is
    // 0 whenever window switching is off.
    const int kind = g.block_type != 2 ? 0 : (g.mixed_block_flag ? 2 : 1);
    int slen[4] = {0, 0, 0, 0};
    int row = 0;
    const bool intensity = header->mode == 1 && (header->mode_extension == 1 || header->mode_extension == 3);
    if (ch == 1 && intensity) {
        // The halving leaves the low bit of scalefac_compress unused here; ProcessStereo reads it
        // as the intensity scale.
        const int i = static_cast<int>(g.scalefac_compress) / 2;
        // Example: i = 100 gives slen 2, 4, 4 and row 3.
        if (i < 180) {
            slen[0] = i / 36;
            slen[1] = (i % 36) / 6;
            slen[2] = (i % 36) % 6;
            row = 3;
        } else if (i < 244) {
            const int j = i - 180;
            slen[0] = j / 16;
            slen[1] = (j % 16) / 4;
            slen[2] = j % 4;
            row = 4;
        } else {
            const int j = i - 244;
            slen[0] = j / 3;
            slen[1] = j % 3;
            row = 5;
        }
        g.preflag = 0;
    } else {
        // Example: c = 123 gives c/16 = 7, so slen 1, 2, then (123/4) % 4 = 2 and 123 % 4 = 3,
        // with row 0 and no preflag.
        const int c = static_cast<int>(g.scalefac_compress);
        if (c < 400) {
            slen[0] = (c / 16) / 5;
            slen[1] = (c / 16) % 5;
            slen[2] = (c / 4) % 4;
            slen[3] = c % 4;
            g.preflag = 0;
            row = 0;
        } else if (c < 500) {
            const int j = c - 400;
            slen[0] = (j / 4) / 5;
            slen[1] = (j / 4) % 5;
            slen[2] = j % 4;
            g.preflag = 0;
            row = 1;
        } else {
            const int j = c - 500;
            slen[0] = j / 3;
            slen[1] = j % 3;
            g.preflag = 1;
            row = 2;
        }
    }
    // Slots after the last count stay 0. StoreLsfScaleFactors reads at most 39 of the 45.
    std::memset(lsf_buffer, 0, sizeof lsf_buffer);
    int k = 0;
    for (int p = 0; p < 4; ++p) {
        const int count = kMpaNrOfSfbBlock[row][kind][p];
        // The k < 45 test caps the buffer whatever the counts add up to.
        for (int n = 0; n < count && k < 45; ++n, ++k) {
            lsf_buffer[k] = slen[p] == 0 ? 0 : static_cast<int>(reservoir->GetBits(slen[p]));
            // The largest value of the field, for example 7 for slen 3. ProcessStereo's legal()
            // treats it as not intensity-coded, and with slen 0 both the value and the maximum are
            // 0.
            lsf_buffer_max[k] = (1 << slen[p]) - 1;
        }
    }
    for (; k < 45; ++k) lsf_buffer_max[k] = 0;
}

// Copies the flat buffer into the same band layout that ReadScaleFactors fills, and keeps each
// field's maximum in intensity_max for ProcessStereo.
void MpaLayer3Decoder::StoreLsfScaleFactors(int ch, int gr) {
    ReadLsfScaleFactorBuffer(ch, gr);
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    MpaLayer3ScaleFactors& sf = scale_factors[ch];
    MpaLayer3ScaleFactors& mx = intensity_max[ch];
    int k = 0;
    if (g.window_switching_flag && g.block_type == 2) {
        int first_short = 0;
        if (g.mixed_block_flag) {
            // An LSF mixed block has 6 long bands before its short bands, and its short bands
            // again start at band 3.
            for (int b = 0; b < 6; ++b, ++k) {
                sf.l[b] = lsf_buffer[k];
                mx.l[b] = lsf_buffer_max[k];
            }
            first_short = 3;
        }
        for (int b = first_short; b < 12; ++b)
            for (int w = 0; w < 3; ++w, ++k) {
                sf.s[w][b] = lsf_buffer[k];
                mx.s[w][b] = lsf_buffer_max[k];
            }
        for (int w = 0; w < 3; ++w) sf.s[w][12] = mx.s[w][12] = 0;
        return;
    }
    for (int b = 0; b < 21; ++b, ++k) {
        sf.l[b] = lsf_buffer[k];
        mx.l[b] = lsf_buffer_max[k];
    }
    sf.l[21] = sf.l[22] = 0;
    mx.l[21] = mx.l[22] = 0;
}

// ---------------------------------------------------------------------------
// Spectrum

void MpaLayer3Decoder::DecodeSpectrum(int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    // part2_bit_start was taken before the scale factors, so this end covers both the scale
    // factors and the Huffman data of part2_3_length.
    const int granule_bit_end = part2_bit_start + static_cast<int>(g.part2_3_length);
    const int* lbounds = kMpaSfBandIndex[rate_index];
    int region1 = 576;
    int region2 = 576;
    if (g.window_switching_flag && g.block_type == 2) {
        region1 = 36;
    } else {
        // Example: region0_count 7 and region1_count 13 give r1 = 8 and r2 = 22, so region 1
        // starts at lbounds[8] and region 2 at 576.
        const unsigned r1 = g.region0_count + 1;
        const unsigned r2 = g.region0_count + g.region1_count + 2;
        region1 = r1 <= 22 ? lbounds[r1] : 576;
        region2 = r2 <= 22 ? lbounds[r2] : 576;
    }
    const FastTrees& trees = Trees();
    int* out = huffman_values;
    float* pw = unscaled;  // sign * |value|^(4/3), for Requantize
    const float* pow43 = kTables.pow43;
    // Escape values can exceed the table, for example 15 + 8191 with 13 linbits, and those use
    // std::pow.
    auto power = [pow43](int magnitude, uint32_t negative) {
        const float p = magnitude < 8192 ? pow43[magnitude]
                                         : static_cast<float>(std::pow(static_cast<double>(magnitude), 4.0 / 3.0));
        return negative ? -p : p;
    };
    const int pair_end = std::min(2 * static_cast<int>(g.big_values), 576);
    BitBuffer bits(reservoir);
    // start_bits plus bits.Used() gives the reservoir position without touching the reservoir
    // during the loops.
    const int start_bits = reservoir->total_bits;
    int i = 0;
    for (int region = 0; region < 3 && i < pair_end; ++region) {
        const int end = std::min(region == 0 ? region1 : region == 1 ? region2 : 576, pair_end);
        const int t = static_cast<int>(g.table_select[region] & 31);
        const FastTree& f = trees.tables[t];
        // A table without codes stands for zero pairs and reads no bits.
        if (f.tree_size == 0) {
            for (; i < end; i += 2) {
                out[i] = out[i + 1] = 0;
                pw[i] = pw[i + 1] = 0.0f;
            }
            continue;
        }
        const int linbits = static_cast<int>(kMpaHuffmanTables[t].linbits);
        if (linbits == 0) {
            for (; i < end; i += 2) {
                // The longest code takes 19 bits, plus one sign bit for each value.
                bits.Need(19 + 2);
                const uint32_t e = DecodeCodeword(f, bits);
                const int x = (e >> 4) & 15;
                const int y = e & 15;
                uint32_t sx, sy;
                // Complete entries already consumed their signs; otherwise the signs follow the
                // code, x first.
                if (e & FastTree::kComplete) {
                    sx = (e >> 17) & 1;
                    sy = (e >> 16) & 1;
                } else {
                    sx = bits.Sign(x);
                    sy = bits.Sign(y);
                }
                out[i] = sx ? -x : x;
                out[i + 1] = sy ? -y : y;
                // Values here are at most 15, so the table alone gives the power.
                pw[i] = sx ? -pow43[x] : pow43[x];
                pw[i + 1] = sy ? -pow43[y] : pow43[y];
            }
            continue;
        }
        for (; i < end; i += 2) {
            // At most 19 + 2 * (13 + 1) = 47 bits per pair.
            bits.Need(47);
            const uint32_t e = DecodeCodeword(f, bits);
            int x = (e >> 4) & 15;
            int y = e & 15;
            uint32_t sx, sy;
            if (e & FastTree::kComplete) {
                sx = (e >> 17) & 1;
                sy = (e >> 16) & 1;
            } else {
                // Escape bits come between the code and each sign bit, so an entry with a 15 was
                // never complete.
                if (x == 15) x += static_cast<int>(bits.Get(linbits));
                sx = bits.Sign(x);
                if (y == 15) y += static_cast<int>(bits.Get(linbits));
                sy = bits.Sign(y);
            }
            out[i] = sx ? -x : x;
            out[i + 1] = sy ? -y : y;
            pw[i] = power(x, sx);
            pw[i + 1] = power(y, sy);
        }
    }
    // Count-1 part: quadruples until the granule's bits are used up.
    const FastTree& q = trees.tables[32 + (g.count1table_select & 1)];
    int last_quad = -1;
    // The loop stops when the bit position reaches the end of part2_3_length or all 576 lines are
    // filled, whichever comes first.
    while (start_bits + bits.Used() < granule_bit_end && i < 576) {
        bits.Need(6 + 4);
        const uint32_t e = DecodeCodeword(q, bits);
        uint32_t signs = (e >> 16) & 15;
        if (!(e & FastTree::kComplete)) {
            signs = 0;
            // Sign bits are read in v, w, x, y order into bits 3 to 0, giving the same layout as a
            // complete entry.
            for (int k = 3; k >= 0; --k) signs |= bits.Sign(static_cast<int>((e >> k) & 1)) << k;
        }
        // The line where the last quadruple starts, kept so that an overrun can drop that
        // quadruple.
        last_quad = i;
        if (i + 4 <= 576) {
            // Value bits times 16 plus sign bits is the index layout of quad_values and
            // quad_powers.
            const int index = static_cast<int>((e & 15) << 4 | signs);
            std::memcpy(out + i, kTables.quad_values[index], sizeof kTables.quad_values[index]);
            std::memcpy(pw + i, kTables.quad_powers[index], sizeof kTables.quad_powers[index]);
            i += 4;
            continue;
        }
        for (int k = 3; k >= 0 && i < 576; --k, ++i) {
            const int v = static_cast<int>((e >> k) & 1);
            const bool negative = (signs >> k) & 1;
            out[i] = negative ? -v : v;
            pw[i] = negative ? -static_cast<float>(v) : static_cast<float>(v);
        }
    }
    // The reservoir catches up with BitBuffer's reads here, so total_bits is exact from this point
    // on.
    reservoir->SkipBits(bits.Used());
    const int excess = reservoir->total_bits - granule_bit_end;
    // Reading past the granule's end means the last quadruple used bits of the next part. Those
    // bits are given back and i drops to that quadruple's first line.
    if (excess > 0) {
        reservoir->RewindBits(excess);
        if (last_quad >= 0) i = last_quad;
    } else if (excess < 0) {
        // Bits left inside part2_3_length after the count-1 part are skipped, so the next channel
        // or granule starts at its own boundary.
        reservoir->SkipBits(-excess);
    }
    // Lines from i up are zero, and Requantize, ProcessStereo and OutputGranule limit their work
    // to this count.
    nonzero_lines[ch] = i;
    for (int k = i; k < 576; ++k) {
        out[k] = 0;
        pw[k] = 0.0f;
    }
    // Tells Requantize that unscaled holds this channel's signed powers.
    unscaled_channel = ch;
}

// ---------------------------------------------------------------------------
// Requantisation

namespace {

inline float Pow43(int v) {
    const int a = v < 0 ? -v : v;
    const float p = a < 8192 ? kTables.pow43[a] : static_cast<float>(std::pow(static_cast<double>(a), 4.0 / 3.0));
    return v < 0 ? -p : p;
}

inline float Pow2Half(int i) {
    return i < 64 ? kTables.pow2_half[i] : static_cast<float>(std::pow(2.0, -i / 2.0));
}

}  // namespace

void MpaLayer3Decoder::Requantize(float* out, int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    const MpaLayer3ScaleFactors& sf = scale_factors[ch];
    // Example: global_gain 210 gives a factor of 1, and each step of 4 doubles or halves it.
    const float gain = static_cast<float>(std::pow(2.0, (static_cast<int>(g.global_gain) - 210) / 4.0));
    const int nz = nonzero_lines[ch];
    const int* lb = kMpaSfBandIndex[rate_index];
    const int* sb = lb + 23;
    const int shift = g.scalefac_scale ? 1 : 0;
    const bool short_blocks = g.window_switching_flag && g.block_type == 2;
    int i = 0;
    const float* pow43 = kTables.pow43;
    // DecodeSpectrum leaves sign * |value|^(4/3) of its channel in unscaled.
    const bool have_powers = unscaled_channel == ch;
    unscaled_channel = -1;
    // Each band is scaled only up to nonzero_lines; the lines after that are zeroed at the end.
    auto scale_lines = [&](int from, int to, float factor) {
        to = std::min(to, nz);
        if (have_powers) {
            for (int k = from; k < to; ++k) out[k] = unscaled[k] * factor;
            return;
        }
        // Choosing between the factor and its negation avoids a separate sign multiply on
        // |v|^(4/3).
        const float negative = -factor;
        for (int k = from; k < to; ++k) {
            const int v = huffman_values[k];
            const int a = v < 0 ? -v : v;
            if (a >= 8192) {
                out[k] = Pow43(v) * factor;
                continue;
            }
            out[k] = pow43[a] * (v < 0 ? negative : factor);
        }
    };
    if (!short_blocks || g.mixed_block_flag) {
        const int long_end = short_blocks ? 36 : 576;
        for (int cb = 0; cb < 22 && i < nz && lb[cb] < long_end; ++cb) {
            const int pre = g.preflag ? kMpaPretab[cb] : 0;
            // Example: scale factor 3, no preflag and scalefac_scale 0 give gain * 2^(-1.5). With
            // scalefac_scale 1 the shift gives gain * 2^(-3).
            const float factor = gain * Pow2Half((sf.l[cb] + pre) << shift);
            scale_lines(lb[cb], lb[cb + 1], factor);
            i = lb[cb + 1];
        }
    }
    if (short_blocks) {
        // Short bands are stored window after window within each band, width lines each. A mixed
        // block starts at band 3, whose first line is 3 * sb[3].
        for (int b = g.mixed_block_flag ? 3 : 0; b < 13 && i < nz; ++b) {
            const int width = sb[b + 1] - sb[b];
            for (int w = 0; w < 3; ++w) {
                const int from = 3 * sb[b] + w * width;
                // Each subblock_gain step adds 4 to the exponent, that is a factor of 1/4.
                // Example: subblock_gain 1 with scale factor 0 gives gain / 4.
                const float factor =
                    gain * Pow2Half((sf.s[w][b] << shift) + 4 * static_cast<int>(g.subblock_gain[w] & 7));
                scale_lines(from, from + width, factor);
            }
            i = 3 * sb[b + 1];
        }
    }
    for (int k = nz; k < 576; ++k) out[k] = 0.0f;
}

// ---------------------------------------------------------------------------
// Stereo

void MpaLayer3Decoder::LsfIntensityRatios(int is_pos, int intensity_scale, int line) {
    // Row chosen by the intensity scale; an index above 31 wraps.
    const float* t = kTables.lsf_intensity[intensity_scale & 1];
    // Position 0 keeps both channels at m. An odd position scales the left side by t[(p + 1)/2]
    // and an even one scales the right side by t[p/2]. Example: p = 3 with scale 0 gives a left
    // factor of 2^(-1/2).
    if (is_pos == 0) {
        intensity_factors[0][line] = 1.0f;
        intensity_factors[1][line] = 1.0f;
    } else if (is_pos & 1) {
        intensity_factors[0][line] = t[((is_pos + 1) / 2) & 31];
        intensity_factors[1][line] = 1.0f;
    } else {
        intensity_factors[0][line] = 1.0f;
        intensity_factors[1][line] = t[(is_pos / 2) & 31];
    }
}

void MpaLayer3Decoder::ProcessStereo(int gr) {
    // With one channel, only stereo_out[0] is filled, and OutputGranule only reads channel 0 then.
    if (channels == 1) {
        std::memcpy(stereo_out[0], requantized[0], sizeof stereo_out[0]);
        return;
    }
    const bool joint = header->mode == 1;
    const bool ms = joint && (header->mode_extension & 2);
    const bool intensity = joint && (header->mode_extension & 1);
    const bool lsf = header->version == 0;
    const MpaLayer3GranuleInfo& g = side_info->ch[0].gr[gr];
    // Above the larger nonzero count both channels are zero, so the plain and mid/side paths leave
    // those lines at 0.
    const int lines = std::max(nonzero_lines[0], nonzero_lines[1]);

    if (!intensity) {
        float* l = stereo_out[0];
        float* r = stereo_out[1];
        const float* m = requantized[0];
        const float* s = requantized[1];
        if (ms) {
            for (int i = 0; i < lines; ++i) {
                const float a = m[i];
                const float b = s[i];
                // Mid/side: left = (m + s)/sqrt(2) and right = (m - s)/sqrt(2).
                l[i] = (a + b) * 0.70710677f;
                r[i] = (a - b) * 0.70710677f;
            }
        } else {
            std::memcpy(l, m, sizeof(float) * static_cast<size_t>(lines));
            std::memcpy(r, s, sizeof(float) * static_cast<size_t>(lines));
        }
        for (int i = lines; i < 576; ++i) l[i] = r[i] = 0.0f;
        return;
    }

    // Intensity positions per line; 7 = not intensity-coded.
    int pos[576];
    for (int& p : pos) p = 7;
    // The low bit of the right channel's scalefac_compress (the part that its LSF
    // scale-factor read leaves over) chooses the LSF intensity scale.
    const int intensity_scale = static_cast<int>(side_info->ch[1].gr[gr].scalefac_compress & 1);
    const MpaLayer3ScaleFactors& sf = scale_factors[1];
    const MpaLayer3ScaleFactors& mx = intensity_max[1];
    const float* right = requantized[1];
    const int* lb = kMpaSfBandIndex[rate_index];
    const int* sb = lb + 23;
    // A position that the stream marks as not intensity-coded becomes 7.
    auto legal = [&](int p, int max) {
        if (lsf) return p == max ? 7 : p;
        return p >= 7 ? 7 : p;
    };
    // Fills pos for every line of long bands from_band to last_band with the right channel's
    // positions.
    auto set_long = [&](int from_band, int last_band) {
        // Bands from from_band to last_band take their l values.
        for (int cb = from_band; cb <= last_band; ++cb) {
            const int p = legal(sf.l[cb], mx.l[cb]);
            for (int i = lb[cb]; i < lb[cb + 1]; ++i) pos[i] = p;
        }
    };
    // The search runs from the top down, because only lines above the right channel's last
    // non-zero line are intensity-coded.
    auto highest_nonzero = [&](int from, int to) {  // in [from, to), -1 if none
        for (int i = to - 1; i >= from; --i)
            if (right[i] != 0.0f) return i;
        return -1;
    };
    // Example: with long bounds 0, 4, 8, ..., 36, 44 and a top line of 40, the result is band 9,
    // so bands 9 to 20 take intensity positions.
    auto first_band_above = [&](int line) {
        int cb = 0;
        while (cb < 22 && lb[cb] <= line) ++cb;
        return cb;
    };
    if (!(g.window_switching_flag && g.block_type == 2)) {
        // A right channel that is silent everywhere gives -1, so start is 0 and every band is
        // intensity-coded.
        const int top = highest_nonzero(0, 576);
        const int start = top < 0 ? 0 : first_band_above(top);
        if (start <= 20) set_long(start, 20);
        // Lines from band 21 up to 576 carry no scale factor and take band 20's position. That
        // position is still 7 if band 20 was not set, which happens when start is 21.
        if (start <= 21) {
            const int p = pos[lb[20]];
            for (int i = lb[21]; i < 576; ++i) pos[i] = p;
        }
    } else {
        const bool mixed = g.mixed_block_flag != 0;
        const int lowest = mixed ? 3 : 0;
        bool all_at_lowest = true;
        // Each window of a short block finds its own highest non-zero band, so the intensity
        // starting band may differ per window.
        for (int w = 0; w < 3; ++w) {
            int start = lowest;
            for (int b = 12; b >= lowest; --b) {
                const int width = sb[b + 1] - sb[b];
                const int from = 3 * sb[b] + w * width;
                if (highest_nonzero(from, from + width) >= 0) {
                    start = b + 1;
                    break;
                }
            }
            // Stays true only if no window has a non-zero line in its short bands.
            if (start != lowest) all_at_lowest = false;
            for (int b = start; b <= 11; ++b) {
                const int width = sb[b + 1] - sb[b];
                const int from = 3 * sb[b] + w * width;
                const int p = legal(sf.s[w][b], mx.s[w][b]);
                for (int i = from; i < from + width; ++i) pos[i] = p;
            }
            {
                // Band 12 has no scale factor and takes this window's band-11 position. That is 7
                // whenever band 11 was not set.
                const int w11 = sb[12] - sb[11];
                const int p = pos[3 * sb[11] + w * w11];
                const int width = sb[13] - sb[12];
                const int from = 3 * sb[12] + w * width;
                if (start <= 12)
                    for (int i = from; i < from + width; ++i) pos[i] = p;
            }
        }
        if (mixed && all_at_lowest) {
            const int top = highest_nonzero(0, 36);
            const int start = top < 0 ? 0 : first_band_above(top);
            const int last_long = lsf ? 5 : 7;
            if (start <= last_long) set_long(start, last_long);
        }
    }
    float* l = stereo_out[0];
    float* r = stereo_out[1];
    // Every line is handled, because intensity lines take their energy from the left channel alone
    // and may lie above the right channel's nonzero count.
    for (int i = 0; i < 576; ++i) {
        const float m = requantized[0][i];
        const float s = requantized[1][i];
        const int p = pos[i];
        if (p == 7) {
            if (ms) {
                l[i] = (m + s) * 0.70710677f;
                r[i] = (m - s) * 0.70710677f;
            } else {
                l[i] = m;
                r[i] = s;
            }
        } else if (!lsf) {
            // Example: p = 3 gives a ratio of 1, so l = r = m/2. p = 0 gives a ratio of 0, so r =
            // m and l = 0.
            const float ratio = kTables.intensity_ratio[p & 15];
            r[i] = m / (1.0f + ratio);
            l[i] = r[i] * ratio;
        } else {
            LsfIntensityRatios(p, intensity_scale, i);
            l[i] = m * intensity_factors[0][i];
            r[i] = m * intensity_factors[1][i];
        }
    }
}

// Averages both channels into channel 0, which OutputGranule then sends to the single output.
void MpaLayer3Decoder::MixToMono() {
    for (int i = 0; i < 576; ++i) stereo_out[0][i] = (stereo_out[1][i] + stereo_out[0][i]) * 0.5f;
}

// ---------------------------------------------------------------------------
// Reordering, alias reduction, hybrid filter

void MpaLayer3Decoder::ReorderShortBlocks(const float* in, int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    // Output goes to hybrid_buffer, which later steps treat as 32 rows of 18 lines.
    float* out = &hybrid_buffer[0][0];
    if (!(g.window_switching_flag && g.block_type == 2)) {
        std::memcpy(out, in, sizeof(float) * 576);
        return;
    }
    const int* order = kTables.reorder[rate_index];
    // The first 36 lines of a mixed block are long lines and keep their order.
    const int from = g.mixed_block_flag ? 36 : 0;
    for (int i = 0; i < from; ++i) out[i] = in[i];
    for (int i = from; i < 576; ++i) out[i] = in[order[i]];
}

void MpaLayer3Decoder::ReduceAliasing(int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    // A long block has 31 boundaries between its 32 subbands. A pure short block gets no
    // butterflies, and a mixed block only gets the one between subbands 0 and 1.
    int boundaries = 31;
    if (g.window_switching_flag && g.block_type == 2) {
        if (!g.mixed_block_flag) return;
        boundaries = 1;
    }
    // Boundaries between two silent subbands change nothing.
    boundaries = std::min(boundaries, LastActiveSubband() + 1);
#if defined(__SSE2__)
    // Lines 17..10 of one subband against lines 0..7 of the next, four at a time.
    const __m128 cs0 = _mm_loadu_ps(kTables.alias_cs), cs1 = _mm_loadu_ps(kTables.alias_cs + 4);
    const __m128 ca0 = _mm_loadu_ps(kTables.alias_ca), ca1 = _mm_loadu_ps(kTables.alias_ca + 4);
    auto rev = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    for (int sb = 0; sb < boundaries; ++sb) {
        float* a = hybrid_buffer[sb];
        float* b = hybrid_buffer[sb + 1];
        // Reversing the loads lines a[17..14] and a[13..10] up with cs[0..3] and cs[4..7], which
        // is the same pairing as a[17 - i] with cs[i] in the scalar loop.
        const __m128 a0 = rev(_mm_loadu_ps(a + 14)), a1 = rev(_mm_loadu_ps(a + 10));
        const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
        _mm_storeu_ps(a + 14, rev(_mm_sub_ps(_mm_mul_ps(a0, cs0), _mm_mul_ps(b0, ca0))));
        _mm_storeu_ps(a + 10, rev(_mm_sub_ps(_mm_mul_ps(a1, cs1), _mm_mul_ps(b1, ca1))));
        _mm_storeu_ps(b, _mm_add_ps(_mm_mul_ps(b0, cs0), _mm_mul_ps(a0, ca0)));
        _mm_storeu_ps(b + 4, _mm_add_ps(_mm_mul_ps(b1, cs1), _mm_mul_ps(a1, ca1)));
    }
#else
    for (int sb = 0; sb < boundaries; ++sb) {
        float* a = hybrid_buffer[sb];
        float* b = hybrid_buffer[sb + 1];
        for (int i = 0; i < 8; ++i) {
            const float av = a[17 - i];
            const float bv = b[i];
            a[17 - i] = av * kTables.alias_cs[i] - bv * kTables.alias_ca[i];
            b[i] = bv * kTables.alias_cs[i] + av * kTables.alias_ca[i];
        }
    }
#endif
}

// Returns the subband of the last non-zero line below active_lines, or -1 if all those lines are
// zero.
int MpaLayer3Decoder::LastActiveSubband() const {
    const float* p = &hybrid_buffer[0][0];
    int i = std::min(575, active_lines - 1);
#if defined(__SSE2__)
    for (; i >= 3; i -= 4) {
        const int nonzero = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(p + i - 3), _mm_setzero_ps()));
        if (nonzero != 0) return (i - 3 + 31 - __builtin_clz(static_cast<unsigned>(nonzero))) / 18;
    }
#endif
    while (i >= 0 && p[i] == 0.0f) --i;
    // The scalar loop finishes the up to three lines that the vector loop left, or does the whole
    // scan without SSE.
    return i < 0 ? -1 : i / 18;
}

namespace {

// Overload resolution on the unnamed second argument picks a float or vector splat, so Dft3 and
// Dct18 are written once for both.
inline float SplatLike(float c, float) { return c; }
#if defined(__SSE2__)
inline __m128 SplatLike(float c, __m128) { return _mm_set1_ps(c); }
#endif
// c in every lane of T.
template <typename T>
inline T Splat(float c) {
    return SplatLike(c, T{});
}
// 3-point DFT of (a0, a1, a2), in place.
template <typename T>
inline void Dft3(T& a0r, T& a0i, T& a1r, T& a1i, T& a2r, T& a2i) {
    // Forward DFT with W = e^(-2 pi i / 3): outputs 1 and 2 are a0 - (a1 + a2)/2 plus or minus -i
    // sqrt(3)/2 (a1 - a2).
    const T h = Splat<T>(0.866025403784438647f);  // sqrt(3) / 2
    const T half = Splat<T>(0.5f);
    const T sr = a1r + a2r;
    const T si = a1i + a2i;
    const T dr = a1r - a2r;
    const T di = a1i - a2i;
    const T mr = a0r - half * sr;
    const T mi = a0i - half * si;
    a0r = a0r + sr;
    a0i = a0i + si;
    a1r = mr + h * di;
    a1i = mi - h * dr;
    a2r = mr - h * di;
    a2i = mi + h * dr;
}

// 18-point type-IV cosine transform, z[j] = sum over k of in[k] cos(pi/18 (j + 1/2)(k + 1/2)),
// through a 9-point complex DFT (3 x 3); T is float or a vector of lanes.
template <typename T>
inline void Dct18(const T* in, T* z) {
    const Layer3Tables& t = kTables;
    T re[9], im[9];
    // Pre-twiddle, stored in digit-reversed order: entry 3 * (m % 3) + m / 3.
    for (int m = 0; m < 9; ++m) {
        const T c = Splat<T>(t.dct_pre[m][0]);
        const T sn = Splat<T>(t.dct_pre[m][1]);
        const T a = in[2 * m];
        const T b = in[17 - 2 * m];
        // (a + ib) multiplied by e^(-i pi (4m+1)/72). The digit-reversed slot turns the 9-point
        // DFT into 3-point DFTs over rows.
        re[3 * (m % 3) + m / 3] = a * c + b * sn;
        im[3 * (m % 3) + m / 3] = b * c - a * sn;
    }
    // Row m2 now holds t[m2], t[m2 + 3], t[m2 + 6]: first DFTs over m1.
    for (int m2 = 0; m2 < 3; ++m2)
        Dft3(re[3 * m2], im[3 * m2], re[3 * m2 + 1], im[3 * m2 + 1], re[3 * m2 + 2], im[3 * m2 + 2]);
    // Twiddles W9^(m2 k1).
    for (int m2 = 1; m2 < 3; ++m2)
        for (int k1 = 1; k1 < 3; ++k1) {
            const T c = Splat<T>(t.dft9_twiddle[m2 * k1][0]);
            const T sn = Splat<T>(t.dft9_twiddle[m2 * k1][1]);
            const T ar = re[3 * m2 + k1];
            const T ai = im[3 * m2 + k1];
            // Multiplies by W9^(-(m2 k1)). Row 0 and column 0 need no twiddle.
            re[3 * m2 + k1] = ar * c + ai * sn;
            im[3 * m2 + k1] = ai * c - ar * sn;
        }
    // Second DFTs over m2: T[k1 + 3 k2] lands in row 3 k2 + k1.
    for (int k1 = 0; k1 < 3; ++k1) Dft3(re[k1], im[k1], re[3 + k1], im[3 + k1], re[6 + k1], im[6 + k1]);
    // Post-twiddle: z[2k] and z[17 - 2k] from T[k].
    for (int k = 0; k < 9; ++k) {
        const T c = Splat<T>(t.dct_post[k][0]);
        const T sn = Splat<T>(t.dct_post[k][1]);
        // z[2k] is the real part of T[k] e^(-i pi k/18), and z[17 - 2k] is minus its imaginary
        // part.
        z[2 * k] = re[k] * c + im[k] * sn;
        z[17 - 2 * k] = re[k] * sn - im[k] * c;
    }
}

}  // namespace

void MpaInverseMdct(const float* in, float* out, int block_type) {
    // The window's sign pattern matches the folding below, so both together give the signed 36
    // outputs.
    const float* win = kTables.windows[block_type & 3];
    if ((block_type & 3) != 2) {
        // x[i] = z[i + 9] (i < 9), -z[26 - i] (9-26), -z[i - 27] (27-35), with z the
        // 18-point type-IV cosine transform; the signs sit in the window.
        float z[18];
        Dct18(in, z);
        for (int i = 0; i < 9; ++i) out[i] = z[i + 9] * win[i];
        for (int i = 9; i < 27; ++i) out[i] = z[26 - i] * win[i];
        for (int i = 27; i < 36; ++i) out[i] = z[i - 27] * win[i];
        return;
    }
    // Outputs 0-5 and 30-35 of a short block stay 0. Window w adds its 12 outputs at 6 + 6w, so
    // window 0 covers 6-17, window 1 covers 12-23 and window 2 covers 18-29.
    for (int i = 0; i < 36; ++i) out[i] = 0.0f;
    for (int w = 0; w < 3; ++w) {
        // y[i] = z[i + 3] (i < 3), -z[8 - i] (3-8), -z[i - 9] (9-11).
        float z[6];
        for (int j = 0; j < 6; ++j) {
            float acc = 0.0f;
            // Window w's k-th line sits at w + 3k because ReorderShortBlocks interleaved the three
            // windows.
            for (int k = 0; k < 6; ++k) acc += in[w + 3 * k] * kTables.dct6[j][k];
            z[j] = acc;
        }
        float* o = out + 6 + 6 * w;
        for (int i = 0; i < 3; ++i) o[i] += z[i + 3] * win[i];
        for (int i = 3; i < 9; ++i) o[i] += z[8 - i] * win[i];
        for (int i = 9; i < 12; ++i) o[i] += z[i - 9] * win[i];
    }
}

void MpaLayer3Decoder::HybridSynthesis(int ch, int gr) {
    const MpaLayer3GranuleInfo& g = side_info->ch[ch].gr[gr];
    // Without window switching the block type is 0 whatever the side information's field holds.
    const int block_type = g.window_switching_flag ? static_cast<int>(g.block_type & 3) : 0;
    // Subbands above this one are all zero here. OutputGranule widens active_lines by 18 so that
    // lines set by alias reduction still count.
    const int active = LastActiveSubband() + 1;
    int sb = 0;
    // Subbands 0 and 1 of a mixed block are long blocks.
    if (g.window_switching_flag && g.mixed_block_flag) {
        float out[36];
        // The first 18 outputs plus the last granule's overlap become this granule's lines, and
        // the second 18 become the next overlap.
        for (; sb < 2 && sb < active; ++sb) {
            float* buf = hybrid_buffer[sb];
            float* ov = overlap[ch][sb];
            MpaInverseMdct(buf, out, 0);
            for (int i = 0; i < 18; ++i) {
                buf[i] = out[i] + ov[i];
                ov[i] = out[18 + i];
            }
        }
    }
    if (sb < active) TransformSubbands(ch, sb, active, block_type);
    // Silent subbands: the transform gives zeros, so only the overlap comes out.
    for (sb = std::max(sb, active); sb < 32; ++sb) {
        // The overlap is cleared after use, so a subband that stays silent outputs zeros from the
        // following granule on.
        std::memcpy(hybrid_buffer[sb], overlap[ch][sb], sizeof hybrid_buffer[sb]);
        std::memset(overlap[ch][sb], 0, sizeof overlap[ch][sb]);
    }
}

// Dct18 of n lanes; with SSE lanes up to n rounded up to 4 are computed, so the
// input must hold them.
void MpaLayer3Decoder::Dct4x18(const float (*in)[32], float (*z)[32], int n) {
#if defined(__SSE2__)
    // The aligned loads need in[k] + s on a 16-byte boundary, so s steps by 4 over rows of 32
    // floats.
    for (int s = 0; s < n; s += 4) {
        __m128 x[18], y[18];
        for (int k = 0; k < 18; ++k) x[k] = _mm_load_ps(in[k] + s);
        Dct18(x, y);
        for (int k = 0; k < 18; ++k) _mm_store_ps(z[k] + s, y[k]);
    }
#else
    for (int s = 0; s < n; ++s) {
        float x[18], y[18];
        for (int k = 0; k < 18; ++k) x[k] = in[k][s];
        Dct18(x, y);
        for (int k = 0; k < 18; ++k) z[k][s] = y[k];
    }
#endif
}

namespace {

// Output line i of the 36 comes from z[kImdctRow[i]] (see MpaInverseMdct).
constexpr int kImdctRow[36] = {9,  10, 11, 12, 13, 14, 15, 16, 17, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                               8,  7,  6,  5,  4,  3,  2,  1,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8};

}  // namespace

// MpaInverseMdct of subbands from..to-1, all of one block type, computed side by
// side so that the inner loops run over subbands.
void MpaLayer3Decoder::TransformSubbands(int ch, int from, int to, int block_type) {
    // Line-major staging: in[k][s] is line k of subband from + s, so one vector holds one line of
    // four subbands.
    alignas(16) float in[18][32];
    alignas(16) float z[18][32];
    const int n = to - from;
    int s0 = 0;
#if defined(__SSE2__)
    // Four subbands at a time: 4 x 4 transposes of lines 0-15, then lines 16 and 17.
    for (; s0 + 4 <= n; s0 += 4) {
        // hybrid_buffer rows are 18 contiguous floats, so r + 18, r + 36 and r + 54 are the next
        // three subbands.
        const float* r = hybrid_buffer[from + s0];
        for (int k = 0; k < 16; k += 4) {
            __m128 r0 = _mm_loadu_ps(r + k), r1 = _mm_loadu_ps(r + 18 + k);
            __m128 r2 = _mm_loadu_ps(r + 36 + k), r3 = _mm_loadu_ps(r + 54 + k);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(in[k] + s0, r0);
            _mm_store_ps(in[k + 1] + s0, r1);
            _mm_store_ps(in[k + 2] + s0, r2);
            _mm_store_ps(in[k + 3] + s0, r3);
        }
        _mm_store_ps(in[16] + s0, _mm_setr_ps(r[16], r[34], r[52], r[70]));
        _mm_store_ps(in[17] + s0, _mm_setr_ps(r[17], r[35], r[53], r[71]));
    }
#endif
    for (int k = 0; k < 18; ++k) {
        for (int s = s0; s < n; ++s) in[k][s] = hybrid_buffer[from + s][k];
        // Zeroes the lanes above n up to the next multiple of 4, which Dct4x18 computes but no one
        // reads.
        for (int s = n; s < 32 && (s & 3) != 0; ++s) in[k][s] = 0.0f;  // lanes Dct4x18 also computes
    }
    const float* win = kTables.windows[block_type];
    float (*ov)[18] = overlap[ch];
    if (block_type != 2) {
        Dct4x18(in, z, n);
        int s = 0;
#if defined(__SSE2__)
        // Four subbands at a time: four lines of four subbands, transposed.
        for (; s + 4 <= n; s += 4) {
            float* b = hybrid_buffer[from + s];
            float* o = ov[from + s];
            for (int i = 0; i < 16; i += 4) {
                __m128 y[4], q[4];
                for (int j = 0; j < 4; ++j) {
                    y[j] = _mm_mul_ps(_mm_load_ps(z[kImdctRow[i + j]] + s), _mm_set1_ps(win[i + j]));
                    q[j] = _mm_mul_ps(_mm_load_ps(z[kImdctRow[18 + i + j]] + s), _mm_set1_ps(win[18 + i + j]));
                }
                _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
                _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
                for (int j = 0; j < 4; ++j) {
                    // After the transpose, y[j] holds lines i to i + 3 of subband s + j, and that
                    // subband's row starts 18 * j floats further in buffer and overlap.
                    _mm_storeu_ps(b + 18 * j + i, _mm_add_ps(y[j], _mm_loadu_ps(o + 18 * j + i)));
                    _mm_storeu_ps(o + 18 * j + i, q[j]);
                }
            }
            for (int j = 0; j < 4; ++j)
                for (int i = 16; i < 18; ++i) {
                    b[18 * j + i] = z[26 - i][s + j] * win[i] + o[18 * j + i];
                    o[18 * j + i] = z[i - 9][s + j] * win[18 + i];
                }
        }
#endif
        // The scalar tail handles the subbands left after groups of four, or all of them without
        // SSE.
        for (; s < n; ++s) {
            float* buf = hybrid_buffer[from + s];
            float* o = ov[from + s];
            for (int i = 0; i < 9; ++i) buf[i] = z[i + 9][s] * win[i] + o[i];
            for (int i = 9; i < 18; ++i) buf[i] = z[26 - i][s] * win[i] + o[i];
            for (int i = 18; i < 27; ++i) o[i - 18] = z[26 - i][s] * win[i];
            for (int i = 27; i < 36; ++i) o[i - 18] = z[i - 27][s] * win[i];
        }
        return;
    }
    // Three 12-point transforms per subband, overlapped into the 36 outputs.
    float y[3][12][32];
    for (int w = 0; w < 3; ++w) {
        for (int j = 0; j < 6; ++j) {
            // z is reused: rows 6w to 6w + 5 hold window w's 6-point transform for all subbands.
            float* zj = z[6 * w + j];
            for (int s = 0; s < n; ++s) zj[s] = 0.0f;
            for (int k = 0; k < 6; ++k) {
                const float c = kTables.dct6[j][k];
                const float* ik = in[w + 3 * k];
                for (int s = 0; s < n; ++s) zj[s] += c * ik[s];
            }
        }
        const float (*zw)[32] = z + 6 * w;
        for (int i = 0; i < 3; ++i)
            for (int s = 0; s < n; ++s) y[w][i][s] = zw[i + 3][s] * win[i];
        for (int i = 3; i < 9; ++i)
            for (int s = 0; s < n; ++s) y[w][i][s] = zw[8 - i][s] * win[i];
        for (int i = 9; i < 12; ++i)
            for (int s = 0; s < n; ++s) y[w][i][s] = zw[i - 9][s] * win[i];
    }
    // The same overlap-add as MpaInverseMdct's short path, followed by the same 18/18 split into
    // output and overlap as the long path.
    for (int s = 0; s < n; ++s) {
        float out[36] = {};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 12; ++i) out[6 + 6 * w + i] += y[w][i][s];
        float* buf = hybrid_buffer[from + s];
        float* o = ov[from + s];
        for (int i = 0; i < 18; ++i) {
            buf[i] = out[i] + o[i];
            o[i] = out[18 + i];
        }
    }
}

// ---------------------------------------------------------------------------
// Frame driver

bool MpaLayer3Decoder::PrepareMainData() {
    const bool side_ok = ReadSideInfo();
    // The fixed side-information sizes in bytes by version and channel count; a full read gives
    // exactly these bit counts.
    const int side_bytes = header->version == 1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    // A refused side information stops early: move on to the main data.
    for (int rest = side_bytes * 8 - side_bits_read; rest > 0; rest -= 16) stream->GetBits(std::min(rest, 16));
    const int main_bytes = header->main_data_bytes;
    // A main-data length that does not fit the frame body is refused before anything is copied.
    if (main_bytes < 0 || main_bytes > 4 * MpaBitstream::kBufferWords) return false;
    // The main data starts on a byte boundary: copy it straight from the body.
    const int first = stream->word_index * 4 + static_cast<int>(stream->bit_offset / 8);
    const int body_end = 4 * MpaBitstream::kBufferWords;
    // The body's words as bytes, from the word that holds the first one.
    unsigned char body[4 * MpaBitstream::kBufferWords + 4];
    unsigned char* data = body + (first & 3);
    const int available = std::max(0, std::min(main_bytes, body_end - first));
    if (available > 0)
        for (int w = first >> 2; w < (first + available + 3) >> 2; ++w) {
            // Each word's bytes are reversed so the staging copy holds the stream's bytes in
            // order.
            const uint32_t bytes = __builtin_bswap32(stream->buffer[w]);
            std::memcpy(body + 4 * (w - (first >> 2)), &bytes, sizeof bytes);
        }
    // Bytes the body does not hold are added as zeros, so the reservoir always grows by
    // main_bytes.
    std::memset(data + available, 0, static_cast<size_t>(main_bytes - available));
    reservoir->PutBytes(data, main_bytes);
    // The stream moves to the end of the main data, or to the end of the body if that comes first.
    const int end_bit = std::min(first + main_bytes, body_end) * 8;
    stream->word_index = end_bit / 32;
    stream->bit_offset = static_cast<uint32_t>(end_bit % 32);

    // Bits left in a partly read byte are dropped, so reservoir_end counts whole bytes consumed.
    int reservoir_end = reservoir->total_bits / 8;
    if (reservoir->total_bits % 8 != 0) {
        reservoir->GetBits(8 - reservoir->total_bits % 8);
        reservoir_end += 1;
    }
    // This frame's main data starts main_data_begin bytes before the bytes added so far, and
    // discard is the distance from the read position to that start. Example: main_data_begin 0
    // with everything read gives 0.
    const int discard = reservoir_bytes_total - static_cast<int>(side_info->main_data_begin) - reservoir_end;
    reservoir_bytes_total += main_bytes;
    // Negative means the data starts before the reservoir's read position, for example when a
    // stream starts with back references. The new bytes are still kept for later frames.
    if (discard < 0) return false;
    // Both counters drop by 4096 together, so their difference stays right while the ring's
    // indices stay small.
    while (reservoir_end > 4096) {
        reservoir_bytes_total -= 4096;
        reservoir_end -= 4096;
        reservoir->RewindBytes(4096);
    }
    reservoir->SkipBits(8 * discard);
    // A refused side information still loads the main data above, so the reservoir stays in step
    // for later frames.
    return side_ok;
}

void MpaLayer3Decoder::DecodeGranule(int gr) {
    const bool mpeg1 = header->version == 1;
    // Every channel is decoded even when only one is output, because the stereo step needs both.
    for (int ch = 0; ch < channels; ++ch) {
        // Scale factors and Huffman data are measured from here, matching part2_3_length.
        part2_bit_start = reservoir->total_bits;
        if (mpeg1)
            ReadScaleFactors(ch, gr);
        else
            StoreLsfScaleFactors(ch, gr);
        DecodeSpectrum(ch, gr);
        Requantize(requantized[ch], ch, gr);
    }
}

void MpaLayer3Decoder::OutputGranule(int gr) {
    ProcessStereo(gr);
    if (channels == 2 && channel_choice == 3) MixToMono();
    // Lines past both channels' Huffman data are zero after the stereo step; a
    // short block moves lines within its band only, and alias reduction reaches
    // 8 lines into the next subband.
    int limit = channels == 2 ? std::max(nonzero_lines[0], nonzero_lines[1]) : nonzero_lines[0];
    const int* short_bounds = kMpaSfBandIndex[rate_index] + 23;
    for (int b = 0; b < 13; ++b)
        if (limit > 3 * short_bounds[b] && limit < 3 * short_bounds[b + 1]) limit = 3 * short_bounds[b + 1];
    // Both channels into their own filters: the two synthesis steps of each line go side by side.
    const bool pair = start_channel == 0 && end_channel == 1 && filter1 != nullptr && filter2 != nullptr &&
                      channel_choice != 2;
    alignas(16) float lines[2][18][32];
    for (unsigned ch = start_channel; ch <= end_channel; ++ch) {
        const int c = static_cast<int>(ch);
        ReorderShortBlocks(stereo_out[c], c, gr);
        // Alias reduction only needs subbands up to the last possibly non-zero line. The hybrid
        // step then needs 18 lines more, since the butterflies spill into the next subband.
        active_lines = limit;
        ReduceAliasing(c, gr);
        active_lines = std::min(576, limit + 18);
        HybridSynthesis(c, gr);
        // Restored so that any later LastActiveSubband call scans all 576 lines.
        active_lines = 576;
        TransposeForSynthesis(hybrid_buffer, lines[c]);
        if (pair) {
            // Channel 0's lines wait in lines[0] until channel 1 is ready.
            if (c == 0) continue;
            for (int ss = 0; ss < 18; ++ss)
                MpaPolyphaseSynthesis::ProducePair(filter1, filter2, lines[0][ss], lines[1][ss], sink);
            continue;
        }
        // Choice 2 outputs only channel 1, through filter1.
        MpaPolyphaseSynthesis* filter = (c == 0 || channel_choice == 2) ? filter1 : filter2;
        if (filter == nullptr) continue;
        for (int ss = 0; ss < 18; ++ss) {
            std::memcpy(filter->samples, lines[c][ss], sizeof lines[c][ss]);
            filter->ProduceSamples(sink);
        }
    }
}

void MpaLayer3Decoder::TransposeForSynthesis(const float (*in)[18], float (*out)[32]) {
    // Odd lines of odd subbands are negated (frequency inversion).
#if defined(__SSE2__)
    const __m128 odd = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    // The mask sets the sign bit of lanes 1 and 3, that is of subbands sb + 1 and sb + 3, and it
    // is only applied to odd output rows ss + 1 and ss + 3.
    for (int sb = 0; sb < 32; sb += 4) {
        for (int ss = 0; ss < 16; ss += 4) {
            __m128 r0 = _mm_loadu_ps(in[sb] + ss), r1 = _mm_loadu_ps(in[sb + 1] + ss);
            __m128 r2 = _mm_loadu_ps(in[sb + 2] + ss), r3 = _mm_loadu_ps(in[sb + 3] + ss);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(out[ss] + sb, r0);
            _mm_store_ps(out[ss + 1] + sb, _mm_xor_ps(r1, odd));
            _mm_store_ps(out[ss + 2] + sb, r2);
            _mm_store_ps(out[ss + 3] + sb, _mm_xor_ps(r3, odd));
        }
    }
    for (int sb = 0; sb < 32; ++sb) {
        out[16][sb] = in[sb][16];
        out[17][sb] = (sb & 1) ? -in[sb][17] : in[sb][17];
    }
#else
    for (int ss = 0; ss < 18; ++ss)
        for (int sb = 0; sb < 32; ++sb) out[ss][sb] = (sb & ss & 1) ? -in[sb][ss] : in[sb][ss];
#endif
}

void MpaLayer3Decoder::DecodeFrame() {
    // A refused frame outputs nothing and commits nothing, but PrepareMainData has already stored
    // its bytes in the reservoir.
    if (!PrepareMainData()) return;
    for (int gr = 0; gr < granule_count; ++gr) {
        DecodeGranule(gr);
        OutputGranule(gr);
    }
    // Commits once, after both granules' samples have gone to the filters.
    if (sink != nullptr) sink->CommitFrame(1);
}
