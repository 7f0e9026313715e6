// Turns the Layer III Huffman code lists into the decoder's built-in trees.
// Usage: huffgen CODES.txt OUTPUT.cpp
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxOffset = 249;

struct Node {
    int child[2] = {-1, -1};
    int value = -1;  // leaf value, -1 for an inner node
    int parent = -1;
};

struct Table {
    int number = 0;
    int x_size = 0;
    int y_size = 0;
    int linbits = 0;
    int codes_of = 0;
    bool quad = false;
    std::vector<std::pair<std::string, int>> codes;  // codeword, leaf value
};

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "huffgen: " << message << "\n";
    std::exit(1);
}

std::vector<Node> BuildTrie(const Table& t) {
    std::vector<Node> nodes(1);
    for (const auto& [code, value] : t.codes) {
        int n = 0;
        for (char c : code) {
            if (nodes[n].value >= 0) Fail("table " + std::to_string(t.number) + ": code " + code + " has a prefix code");
            int bit = c == '1' ? 1 : 0;
            if (nodes[n].child[bit] < 0) {
                nodes[n].child[bit] = static_cast<int>(nodes.size());
                Node child;
                child.parent = n;
                nodes.push_back(child);
            }
            n = nodes[n].child[bit];
        }
        if (nodes[n].value >= 0 || nodes[n].child[0] >= 0 || nodes[n].child[1] >= 0)
            Fail("table " + std::to_string(t.number) + ": code " + code + " is not prefix-free");
        nodes[n].value = value;
    }
    for (const Node& n : nodes)
        if (n.value < 0 && (n.child[0] < 0 || n.child[1] < 0))
            Fail("table " + std::to_string(t.number) + ": the code is not complete");
    return nodes;
}

// Orders the nodes so that each child follows its parent by 1 to kMaxOffset
// places: depth first, except when a waiting node would otherwise miss its limit.
std::vector<int> Layout(const std::vector<Node>& nodes) {
    std::vector<int> order;
    std::vector<int> position(nodes.size(), -1);
    std::vector<int> waiting;  // stack of placed nodes' children
    std::vector<int> deadline(nodes.size(), 0);
    auto place = [&](int n) {
        position[n] = static_cast<int>(order.size());
        order.push_back(n);
        for (int bit = 1; bit >= 0; --bit) {
            int c = nodes[n].child[bit];
            if (c >= 0) {
                deadline[c] = position[n] + kMaxOffset;
                waiting.push_back(c);
            }
        }
    };
    auto feasible = [&](int skip, int from) {
        std::vector<int> d;
        for (int w : waiting)
            if (w != skip) d.push_back(deadline[w]);
        std::sort(d.begin(), d.end());
        for (size_t k = 0; k < d.size(); ++k)
            if (d[k] < from + static_cast<int>(k)) return false;
        return true;
    };
    place(0);
    while (!waiting.empty()) {
        int p = static_cast<int>(order.size());
        int pick = waiting.back();
        if (!feasible(pick, p + 1)) {
            pick = *std::min_element(waiting.begin(), waiting.end(),
                                     [&](int a, int b) { return deadline[a] < deadline[b]; });
        }
        if (deadline[pick] < p) Fail("no layout within the offset limit");
        waiting.erase(std::find(waiting.begin(), waiting.end(), pick));
        place(pick);
    }
    return order;
}

std::vector<std::pair<int, int>> MakeTree(const Table& t) {
    std::vector<Node> nodes = BuildTrie(t);
    std::vector<int> order = Layout(nodes);
    std::vector<int> position(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) position[order[i]] = static_cast<int>(i);
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < order.size(); ++i) {
        const Node& n = nodes[order[i]];
        if (n.value >= 0) {
            pairs.emplace_back(0, n.value);
            continue;
        }
        int off0 = position[n.child[0]] - static_cast<int>(i);
        int off1 = position[n.child[1]] - static_cast<int>(i);
        if (off0 < 1 || off1 < 1 || off0 > kMaxOffset || off1 > kMaxOffset) Fail("offset out of range");
        pairs.emplace_back(off0, off1);
    }
    return pairs;
}

std::vector<Table> ReadCodes(const char* path) {
    std::ifstream in(path);
    if (!in) Fail(std::string("cannot open ") + path);
    std::vector<Table> tables;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (line.rfind("table", 0) == 0) {
            Table t;
            std::string word, of;
            fields >> word >> t.number >> t.x_size >> t.y_size >> t.linbits >> of >> t.codes_of;
            if (!fields || of != "codes-of") Fail("bad line: " + line);
            t.quad = t.number >= 32;
            tables.push_back(t);
            continue;
        }
        if (tables.empty()) Fail("code before the first table: " + line);
        Table& t = tables.back();
        int value = 0, length = 0;
        std::string code;
        if (t.quad) {
            int v, w, x, y;
            fields >> v >> w >> x >> y >> length >> code;
            value = v << 3 | w << 2 | x << 1 | y;
        } else {
            int x, y;
            fields >> x >> y >> length >> code;
            value = x << 4 | y;
        }
        if (!fields || static_cast<int>(code.size()) != length ||
            code.find_first_not_of("01") != std::string::npos)
            Fail("bad line: " + line);
        t.codes.emplace_back(code, value);
    }
    if (tables.size() != 34) Fail("expected 34 tables");
    for (int i = 0; i < 34; ++i)
        if (tables[i].number != i) Fail("tables out of order");
    return tables;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: huffgen CODES.txt OUTPUT.cpp\n";
        return 2;
    }
    std::vector<Table> tables = ReadCodes(argv[1]);
    std::ostringstream out;
    out << "// Generated by tools/huffgen from the Layer III Huffman code lists. Do not edit.\n"
        << "#include \"mpa_huffman.h\"\n\nnamespace {\n\n"
        << "const unsigned char kTreeEmpty[1][2] = {{0, 0}};\n";
    std::map<int, size_t> tree_sizes;
    for (const Table& t : tables) {
        if (t.codes_of != t.number || t.codes.empty()) continue;
        auto pairs = MakeTree(t);
        tree_sizes[t.number] = pairs.size();
        out << "\nconst unsigned char kTree" << t.number << "[" << pairs.size() << "][2] = {";
        for (size_t i = 0; i < pairs.size(); ++i) {
            out << (i % 8 == 0 ? "\n    " : " ") << "{" << pairs[i].first << ", " << pairs[i].second << "}"
                << (i + 1 < pairs.size() ? "," : "");
        }
        out << "\n};\n";
    }
    out << "\n}  // namespace\n\nconst MpaHuffmanTable kMpaHuffmanTables[34] = {\n";
    for (const Table& t : tables) {
        auto it = tree_sizes.find(t.codes_of);
        out << "    {\"" << t.number << "\", " << t.x_size << ", " << t.y_size << ", " << t.linbits << ", ";
        if (it == tree_sizes.end())
            out << "kTreeEmpty, 0},\n";
        else
            out << "kTree" << t.codes_of << ", " << it->second << "},\n";
    }
    out << "};\n";
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary);
        file << out.str();
        if (!file) Fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
