// The texture cache as a picture of 4,096 pieces uses it while other textures are cached (0, 4,096
// and 32,768 of other documents: a few documents of thousands of nodes alive): each piece's node
// added by the reading worker, found by the picture, and given back by both. Reported per piece,
// against a std::unordered_map holding the same number of keys, in which each piece's key is
// inserted, found and erased. No display: the records are the bench's own.
//   build/bench/render/texture_cache_bench
#include "src/core/texture/MTextureCache.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kPieces = 4096;

// Stand-ins for documents: only their addresses are keys.
const PSBObject* DocumentAt(const std::vector<char>& places, size_t i)
{
    return reinterpret_cast<const PSBObject*>(&places[i]);
}

void BM_TextureCachePicturePieces(benchmark::State& state)
{
    const auto others = static_cast<uint32_t>(state.range(0));
    // The other documents' nodes, 4,096 a document, cached first.
    std::vector<char> places(others / kPieces + 2);
    std::vector<MTextureRecord> otherRecords(others), records(kPieces);
    for (uint32_t i = 0; i < others; ++i)
        AddCachedTexture(&otherRecords[i], DocumentAt(places, i / kPieces), i % kPieces);
    const PSBObject* picture = DocumentAt(places, places.size() - 1);
    for (auto _ : state) {
        for (uint32_t node = 0; node < kPieces; ++node)
            AddCachedTexture(&records[node], picture, node);
        for (uint32_t node = 0; node < kPieces; ++node)
            benchmark::DoNotOptimize(FindCachedTexture(picture, node));
        for (uint32_t node = 0; node < kPieces; ++node) {
            ReleaseCachedTexture(&records[node]);
            ReleaseCachedTexture(&records[node]);
        }
    }
    for (MTextureRecord& record : otherRecords)
        ReleaseCachedTexture(&record);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
}
BENCHMARK(BM_TextureCachePicturePieces)->Arg(0)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapPicturePieces(benchmark::State& state)
{
    const auto others = static_cast<uint64_t>(state.range(0));
    std::unordered_map<uint64_t, uint32_t> map;
    for (uint64_t i = 0; i < others; ++i)
        map.emplace(i, 1u);
    const uint64_t picture = uint64_t{1} << 40;
    for (auto _ : state) {
        for (uint64_t node = 0; node < kPieces; ++node)
            map.emplace(picture + node, 1u);
        for (uint64_t node = 0; node < kPieces; ++node)
            benchmark::DoNotOptimize(++map.find(picture + node)->second);
        for (uint64_t node = 0; node < kPieces; ++node)
            map.erase(picture + node);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
}
BENCHMARK(BM_UnorderedMapPicturePieces)->Arg(0)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);

} // namespace
