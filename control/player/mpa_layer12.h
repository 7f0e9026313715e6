// Layer I and Layer II subband decoding: one band object per subband and frame.
#pragma once

#include <array>
#include <cstdint>

class MpaBitstream;
class MpaFrameCrc;
class MpaFrameHeader;
class MpaPolyphaseSynthesis;

// 2^(1 - i/3) for i = 0-62; entry 63 is 0.
extern const float kMpaScaleFactors[64];
// Layer I requantisation by allocation code: code * factor + offset.
extern const float kMpaL1Factor[15];
extern const float kMpaL1Offset[15];

// Three requantised samples of one grouped codeword.
using MpaL2Triple = std::array<float, 3>;

// One Layer II quantisation class, indexed by allocation code (entry 0 unused).
struct MpaL2QuantClass {
    unsigned code_bits[16];
    float factor[16];
    float c[16];
    float d[16];
    const MpaL2Triple* group_table[16];  // grouped codes only
    unsigned group_size[16];             // entries of that table
};
// A0 (subbands 0-2), A1 (3-10), A2 (11-22), A3 (23 and above) of the higher rates, C of the
// low rates, and L of the low sampling frequencies' subbands 0-3 (their other subbands use C).
enum MpaL2ClassIndex { kMpaL2ClassA0, kMpaL2ClassA1, kMpaL2ClassA2, kMpaL2ClassA3, kMpaL2ClassC, kMpaL2ClassL };
extern const MpaL2QuantClass kMpaL2AllocTables[6];
// Requantised samples of grouped codewords (3, 5 and 9 levels): entry w holds the three.
extern const std::array<MpaL2Triple, 27> kMpaL2Grouping3;
extern const std::array<MpaL2Triple, 125> kMpaL2Grouping5;
extern const std::array<MpaL2Triple, 729> kMpaL2Grouping9;

// Per-channel bit-rate index that chooses the MPEG-1 Layer II allocation tables.
unsigned MpaL2ChannelRateIndex(const MpaFrameHeader* header);

class MpaL1MonoBand {
public:
    explicit MpaL1MonoBand(uint32_t subband) : subband_number(subband) {}

    virtual void ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc);
    virtual void ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader* header);
    virtual bool ReadSamples(MpaBitstream* stream);
    virtual bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2);

    uint32_t subband_number;
    uint32_t sample_count = 0;
    uint32_t allocation = 0;
    float scalefactor = 0.0f;
    uint32_t sample_bits = 0;
    float sample = 0.0f;
    float factor = 0.0f;
    float offset = 0.0f;

protected:
    // Reads a 4-bit allocation; forbidden code 15 counts as none.
    static uint32_t ReadAllocation(MpaBitstream* stream, MpaFrameCrc* crc, uint32_t* bits, float* factor,
                                   float* offset);
    bool CountSample();
};

class MpaL1IntensityBand : public MpaL1MonoBand {
public:
    using MpaL1MonoBand::MpaL1MonoBand;
    void ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader* header) override;
    bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) override;

    float scalefactor2 = 0.0f;
};

class MpaL1StereoBand : public MpaL1MonoBand {
public:
    using MpaL1MonoBand::MpaL1MonoBand;
    void ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc) override;
    void ReadScaleFactor(MpaBitstream* stream, MpaFrameHeader* header) override;
    bool ReadSamples(MpaBitstream* stream) override;
    bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) override;

    uint32_t allocation2 = 0;
    float scalefactor2 = 0.0f;
    uint32_t sample_bits2 = 0;
    float sample2 = 0.0f;
    float factor2 = 0.0f;
    float offset2 = 0.0f;
};

class MpaL2MonoBand {
public:
    explicit MpaL2MonoBand(uint32_t subband) : subband_number(subband) {}

    virtual void ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc);
    virtual void ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header);
    virtual bool ReadSamples(MpaBitstream* stream);
    virtual bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2);
    virtual void ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc);

    // Width of this subband's allocation field.
    int AllocationBits(const MpaFrameHeader* header) const;
    // The quantisation class of this subband.
    const MpaL2QuantClass* SelectQuantClass(const MpaFrameHeader* header) const;

    uint32_t subband_number;
    uint32_t allocation = 0;
    uint32_t scfsi = 0;
    float scalefactor[3] = {};
    uint32_t code_bits = 0;
    const MpaL2Triple* group_table = nullptr;
    float factor = 0.0f;
    uint32_t group_count = 0;
    uint32_t sample_index = 0;
    float samples[3] = {};
    float c = 0.0f;
    float d = 0.0f;
    unsigned group_size = 0;

protected:
    static void ReadScaleFactorSet(MpaBitstream* stream, uint32_t scfsi, float* out);
    static void ReadGroup(MpaBitstream* stream, uint32_t code_bits, const MpaL2Triple* group_table,
                          unsigned group_size, float factor, float* out);
    // Takes code_bits, factor, C, D and the group table of allocation code `alloc`.
    void TakeClass(const MpaFrameHeader* header, uint32_t alloc, uint32_t* bits, const MpaL2Triple** table,
                   unsigned* size, float* fac, float* cc, float* dd) const;
    int Part() const { return group_count <= 4 ? 0 : group_count <= 8 ? 1 : 2; }
    bool Advance() { return ++sample_index >= 3; }
};

class MpaL2IntensityBand : public MpaL2MonoBand {
public:
    using MpaL2MonoBand::MpaL2MonoBand;
    void ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header) override;
    bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) override;
    void ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc) override;

    uint32_t scfsi2 = 0;
    float scalefactor2[3] = {};
};

class MpaL2StereoBand : public MpaL2MonoBand {
public:
    using MpaL2MonoBand::MpaL2MonoBand;
    void ReadBitAllocation(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc) override;
    void ReadScaleFactors(MpaBitstream* stream, MpaFrameHeader* header) override;
    bool ReadSamples(MpaBitstream* stream) override;
    bool EmitSample(int channel_choice, MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2) override;
    void ReadScfsi(MpaBitstream* stream, MpaFrameCrc* crc) override;

    uint32_t allocation2 = 0;
    uint32_t scfsi2 = 0;
    float scalefactor2[3] = {};
    uint32_t code_bits2 = 0;
    const MpaL2Triple* group_table2 = nullptr;
    float factor2 = 0.0f;
    float samples2[3] = {};
    float c2 = 0.0f;
    float d2 = 0.0f;
    unsigned group_size2 = 0;
};

// Decodes the Layer I or II frame whose body the header's last Read loaded: feeds the
// filters and commits the frame to the sink, or drops it when its CRC does not match.
// Returns false for a dropped frame.
class MpaSampleSink;
bool MpaDecodeLayer12Frame(MpaBitstream* stream, MpaFrameHeader* header, MpaFrameCrc* crc, int channel_choice,
                           MpaPolyphaseSynthesis* filter1, MpaPolyphaseSynthesis* filter2, MpaSampleSink* sink);
