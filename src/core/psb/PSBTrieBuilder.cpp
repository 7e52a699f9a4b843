#include "src/core/psb/PSBTrieBuilder.h"

#include <algorithm>
#include <array>

namespace {

class TrieBuilder {
public:
    explicit TrieBuilder(const std::vector<std::string_view>& keys) : m_keys(keys)
    {
        m_trie.base = {0};
        m_trie.check = {0};
        m_occupied = {true}; // the root
        m_searchStart.fill(1);
    }

    PSBKeyTrie Finish()
    {
        Build(0, m_keys.size(), 0, 0);
        return std::move(m_trie);
    }

private:
    // Byte of a key at a depth; the terminating zero counts as a byte.
    uint32_t ByteAt(size_t key, size_t depth) const
    {
        const std::string_view k = m_keys[key];
        return depth < k.size() ? static_cast<uint8_t>(k[depth]) : 0;
    }

    bool Occupied(size_t position) const { return position < m_occupied.size() && m_occupied[position]; }

    void Grow(size_t entries)
    {
        if (m_trie.base.size() < entries) {
            m_trie.base.resize(entries, 0);
            m_trie.check.resize(entries, 0);
            m_occupied.resize(entries, false);
        }
    }

    // Lowest free base for byte c at or after its remembered search start.
    uint32_t FreeBaseFor(uint32_t c)
    {
        uint32_t b = m_searchStart[c];
        while (Occupied(size_t(b) + c))
            ++b;
        m_searchStart[c] = b;
        return b;
    }

    void AddTerminal(uint32_t node)
    {
        m_trie.base[node] = static_cast<uint32_t>(m_trie.terminal.size());
        m_trie.terminal.push_back(node);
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
            m_trie.base[parent] = b;
            m_trie.check[node] = parent;
            m_occupied[node] = true;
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
        m_trie.base[parent] = b;
        for (const Group& g : groups) {
            m_trie.check[b + g.c] = parent;
            m_occupied[b + g.c] = true;
        }
        for (const Group& g : groups) {
            if (g.c == 0) {
                AddTerminal(b);
            } else {
                Build(g.lo, g.hi, depth + 1, b + g.c);
            }
        }
    }

    const std::vector<std::string_view>& m_keys;
    PSBKeyTrie m_trie;
    std::vector<bool> m_occupied;
    std::array<uint32_t, 256> m_searchStart{};
};

} // namespace

PSBKeyTrie PSBBuildKeyTrie(const std::vector<std::string_view>& sortedKeys) { return TrieBuilder(sortedKeys).Finish(); }
