// The adaptive Huffman tree of Teledisk's advanced compression.
#include <d88/containers/lzhuf.h>

namespace d88::containers {

// Keeps a Huffman tree whose nodes lie in rising order of count, siblings side by side and the
// root last. A reset gives every symbol a count of 1; a reader then walks son from the root to a
// leaf and passes that symbol to update, which raises the counts up to the root and swaps nodes to
// keep the order. Once the root's count reaches kRebuildCount, update first has rebuild halve the
// counts.
void AdaptiveHuffman::reset() {
    for (int symbol = 0; symbol < kSymbols; ++symbol) {
        freq[symbol] = 1;
        son[symbol] = symbol + kNodes;
        parent[symbol + kNodes] = symbol;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    // Ends update's search at the root, whose count stays at or below 0x8000.
    freq[kNodes] = 0xFFFF;
    parent[kRoot] = 0;
}

void AdaptiveHuffman::rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
        if (son[i] >= kNodes) {
            // Rounding up keeps a leaf's count at 1 or more: 1 stays 1, 5 becomes 3.
            freq[j] = (freq[i] + 1) / 2;
            son[j] = son[i];
            ++j;
        }
    }
    for (int i = 0, node = kSymbols; node < kNodes; i += 2, ++node) {
        const std::uint32_t f = freq[i] + freq[i + 1];
        int k = node - 1;
        // Stops at i + 1 at the latest, as f exceeds either child's count, so a parent lands after
        // its children.
        while (f < freq[k]) {
            --k;
        }
        ++k;
        for (int m = node; m > k; --m) {
            freq[m] = freq[m - 1];
            son[m] = son[m - 1];
        }
        freq[k] = f;
        son[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
        const int k = son[i];
        parent[k] = i;
        if (k < kNodes) {
            parent[k + 1] = i;
        }
    }
}

void AdaptiveHuffman::update(int symbol) {
    if (freq[kRoot] == kRebuildCount) {
        rebuild();
    }
    int c = parent[symbol + kNodes];
    do {
        const std::uint32_t k = ++freq[c];
        // The node trades places with the last one of a smaller count: just after a reset, symbol
        // 0 rises to 2 and moves from node 0 to node 313.
        if (k > freq[c + 1]) {
            int l = c + 1;
            while (k > freq[l + 1]) {
                ++l;
            }
            freq[c] = freq[l];
            freq[l] = k;
            const int i = son[c];
            parent[i] = l;
            if (i < kNodes) {
                parent[i + 1] = l;
            }
            const int j = son[l];
            son[l] = i;
            parent[j] = c;
            if (j < kNodes) {
                parent[j + 1] = c;
            }
            son[c] = j;
            c = l;
        }
        c = parent[c];
    } while (c != 0);
}

int positionHigh(int b) {
    return b < 32    ? 0
           : b < 80  ? (b - 16) >> 4
           : b < 144 ? (b - 48) >> 3
           : b < 192 ? (b - 96) >> 2
           : b < 240 ? (b - 144) >> 1
                     : b - 192;
}

int positionExtraBits(int b) {
    return (b < 0x20 ? 3 : b < 0x50 ? 4 : b < 0x90 ? 5 : b < 0xC0 ? 6 : b < 0xF0 ? 7 : 8) - 2;
}

}  // namespace d88::containers
