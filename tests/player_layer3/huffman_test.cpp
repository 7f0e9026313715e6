// Layer III Huffman trees: every codeword of every table, table shapes, the
// chaining rule, and the generated source against its generator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layer3_test_util.h"
#include "mpa_huffman.h"
#include "mpa_layer3.h"
#include "test_data.h"

using layer3_test::BitWriter;
using layer3_test::Fill;

namespace {

// One codeword from the reference list: its table number, the decoded values (v and w are read
// only for tables 32 and 33, which give quadruples) and the codeword as a string of '0' and '1'
// characters.
struct Code {
    int table;
    int v, w, x, y;
    std::string bits;
};

std::string CodesPath() { return test_data::SourcePath("tools/huffgen/huffman-codes.txt"); }

// Every (table, value, codeword) of the reference list; shared code blocks are
// listed under each table number that uses them.
std::vector<Code> ReadCodes() {
    std::ifstream in(CodesPath());
    std::vector<Code> codes;
    // own[t] collects the code lines written under the header of table t. codes_of[t] is the table
    // whose list t uses, and it stays -1 when no header for t was read. Both vectors are sized 34
    // for tables 0 to 33.
    std::vector<std::vector<Code>> own(34);
    std::vector<int> codes_of(34, -1);
    int table = -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        // A header line is read as word, table, x size, y size, linbits, a word and the number of
        // the table whose codes this one shares. Only the table number and that last number are
        // kept.
        if (line.rfind("table", 0) == 0) {
            std::string word, of;
            int xs, ys, lb;
            f >> word >> table >> xs >> ys >> lb >> of >> codes_of[table];
            continue;
        }
        Code c{table, 0, 0, 0, 0, ""};
        int len = 0;
        // Lines under tables 32 and 33 hold four values, and the lines under the other tables hold
        // two. The length field is read only to reach the bits.
        if (table >= 32)
            f >> c.v >> c.w >> c.x >> c.y >> len >> c.bits;
        else
            f >> c.x >> c.y >> len >> c.bits;
        own[table].push_back(c);
    }
    // Each table that has a header gets a copy of the list it refers to, renumbered as its own. A
    // block shared by tables 16 to 23 is therefore checked once under each of the eight numbers.
    for (int t = 0; t < 34; ++t) {
        if (codes_of[t] < 0) continue;
        for (Code c : own[codes_of[t]]) {
            c.table = t;
            codes.push_back(c);
        }
    }
    return codes;
}

}  // namespace

TEST(Layer3Huffman, EveryCodewordDecodesThroughItsTree) {
    const std::vector<Code> codes = ReadCodes();
    // A missing or unreadable list makes ReadCodes return nothing, so this lower bound stops the
    // loop from passing while it checks no codes.
    ASSERT_GT(codes.size(), 4000u);
    for (const Code& c : codes) {
        const MpaHuffmanTable& t = kMpaHuffmanTables[c.table];
        // Codeword, then escape bits and signs: every non-zero value negative,
        // escapes set to all ones.
        BitWriter bw;
        bw.Put(c.bits);
        // ex and ey are the magnitudes the decoder must return once any escape bits are added.
        int ex = c.x, ey = c.y;
        if (c.table < 32) {
            // With linbits, a value of 15 is an escape followed by linbits extra bits. All ones
            // adds 2^linbits - 1, so with linbits 4, x becomes 15 + 15 = 30. The bits go in the
            // order x escape, x sign, y escape, y sign.
            if (t.linbits && c.x == 15) {
                bw.Put((1u << t.linbits) - 1, static_cast<int>(t.linbits));
                ex += (1 << t.linbits) - 1;
            }
            // A sign bit follows only non-zero values. A 1 means negative, so every non-zero value
            // is expected back negated.
            if (ex) bw.Put(1, 1);
            if (t.linbits && c.y == 15) {
                bw.Put((1u << t.linbits) - 1, static_cast<int>(t.linbits));
                ey += (1 << t.linbits) - 1;
            }
            if (ey) bw.Put(1, 1);
        } else {
            // The quadruple tables have no escapes. They take one sign bit per non-zero value, in
            // v, w, x, y order.
            for (int val : {c.v, c.w, c.x, c.y})
                if (val) bw.Put(1, 1);
        }
        // used counts only the bits that belong to the codeword. The 32 filler bits that follow
        // give the decoder something to over-read, and an over-read shows up as a total_bits
        // mismatch.
        const int used = bw.bits();
        bw.Put(0x5A5A5A5A, 32);
        MpaBitReservoir r;
        Fill(r, bw.bytes);
        // The -99 starting values show any output that the decoder leaves unwritten.
        int x = -99, y = -99, v = -99, w = -99;
        ASSERT_EQ(MpaHuffmanDecode(&t, &x, &y, &v, &w, &r), 0) << "table " << c.table << " code " << c.bits;
        // Decoding must consume exactly the codeword, escape and sign bits, no more and no fewer.
        EXPECT_EQ(r.total_bits, used) << "table " << c.table << " code " << c.bits;
        EXPECT_EQ(x, -ex) << "table " << c.table << " code " << c.bits;
        EXPECT_EQ(y, -ey) << "table " << c.table << " code " << c.bits;
        if (c.table >= 32) {
            EXPECT_EQ(v, -c.v);
            EXPECT_EQ(w, -c.w);
        }
    }
}

TEST(Layer3Huffman, TableShapes) {
    struct Shape {
        unsigned x, y, linbits, pairs;
    };
    // These are the linbits of tables 16 to 23 and 24 to 31, indexed from the first table of each
    // group.
    const unsigned lin16[8] = {1, 2, 3, 4, 6, 8, 10, 13};
    const unsigned lin24[8] = {4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 0; t < 34; ++t) {
        // Tables 0, 4 and 14 keep the all-zero shape but must still have a non-null tree.
        Shape s{0, 0, 0, 0};
        // tree_size is 2·x·y − 1, the node count of a full binary tree with one leaf per value. A
        // 2×2 table gives 7 and a 3×3 table gives 17; 16×16 gives 511, and the 1×16 quadruple
        // tables give 31.
        if (t == 1) s = {2, 2, 0, 7};
        if (t == 2 || t == 3) s = {3, 3, 0, 17};
        if (t == 5 || t == 6) s = {4, 4, 0, 31};
        if (t >= 7 && t <= 9) s = {6, 6, 0, 71};
        if (t >= 10 && t <= 12) s = {8, 8, 0, 127};
        if (t == 13 || t == 15) s = {16, 16, 0, 511};
        if (t >= 16 && t <= 23) s = {16, 16, lin16[t - 16], 511};
        if (t >= 24 && t <= 31) s = {16, 16, lin24[t - 24], 511};
        if (t >= 32) s = {1, 16, 0, 31};
        const MpaHuffmanTable& h = kMpaHuffmanTables[t];
        // name holds the table number as text.
        EXPECT_EQ(std::stoi(h.name), t);
        EXPECT_EQ(h.x_size, s.x) << t;
        EXPECT_EQ(h.y_size, s.y) << t;
        EXPECT_EQ(h.linbits, s.linbits) << t;
        EXPECT_EQ(h.tree_size, s.pairs) << t;
        ASSERT_NE(h.tree, nullptr) << t;
    }
    // Tables 16 to 23 share one tree and tables 24 to 31 share another. Only the first and last of
    // each group are compared.
    EXPECT_EQ(kMpaHuffmanTables[16].tree, kMpaHuffmanTables[23].tree);
    EXPECT_EQ(kMpaHuffmanTables[24].tree, kMpaHuffmanTables[31].tree);
}

// The zero-size tables must return 0 and (0, 0) without reading, even when the input is all ones.
// The same reservoir is reused, so its total_bits must stay at 0 through all three.
TEST(Layer3Huffman, EmptyAndMissingTrees) {
    MpaBitReservoir r;
    Fill(r, {0xFF, 0xFF, 0xFF, 0xFF});
    for (int t : {0, 4, 14}) {
        int x = 7, y = 7, v = 0, w = 0;
        EXPECT_EQ(MpaHuffmanDecode(&kMpaHuffmanTables[t], &x, &y, &v, &w, &r), 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(r.total_bits, 0) << "table " << t << " reads no bits";
    }
    // A table with a null tree is a separate failure, return code 2. Its outputs are left
    // uninitialised and are not checked.
    const MpaHuffmanTable none{"x", 0, 0, 0, nullptr, 0};
    int x, y, v, w;
    EXPECT_EQ(MpaHuffmanDecode(&none, &x, &y, &v, &w, &r), 2);
}

TEST(Layer3Huffman, BytesOf250AndMoreChainToAFarNode) {
    // Node 0 sends bit 1 through node 250 (its column 1 adds 5) to the leaf at 255.
    static unsigned char tree[256][2] = {};
    // An entry whose column 0 is 0 is a leaf, and column 1 holds x in the high nibble and y in the
    // low one. Node 1 is leaf (1, 2) and node 255 is leaf (3, 4).
    tree[0][0] = 1;
    tree[0][1] = 250;
    tree[1][0] = 0;
    tree[1][1] = 0x12;
    tree[250][0] = 1;
    tree[250][1] = 5;
    tree[255][0] = 0;
    tree[255][1] = 0x34;
    const MpaHuffmanTable t{"t", 16, 16, 0, tree, 256};
    MpaBitReservoir r;
    // The first decode reads bit 1 and two plus signs, and the second reads bit 0 and two plus
    // signs. Reaching node 255 through node 250 takes no further input bit.
    Fill(r, {0b10000000, 0b00000000});  // 1, then signs 0 0; then 0, signs 0 0
    int x, y, v, w;
    ASSERT_EQ(MpaHuffmanDecode(&t, &x, &y, &v, &w, &r), 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    ASSERT_EQ(MpaHuffmanDecode(&t, &x, &y, &v, &w, &r), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    // 1 + 2 + 1 + 2 = 6 bits, so the hop from 250 to 255 read nothing.
    EXPECT_EQ(r.total_bits, 6);
}

TEST(Layer3Huffman, CommittedTablesMatchTheGenerator) {
    // One name per process: builds of several trees may run this test at once.
    const std::string out = ::testing::TempDir() + "/huffman_tables_regen-" + std::to_string(::getpid()) + ".cpp";
    // The paths are single-quoted for the shell. std::system returns 0 only if the generator exits
    // with status 0.
    const std::string cmd = std::string(HUFFGEN_PATH) + " '" + CodesPath() + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        // The file is read whole in binary, so the compare is byte for byte, line endings
        // included. A missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(out), read(std::string(QUILLO_SOURCE_DIR) + "/control/player/mpa_huffman_tables.cpp"))
        << "regenerate with: cmake --build build --target huffman_tables";
    std::remove(out.c_str());
}
