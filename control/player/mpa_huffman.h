// Layer III Huffman code tables as decode trees.
#pragma once

// A tree is an array of byte pairs. Node n is (t0, t1): t0 = 0 marks a leaf whose
// t1 holds the value (x in the upper, y in the lower four bits). Otherwise one bit
// chooses column t0 (bit 0) or t1 (bit 1); a byte of 250 or more in that column is
// added to the node index and the same column of the new node is looked at, and the
// byte below 250 finally found is added to the node index.
struct MpaHuffmanTable {
    char name[4];
    unsigned x_size;
    unsigned y_size;
    unsigned linbits;
    const unsigned char (*tree)[2];
    unsigned tree_size;
};

// Tables 0-31 for pairs, 32 and 33 for the count-1 quadruples.
extern const MpaHuffmanTable kMpaHuffmanTables[34];
