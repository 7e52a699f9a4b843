// Pictures read from a document as a game reads them, through the GL device: a 4096-square image of
// 256 pieces of 256 x 256 RGBA8, each its own node, made into textures (a cache miss each time) and
// given back, then the same made and recoloured (grey) through writable copies; and an image of
// 1,024 pieces naming one 512 x 192 DXT1 node, made and recoloured. Each iteration is what a script's
// Image(...) and its grayscale(0) cost the main thread; against a memcpy of the 64 MB of pixels the
// first image holds. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/picture_document_bench
#include "bench/BenchDisplay.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/view/MPictureLayer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kPieceSide = 256, kPiecesAcross = 16;

PSBWriterValue Node(int width, int height, const char* type, const std::vector<uint8_t>& pixels, int n)
{
    PSBWriterValue node;
    node.Member("width").SetInt(width);
    node.Member("height").SetInt(height);
    node.Member("type").SetString(type);
    node.Member("pixel").SetResource(pixels.data(), pixels.size());
    node.Member("n").SetInt(n);
    return node;
}

// Pieces in a grid, or all in one place: the format stores equal pieces once, so that pieces in one
// place name one node, while pieces apart name nodes of their own that share the pixels.
std::unique_ptr<PSBObject> PictureDocument(int pieces, int side, const std::vector<PSBWriterValue>& nodes,
                                           bool onePlace = false)
{
    PSBWriterValue root;
    root.Member("id").SetString("image");
    root.Member("spec").SetString("win");
    PSBWriterValue& image = root.Member("imageList").Append();
    image.Member("label").SetString("p");
    image.Member("width").SetInt(side * kPiecesAcross);
    image.Member("height").SetInt(side * kPiecesAcross);
    PSBWriterValue& list = image.Member("texture");
    for (int i = 0; i < pieces; ++i) {
        PSBWriterValue& piece = list.Append();
        piece.Member("left").SetInt(onePlace ? 0 : i % kPiecesAcross * side);
        piece.Member("top").SetInt(onePlace ? 0 : i / kPiecesAcross * side);
        piece.Member("width").SetInt(side);
        piece.Member("height").SetInt(side);
        piece.Member("image") = nodes[static_cast<size_t>(i) % nodes.size()];
    }
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    std::unique_ptr<PSBObject> ownNodes, oneNode;

    Scene()
    {
        SetPlatformSpec("win");
        OpenBenchDisplay(config, display, 640, 360);
        std::vector<PSBWriterValue> nodes;
        std::vector<uint8_t> pixels(static_cast<size_t>(kPieceSide) * kPieceSide * 4);
        for (int i = 0; i < kPiecesAcross * kPiecesAcross; ++i) {
            for (size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = static_cast<uint8_t>(p * 7 + static_cast<size_t>(i));
            nodes.push_back(Node(kPieceSide, kPieceSide, "RGBA8", pixels, i));
        }
        ownNodes = PictureDocument(kPiecesAcross * kPiecesAcross, kPieceSide, nodes);
        std::vector<uint8_t> blocks(512 * 192 / 2, 0x5a);
        oneNode = PictureDocument(1024, 16, {Node(512, 192, "DXT1", blocks, 0)}, true);
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void Load(benchmark::State& state, const PSBObject& document, bool recolour)
{
    for (auto _ : state) {
        PictureData picture;
        LoadPictureFromPSB(picture, document.Root(), "p");
        if (recolour)
            PictureGrayscale(picture, 0);
        benchmark::DoNotOptimize(picture.pieces.data());
    }
}

void BM_Picture256OwnNodesMade(benchmark::State& state) { Load(state, *TheScene().ownNodes, false); }
BENCHMARK(BM_Picture256OwnNodesMade)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Picture256OwnNodesMadeAndRecoloured(benchmark::State& state) { Load(state, *TheScene().ownNodes, true); }
BENCHMARK(BM_Picture256OwnNodesMadeAndRecoloured)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Picture1024PiecesOfOneNodeMadeAndRecoloured(benchmark::State& state) { Load(state, *TheScene().oneNode, true); }
BENCHMARK(BM_Picture1024PiecesOfOneNodeMadeAndRecoloured)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What copying the first image's pixels once costs.
void BM_MemcpyOf64MB(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t{64} << 20, 1), to(size_t{64} << 20);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_MemcpyOf64MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
