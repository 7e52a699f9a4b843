#pragma once
// The glyph-atlas bookkeeping of the rasterised fonts: a fixed number of atlas cells reused in
// least-recently-used order. A cell is asked for by glyph key (the glyph's text and the index of
// the font record that rendered it, so the same character in two faces or sizes gets two cells);
// a key already held gets its cell back, any other key takes the least recently used cell, whose
// place in the atlas the caller then fills. Cells are never freed, only rebound; a font may add
// cells (Grow) when the ones it has are all needed at once.
//
// Used by one font family at a time on the main thread; not locked.
#include <cstdint>
#include <list>
#include <map>
#include <string>

/// A glyph as the cache knows it. Keys order by text (units as unsigned numbers, a shorter
/// prefix first), then by record index.
struct MFontGlyphKey {
    std::u16string text;
    uint32_t fontIndex = 0;

    bool operator<(const MFontGlyphKey& other) const
    {
        if (text != other.text)
            return text < other.text;
        return fontIndex < other.fontIndex;
    }
    bool operator==(const MFontGlyphKey&) const = default;
};

struct MFontCacheCell {
    uint32_t index = 0; // its place in the atlas, 0 .. count - 1
    float width = 0.0f; // of the glyph last drawn into it (written by the font)
    float height = 0.0f;
    // The part of its place in the atlas that holds the glyph: width and height, unless the font
    // rendered the glyph smaller than it is drawn (written by the font).
    float texelWidth = 0.0f;
    float texelHeight = 0.0f;
    // Where the glyph's ink is drawn, from the pen at the line's top-left (written by the font): the
    // whole ink, which may reach past the width and height on any side.
    float inkLeft = 0.0f, inkTop = 0.0f, inkWidth = 0.0f, inkHeight = 0.0f;
    bool bound = false; // holds `key`
    // The frame that last needed it (drew or measured its glyph), 0 for none (written by the
    // font): a cell the frame being run still needs is not taken for another glyph while the cache
    // may grow.
    uint32_t frame = 0;
    MFontGlyphKey key;
};

class MFontCache {
public:
    /// `count` cells (at least one) of `cellSize` atlas pixels; the fonts place them themselves.
    MFontCache(uint32_t count, float cellSize);

    /// Forgets every key; the cells are listed in index order, index 0 first, so the highest
    /// index is the first to be taken.
    void Reset();
    /// The cell of `key`, moved to the front. `isNew` tells that it was just taken for the key
    /// (the least recently used cell, whose previous key is forgotten) and must be drawn. With
    /// `keepLast`, a cell taken for the key stays at the back, the next one a new key takes: the
    /// cache is overrun (every cell holds a glyph its user still needs), and the keys past what it
    /// holds take that one cell in turn rather than each the cell of a key still needed.
    MFontCacheCell& Acquire(const MFontGlyphKey& key, bool& isNew, bool keepLast = false);
    /// The cell holding `key`, moved to the front as Acquire does, or null (nothing changes) when
    /// no cell holds it.
    MFontCacheCell* Touch(const MFontGlyphKey& key);
    /// Adds `count` cells numbered after the last one, at the back of the list: the next ones
    /// taken.
    void Grow(uint32_t count);
    /// The cell the next new key takes (the least recently used, or one never bound).
    const MFontCacheCell& Next() const { return m_cells.back(); }
    /// Forgets every key of record `fontIndex`; their cells go to the back of the list, to be
    /// taken first (the record now stands for another face or size).
    void ForgetIndex(uint32_t fontIndex);
    /// The cell holding `key`, or null; does not change the order.
    const MFontCacheCell* Find(const MFontGlyphKey& key) const;

    uint32_t GetCount() const { return m_count; }
    float GetCellSize() const { return m_cellSize; }
    /// The cells, most recently used first.
    const std::list<MFontCacheCell>& Cells() const { return m_cells; }

private:
    uint32_t m_count;
    float m_cellSize;
    std::list<MFontCacheCell> m_cells;
    std::map<MFontGlyphKey, std::list<MFontCacheCell>::iterator> m_keys;
};
