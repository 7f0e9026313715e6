// Layer III decoding: side information, bit reservoir, scale factors, Huffman
// decoding, requantisation, stereo, reordering, alias reduction, hybrid filter.
#pragma once

#include <cstdint>

class MpaBitstream;
class MpaFrameHeader;
class MpaPolyphaseSynthesis;
class MpaSampleSink;

// Ring of main-data bytes shared by consecutive frames.
class MpaBitReservoir {
public:
    MpaBitReservoir() = default;
    MpaBitReservoir(const MpaBitReservoir&) = delete;
    MpaBitReservoir& operator=(const MpaBitReservoir&) = delete;

    // n bits MSB first; for n above 32 the last 32 of them.
    unsigned GetBits(int n);
    unsigned GetBit();
    void PutByte(int b) {
        bytes[write_index] = static_cast<unsigned char>(b);
        if (write_index < 8) bytes[4096 + write_index] = static_cast<unsigned char>(b);
        write_index = (write_index + 1) & 4095;
    }
    // PutByte for n bytes.
    void PutBytes(const unsigned char* data, int n);
    void RewindBits(int n);
    void RewindBytes(int n);

    // Moves on by n bits, as GetBits(n) does, without reading them.
    void SkipBits(int n);

    int write_index = 0;
    int total_bits = 0;
    int byte_index = 0;
    int bit_index = 8;
    // The ring of bytes, with the first 8 repeated at the end so that 8 bytes can be
    // loaded at any position.
    unsigned char bytes[4096 + 8] = {};
};

struct MpaLayer3GranuleInfo {
    uint32_t part2_3_length;
    uint32_t big_values;
    uint32_t global_gain;
    uint32_t scalefac_compress;
    uint32_t window_switching_flag;
    uint32_t block_type;
    uint32_t mixed_block_flag;
    uint32_t table_select[3];
    uint32_t subblock_gain[3];
    uint32_t region0_count;
    uint32_t region1_count;
    uint32_t preflag;
    uint32_t scalefac_scale;
    uint32_t count1table_select;
};

struct MpaLayer3SideInfo {
    uint32_t main_data_begin;
    uint32_t private_bits;
    struct Channel {
        uint32_t scfsi[4];
        MpaLayer3GranuleInfo gr[2];
    } ch[2];
};

struct MpaLayer3ScaleFactors {
    int l[23];
    int s[3][13];
};

class MpaLayer3Decoder {
public:
    MpaLayer3Decoder(MpaBitstream* stream, MpaFrameHeader* header, MpaPolyphaseSynthesis* filter1,
                     MpaPolyphaseSynthesis* filter2, MpaSampleSink* sink, int channel_choice);
    ~MpaLayer3Decoder();
    MpaLayer3Decoder(const MpaLayer3Decoder&) = delete;
    MpaLayer3Decoder& operator=(const MpaLayer3Decoder&) = delete;

    // Decodes the frame whose body the header's last Read loaded and commits it.
    void DecodeFrame();

    bool ReadSideInfo();
    void ReadScaleFactors(int ch, int gr);
    void ReadLsfScaleFactorBuffer(int ch, int gr);
    void StoreLsfScaleFactors(int ch, int gr);
    void DecodeSpectrum(int ch, int gr);

    void Requantize(float* out, int ch, int gr);
    void ProcessStereo(int gr);
    void LsfIntensityRatios(int is_pos, int intensity_scale, int line);
    void MixToMono();
    void ReorderShortBlocks(const float* in, int ch, int gr);
    void ReduceAliasing(int ch, int gr);
    void HybridSynthesis(int ch, int gr);
    // Highest subband of hybrid_buffer with a non-zero value among the first
    // active_lines lines, -1 if none.
    int LastActiveSubband() const;
    void TransformSubbands(int ch, int from, int to, int block_type);
    static void Dct4x18(const float (*in)[32], float (*z)[32], int n);
    // The hybrid filter's output as synthesis input rows (out[line][subband]), with the
    // odd lines of odd subbands negated.
    static void TransposeForSynthesis(const float (*in)[18], float (*out)[32]);

    // Main-data handling of one frame: side information, reservoir fill and the
    // skip to this frame's data. False when the frame gives no output.
    bool PrepareMainData();
    // Decodes granule gr of every channel into requantized[] (after PrepareMainData).
    void DecodeGranule(int gr);
    // Stereo, downmix and the hybrid filter of granule gr, then synthesis.
    void OutputGranule(int gr);

    int huffman_values[576];
    float requantized[2][576];
    float stereo_out[2][576];
    float hybrid_buffer[32][18];
    float overlap[2][32][18];
    float intensity_factors[2][576];
    int nonzero_lines[2];
    MpaBitstream* stream;
    MpaFrameHeader* header;
    MpaPolyphaseSynthesis* filter1;
    MpaPolyphaseSynthesis* filter2;
    MpaSampleSink* sink;
    int channel_choice;
    MpaBitReservoir* reservoir;
    MpaLayer3SideInfo* side_info;
    MpaLayer3ScaleFactors scale_factors[2];
    int granule_count;
    int reservoir_bytes_total;
    int part2_bit_start;
    int channels;
    unsigned start_channel;
    unsigned end_channel;
    int rate_index;
    // Values read by the LSF scale-factor buffer read, and the largest value that
    // each one's width allows (an LSF intensity position equal to it is not
    // intensity-coded).
    int lsf_buffer[45];
    int lsf_buffer_max[45];
    MpaLayer3ScaleFactors intensity_max[2];
    // sign * |value|^(4/3) of the spectrum that DecodeSpectrum decoded last, and
    // its channel (-1 once Requantize has used it).
    float unscaled[576];
    int unscaled_channel = -1;
    // Lines of hybrid_buffer that may be non-zero (the rest are known to be zero).
    int active_lines = 576;
    // Side-information bits read from the current frame.
    int side_bits_read = 0;
};

struct MpaHuffmanTable;

extern const int kMpaSlen[2][16];
extern const int kMpaNrOfSfbBlock[6][3][4];
// 23 long-block band boundaries, then 14 short-block boundaries, by rate index.
extern const int kMpaSfBandIndex[6][37];
extern const int kMpaPretab[22];
extern const float (&kMpaPow43)[8192];
extern const float (&kMpaPow2Half)[64];
extern const float (&kMpaIntensityRatio)[16];
extern const float (&kMpaLsfIntensity)[2][32];
// Source line of each output line of a short block, by rate index.
extern const int (&kMpaReorder)[6][576];
extern const float (&kMpaAliasCs)[8];
extern const float (&kMpaAliasCa)[8];
extern const float (&kMpaImdctWindows)[4][36];

// Decodes one pair (x, y), or a quadruple (v, w, x, y) with tables 32 and 33.
// 0 = decoded, 1 = no leaf within 32 bits, 2 = the table has no tree.
int MpaHuffmanDecode(const MpaHuffmanTable* table, int* x, int* y, int* v, int* w,
                     MpaBitReservoir* reservoir);

// 18 spectral values to 36 windowed time values.
void MpaInverseMdct(const float* in, float* out, int block_type);
