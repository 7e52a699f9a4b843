/*
 * Keeps the cells in a list ordered most recently used first, with a map from each bound key to
 * its cell's place in that list. Acquire and Touch move a hit to the front and a miss rebinds the
 * back cell. Reset and ForgetIndex unbind cells, and Grow appends unbound cells at the back, where
 * the next miss finds them.
 */
#include "src/core/font/MFontCache.h"

#include <vector>

// A cache always has a cell to give, so Acquire never has to fail.
MFontCache::MFontCache(uint32_t count, float cellSize) : m_count(count == 0 ? 1 : count), m_cellSize(cellSize)
{
    Reset();
}

void MFontCache::Reset()
{
    m_keys.clear();
    m_cells.clear();
    for (uint32_t i = 0; i < m_count; ++i) {
        MFontCacheCell cell;
        cell.index = i;
        m_cells.push_back(std::move(cell));
    }
}

void MFontCache::Grow(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        MFontCacheCell cell;
        // m_count counts every cell made, so new indexes continue the numbering: with 4 cells,
        // Grow(2) adds indexes 4 and 5.
        cell.index = m_count++;
        m_cells.push_back(std::move(cell));
    }
}

MFontCacheCell& MFontCache::Acquire(const MFontGlyphKey& key, bool& isNew, bool keepLast)
{
    if (MFontCacheCell* held = Touch(key)) {
        isNew = false;
        return *held;
    }
    // The list is never empty (at least one cell is made and none is removed), so the back always
    // exists.
    auto last = std::prev(m_cells.end());
    // The old key must leave the map first, or it would still point at this cell once the cell
    // holds the new key.
    if (last->bound)
        m_keys.erase(last->key);
    if (!keepLast)
        m_cells.splice(m_cells.begin(), m_cells, last);
    const auto taken = keepLast ? last : m_cells.begin();
    taken->key = key;
    taken->bound = true;
    m_keys.emplace(key, taken);
    isNew = true;
    return *taken;
}

MFontCacheCell* MFontCache::Touch(const MFontGlyphKey& key)
{
    auto held = m_keys.find(key);
    if (held == m_keys.end())
        return nullptr;
    // The cell keeps its node, so the map entry still points at it and needs no update.
    m_cells.splice(m_cells.begin(), m_cells, held->second);
    return &m_cells.front();
}

const MFontCacheCell* MFontCache::Find(const MFontGlyphKey& key) const
{
    auto held = m_keys.find(key);
    return held == m_keys.end() ? nullptr : &*held->second;
}

void MFontCache::ForgetIndex(uint32_t fontIndex)
{
    // Collected first, because splicing a cell to the back while walking the list would bring the
    // walk to it again.
    std::vector<std::list<MFontCacheCell>::iterator> forgotten;
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
        if (it->bound && it->key.fontIndex == fontIndex)
            forgotten.push_back(it);
    for (auto it : forgotten) {
        m_keys.erase(it->key);
        it->bound = false;
        it->key = {};
        it->width = it->height = it->texelWidth = it->texelHeight = 0.0f;
        it->inkLeft = it->inkTop = it->inkWidth = it->inkHeight = 0.0f;
        it->frame = 0;
        // The cell now looks never bound and sits at the back, so the next new key takes it.
        m_cells.splice(m_cells.end(), m_cells, it);
    }
}
