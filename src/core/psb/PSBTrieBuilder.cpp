#include "src/core/psb/PSBTrieBuilder.h"

#include <algorithm>
#include <array>

namespace {

class TrieBuilder {
public:
    explicit TrieBuilder(const std::vector<std::string_view>& keys) : keys_(keys)
    {
        trie_.base = {0};
        trie_.check = {0};
        occupied_ = {true}; // the root
        searchStart_.fill(1);
    }

    PSBKeyTrie Finish()
    {
        Build(0, keys_.size(), 0, 0);
        return std::move(trie_);
    }

private:
    // Byte of a key at a depth; the terminating zero counts as a byte.
    uint32_t ByteAt(size_t key, size_t depth) const
    {
        const std::string_view k = keys_[key];
        return depth < k.size() ? static_cast<uint8_t>(k[depth]) : 0;
    }

    bool Occupied(size_t position) const { return position < occupied_.size() && occupied_[position]; }

    void Grow(size_t entries)
    {
        if (trie_.base.size() < entries) {
            trie_.base.resize(entries, 0);
            trie_.check.resize(entries, 0);
            occupied_.resize(entries, false);
        }
    }

    // Lowest free base for byte c at or after its remembered search start.
    uint32_t FreeBaseFor(uint32_t c)
    {
        uint32_t b = searchStart_[c];
        while (Occupied(size_t(b) + c))
            ++b;
        searchStart_[c] = b;
        return b;
    }

    void AddTerminal(uint32_t node)
    {
        trie_.base[node] = static_cast<uint32_t>(trie_.terminal.size());
        trie_.terminal.push_back(node);
    }

    // Keys [lo, hi) share their first `depth` bytes, which lead to node `parent`.
    void Build(size_t lo, size_t hi, size_t depth, uint32_t parent)
    {
        if (lo >= hi)
            return;

        // 1. A run of bytes common to the whole range makes a chain of single children.
        while (ByteAt(lo, depth) == ByteAt(hi - 1, depth)) {
            const uint32_t c = ByteAt(lo, depth);
            const uint32_t b = FreeBaseFor(c);
            const uint32_t node = b + c;
            Grow(size_t(node) + 1);
            trie_.base[parent] = b;
            trie_.check[node] = parent;
            occupied_[node] = true;
            if (c == 0) {
                AddTerminal(node);
                return;
            }
            parent = node;
            ++depth;
        }

        // 2. Several distinct bytes: group the (sorted) range by byte.
        struct Group {
            uint32_t c;
            size_t lo, hi;
        };
        std::vector<Group> groups;
        for (size_t i = lo; i < hi;) {
            const uint32_t c = ByteAt(i, depth);
            size_t j = i + 1;
            while (j < hi && ByteAt(j, depth) == c)
                ++j;
            groups.push_back({c, i, j});
            i = j;
        }

        // 3. A base where every child position is free.
        uint32_t b = 1;
        for (const Group& g : groups)
            b = std::max(b, FreeBaseFor(g.c));
        for (size_t k = 0; k < groups.size();) {
            if (Occupied(size_t(b) + groups[k].c)) {
                ++b;
                k = 0;
            } else {
                ++k;
            }
        }

        // 4. Claim the children, then descend in ascending byte order (the
        //    terminating zero first, so key indices follow the name order).
        Grow(size_t(b) + 1 + groups.back().c);
        trie_.base[parent] = b;
        for (const Group& g : groups) {
            trie_.check[b + g.c] = parent;
            occupied_[b + g.c] = true;
        }
        for (const Group& g : groups) {
            if (g.c == 0) {
                AddTerminal(b);
            } else {
                Build(g.lo, g.hi, depth + 1, b + g.c);
            }
        }
    }

    const std::vector<std::string_view>& keys_;
    PSBKeyTrie trie_;
    std::vector<bool> occupied_;
    std::array<uint32_t, 256> searchStart_{};
};

} // namespace

PSBKeyTrie PSBBuildKeyTrie(const std::vector<std::string_view>& sortedKeys) { return TrieBuilder(sortedKeys).Finish(); }
