#pragma once

// Builds the double-array key trie of a PSB document (versions 2 and later).
//
// Node 0 is the root; the child of node p for byte c is node base[p] + c and
// exists when check[base[p] + c] == p. Every name ends with its terminating
// zero byte; the node reached through it is the name's terminal node t, and
// base[t] is the name's key index. terminal[i] is the terminal node of key i.
// Key indices are the ranks of the names in ascending unsigned byte order.

#include <cstdint>
#include <string_view>
#include <vector>

struct PSBKeyTrie {
    std::vector<uint32_t> base;
    std::vector<uint32_t> check;
    std::vector<uint32_t> terminal;
};

// `sortedKeys`: distinct names in ascending unsigned byte order, without zero
// bytes inside. Deterministic: the layout depends only on the names.
PSBKeyTrie PSBBuildKeyTrie(const std::vector<std::string_view>& sortedKeys);
