// The adaptive Huffman tree of Teledisk's advanced compression (LZSS over a
// 4,096-byte ring, matches of 3 to 60 bytes, symbols coded by a tree that
// follows their counts), shared by its decoder and any encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d88::containers {

class AdaptiveHuffman {
public:
    static constexpr int kRingSize = 4096;
    static constexpr int kLongestMatch = 60;
    static constexpr int kThreshold = 2;
    static constexpr int kSymbols = 256 + kLongestMatch - kThreshold;  // literals, lengths
    static constexpr int kNodes = 2 * kSymbols - 1;
    static constexpr int kRoot = kNodes - 1;
    // The ring starts as spaces, written from here on.
    static constexpr int kRingStart = kRingSize - kLongestMatch;
    static constexpr std::uint16_t kRebuildCount = 0x8000;

    AdaptiveHuffman() { reset(); }
    void reset();
    // Counts one more of symbol, reshaping the tree.
    void update(int symbol);

    // For an internal node its first child (the second is the next index);
    // for a leaf, kNodes + its symbol.
    int son[kNodes] = {};
    // The parent of each node, and at kNodes + symbol the leaf of a symbol.
    int parent[kNodes + kSymbols] = {};

private:
    void rebuild();

    std::uint32_t freq[kNodes + 1] = {};
};

// The upper six bits of a match position from the first eight bits read,
// and how many more bits follow them: the low six bits of the position are
// the last six of all those bits.
int positionHigh(int firstByte);
int positionExtraBits(int firstByte);

}  // namespace d88::containers
