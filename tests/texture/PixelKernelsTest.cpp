// Conversions of stored pixel layouts, one table of (spec, type, input -> output bytes), and the
// two block decoders.
#include "src/core/texture/BlockDecoders.h"
#include "src/core/texture/PlatformPixels.h"
#include "src/core/texture/MPSBTexture.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

// Converts level 0 of a node of the given spec into `outputBytes` bytes.
std::string Convert(const std::string& spec, const std::string& node, int width, int height, size_t outputBytes)
{
    auto document = DocumentOf("{\"spec\": \"" + spec + "\", \"tex\": " + node + "}");
    MPSBTexture texture;
    texture.node = document->Root().GetKey("tex");
    texture.storedWidth = static_cast<uint32_t>(width);
    texture.height = static_cast<uint32_t>(height);
    std::vector<uint8_t> out(outputBytes, 0);
    ConvertSpecPixels(texture, out.data(), out.size());
    return HexOf(out);
}

const std::string kPalRGBA =
    "00000000"
    "10203040"
    "50607080"; // red, green, blue, alpha entries
const std::string kPalBGRA =
    "00000000"
    "11223344"
    "55667788"; // already in output order
const std::string kPalRGB5A3 =
    "0000"
    "ffff"
    "7000"; // big-endian words

std::string WithPal(const std::string& hex) { return ", \"pal\": {\"$resource\": \"" + hex + "\"}"; }

} // namespace

TEST(PixelKernels, EverySpecAndTypeConvertsByteExactly)
{
    struct Case {
        const char* name;
        const char* spec;
        const char* type;
        int width, height;
        std::string pixel, extra;
        std::string expected; // output bytes; its length is the destination's
    };
    const std::string revoTiles = RepeatHex("0102", 16) + RepeatHex("0304", 16) + RepeatHex("0506", 16) +
                                  RepeatHex("0708", 16); // two RGBA8 tiles: (a,r)(g,b) pairs
    const std::string revoRow = RepeatHex("04030201", 4) + RepeatHex("08070605", 4);
    const Case cases[] = {
        {"common RGBA8 swaps red and blue", "common", "RGBA8", 1, 1, "0a141e28", "", "1e140a28"},
        {"ios RGBX8 as RGBA8", "ios", "RGBX8", 1, 1, "0a141e28", "", "1e140a28"},
        {"ps3 RGBA8 reverses ARGB", "ps3", "RGBA8", 1, 1, "280a141e", "", "1e140a28"},
        {"x360 RGBX8 reverses ARGB", "x360", "RGBX8", 1, 1, "280a141e", "", "1e140a28"},
        {"ps3 L8 copied", "ps3", "L8", 2, 1, "0102", "", "0102"},
        {"ps3 A8L8 copied", "ps3", "A8L8", 1, 1, "0102", "", "0102"},
        {"x360 A8 copied", "x360", "A8", 2, 1, "0102", "", "0102"},
        {"revo RGB5A3 white", "revo", "RGB5A3", 1, 1, "ffff", "", "ffffffff"},
        {"revo RGB5A3 opaque black", "revo", "RGB5A3", 1, 1, "7000", "", "000000ff"},
        {"revo RGB5A3 clear red", "revo", "RGB5A3", 1, 1, "0f00", "", "0000ff00"},
        {"revo RGBA8 two tiles side by side", "revo", "RGBA8", 8, 4, revoTiles, "", RepeatHex(revoRow, 4)},
        {"revo CI8 through RGB5A3 entries", "revo", "CI8", 2, 1, "0102", WithPal(kPalRGB5A3), "ffffffff000000ff"},
        {"revo CI4 high half first", "revo", "CI4", 2, 1, "21", WithPal(kPalRGB5A3), "000000ffffffffff"},
        {"psp RGBA8", "psp", "RGBA8", 1, 1, "0a141e28", "", "1e140a28"},
        {"psp CI8", "psp", "CI8", 1, 1, "02", WithPal(kPalRGBA), "70605080"},
        {"psp CI4 low half first", "psp", "CI4", 2, 1, "21", WithPal(kPalRGBA), "3020104070605080"},
        {"win CI8 entries copied", "win", "CI8", 2, 1, "0201", WithPal(kPalBGRA), "5566778811223344"},
        {"win CI4 low half first", "win", "CI4", 2, 1, "21", WithPal(kPalBGRA), "1122334455667788"},
        {"win CI4 of width 1 has no rows", "win", "CI4", 1, 1, "21", WithPal(kPalBGRA), "00000000"},
        {"win RGBA8 copied byte for byte", "win", "RGBA8", 1, 1, "0a141e28", "", "0a141e28"},
        {"common RGBA4444 to ARGB4444", "common", "RGBA4444", 1, 1, "3412", "", "2341"},
        {"common RGBA5551 opaque white", "and", "RGBA5551", 1, 1, "ffff", "", "ffff"},
        {"common RGBA5551 clear white", "osx", "RGBA5551", 1, 1, "feff", "", "ff7f"},
        {"common RGBA5650 copied", "common", "RGBA5650", 1, 1, "3412", "", "3412"},
        {"common side alpha from the right half's green", "common", "RGBA8", 4, 1,
         "01020304"
         "05060708"
         "00aa0000"
         "00bb0000",
         ", \"ast\": true",
         "030201aa"
         "070605bb"
         "00aa0000"
         "00bb0000"},
        {"ps2 writes nothing", "ps2", "RGBA8", 1, 1, "0a141e28", "", "00000000"},
        {"unknown type writes nothing", "common", "BC7", 1, 1, "0a141e28", "", "00000000"},
        {"win DXT5 is not copied", "win", "DXT5", 4, 4, RepeatHex("ff", 16), "", RepeatHex("00", 16)},
        // Reads stop at the resource's end and writes at the destination's.
        {"short linear source converts whole rows only", "common", "RGBA8", 2, 2, RepeatHex("0a141e28", 3), "",
         RepeatHex("1e140a28", 2) + RepeatHex("00", 8)},
        {"short tile source", "revo", "RGBA8", 2, 2, RepeatHex("01", 63), "", RepeatHex("00", 16)},
        {"rows beyond the destination", "win", "CI8", 1, 1, "010101", WithPal(kPalBGRA), "11223344"},
        {"index past the palette", "win", "CI8", 1, 1, "09", WithPal(kPalBGRA), "00000000"},
    };
    for (const Case& c : cases) {
        const std::string node = NodeJson(c.width, c.height, c.type, c.pixel, c.extra);
        EXPECT_EQ(Convert(c.spec, node, c.width, c.height, c.expected.size() / 2), c.expected) << c.name;
    }
}

TEST(PixelKernels, MissingKeysAreFatal)
{
    struct Case {
        const char* name;
        std::string json;
        const char* message;
    };
    const Case cases[] = {
        {"palette type without pal", "{\"spec\": \"win\", \"tex\": " + NodeJson(1, 1, "CI8", "00") + "}",
         "psb: undefined object key 'pal' is referenced."},
        {"root without spec", "{\"tex\": " + NodeJson(1, 1, "RGBA8", "00000000") + "}",
         "psb: undefined object key 'spec' is referenced."},
    };
    for (const Case& c : cases) {
        auto document = DocumentOf(c.json);
        MPSBTexture texture;
        texture.node = document->Root().GetKey("tex");
        texture.storedWidth = texture.height = 1;
        uint8_t out[4] = {};
        EXPECT_EQ(FatalMessageOf([&] { ConvertSpecPixels(texture, out, sizeof out); }), c.message) << c.name;
    }
}

namespace {

// One ETC1 block in individual mode: two base colours (4 bits a channel), table code words,
// flip, and per-pixel (msb, lsb) index bits.
std::vector<uint8_t> EtcBlock(uint32_t high, uint32_t low)
{
    return {static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16), static_cast<uint8_t>(high >> 8),
            static_cast<uint8_t>(high),       static_cast<uint8_t>(low >> 24),  static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 8),   static_cast<uint8_t>(low)};
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& source, int width, int height, bool etc, bool twoBit = false)
{
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xEE);
    if (etc)
        ETC1Decompress({source.data(), source.size()}, width, height, out.data());
    else
        PVRTCDecompress({source.data(), source.size()}, twoBit, width, height, out.data());
    return out;
}

std::string PixelAt(const std::vector<uint8_t>& image, int width, int x, int y)
{
    return HexOf(image.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4, 4);
}

} // namespace

TEST(BlockDecoders, Etc1ModesFlipAndModifiers)
{
    // Individual mode, sub-block colours 0x8 and 0x4 (x 17 = 136 and 68) in every channel, table
    // 0 for both (modifiers 2 and 8), no flip: the left two columns use the first colour.
    const uint32_t individual = 0x84848400u;
    // Pixel index bits: pixel (x, y) is bit x * 4 + y. Pixel (0, 0): +2; (1, 0): msb -> -2;
    // (2, 0): lsb -> +8; (3, 0): both -> -8.
    const uint32_t low = (1u << (16 + 4)) | (1u << 8) | (1u << (16 + 12)) | (1u << 12);
    const std::vector<uint8_t> block = EtcBlock(individual, low);
    const auto image = Decode(block, 4, 4, true);
    EXPECT_EQ(PixelAt(image, 4, 0, 0), "8a8a8aff"); // 136 + 2
    EXPECT_EQ(PixelAt(image, 4, 1, 0), "868686ff"); // 136 - 2
    EXPECT_EQ(PixelAt(image, 4, 2, 0), "4c4c4cff"); // 68 + 8
    EXPECT_EQ(PixelAt(image, 4, 3, 0), "3c3c3cff"); // 68 - 8
    // Flipped: the top two rows use the first colour.
    const auto flipped = Decode(EtcBlock(individual | 1u, 0), 4, 4, true);
    EXPECT_EQ(PixelAt(flipped, 4, 3, 1), "8a8a8aff");
    EXPECT_EQ(PixelAt(flipped, 4, 0, 2), "464646ff");
    // Differential: base red 5 bits 16 (132), delta -1 -> 15 (123); table 7 (47, 183) clamps.
    const uint32_t differential = (16u << 27) | (7u << 24) | (7u << 5) | (7u << 2) | 2u;
    const auto diff = Decode(EtcBlock(differential, 0xFFFF0000u), 4, 4, true);
    EXPECT_EQ(PixelAt(diff, 4, 0, 0), "550000ff"); // 132 - 47, green and blue 0 - 47 clamp to 0
    EXPECT_EQ(PixelAt(diff, 4, 3, 3), "4c0000ff"); // 123 - 47
}

TEST(BlockDecoders, Etc1PartialBlocksAreCropped)
{
    // A 6 x 5 image is 2 x 2 blocks; the decoder writes exactly 6 x 5 pixels.
    std::vector<uint8_t> source;
    for (uint32_t colour : {0x11111100u, 0x22222200u, 0x33333300u, 0x44444400u}) {
        const auto b = EtcBlock(colour, 0);
        source.insert(source.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> out(6 * 5 * 4 + 4, 0xEE);
    ETC1Decompress({source.data(), source.size()}, 6, 5, out.data());
    EXPECT_EQ(HexOf(out.data() + 6 * 5 * 4, 4), "eeeeeeee"); // nothing past the destination
    EXPECT_EQ(PixelAt(out, 6, 5, 0), "242424ff");            // block 1: 0x2 * 17 + 2
    EXPECT_EQ(PixelAt(out, 6, 0, 4), "353535ff");            // block 2
    EXPECT_EQ(PixelAt(out, 6, 5, 4), "464646ff");            // block 3
    // A source with only the first block leaves the others untouched (zero in a new texture).
    std::vector<uint8_t> small(6 * 5 * 4, 0);
    ETC1Decompress({source.data(), 8}, 6, 5, small.data());
    EXPECT_EQ(PixelAt(small, 6, 5, 4), "00000000");
}

namespace {

// A PVRTC block word: modulation bits, then colour A (low half, bit 0 the mode) and colour B.
void PutWord(std::vector<uint8_t>& out, uint32_t modulation, uint32_t colour)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(modulation >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(colour >> (8 * i)));
}

// Opaque black as colour A, opaque white as colour B.
constexpr uint32_t kBlackWhite = 0xFFFF8000u;

} // namespace

TEST(BlockDecoders, PvrtcColoursModulationAndMortonOrder)
{
    // 4-bit mode, 16 x 8 pixels: 4 x 2 blocks, all black/white; block k in Morton order has every
    // modulation value 3 (white) when k is odd, 0 (black) otherwise.
    std::vector<uint8_t> source;
    for (int k = 0; k < 8; ++k)
        PutWord(source, (k & 1) ? 0xFFFFFFFFu : 0u, kBlackWhite);
    const auto image = Decode(source, 16, 8, false);
    // Morton index of block (x, y) in a 4 x 2 grid: y bit 0 at bit 0, x bit 0 at bit 1, x bit 1
    // at bit 2. Block (0, 1) is 1 (white), (1, 0) is 2 (black), (3, 1) is 7 (white).
    const struct {
        int bx, by;
        const char* pixel;
    } expected[] = {{0, 0, "000000ff"}, {0, 1, "ffffffff"}, {1, 0, "000000ff"},
                    {1, 1, "ffffffff"}, {2, 0, "000000ff"}, {3, 1, "ffffffff"}};
    for (const auto& e : expected)
        EXPECT_EQ(PixelAt(image, 16, e.bx * 4 + 1, e.by * 4 + 2), e.pixel) << e.bx << "," << e.by;

    // Mode 1 value 2 is punch-through: half-way colour, alpha 0.
    std::vector<uint8_t> punch;
    for (int k = 0; k < 4; ++k)
        PutWord(punch, 0xAAAAAAAAu, kBlackWhite | 1u);
    const auto punched = Decode(punch, 8, 8, false);
    EXPECT_EQ(PixelAt(punched, 8, 3, 3), "7f7f7f00");

    // Translucent colours: alpha 3 bits (7 -> 14 of 15) with 4-bit channels.
    std::vector<uint8_t> translucent;
    for (int k = 0; k < 4; ++k)
        PutWord(translucent, 0u, 0x7F007000u | (0xF << 8));
    const auto t = Decode(translucent, 8, 8, false);
    EXPECT_EQ(PixelAt(t, 8, 0, 0), "ff0000ee"); // colour A: red 15 -> 255, alpha 14 -> 238
}

TEST(BlockDecoders, PvrtcSmallImagesAreDecodedPaddedAndCropped)
{
    // A 4 x 4 image is decoded at 8 x 8 (four blocks) and its top-left 4 x 4 copied out.
    std::vector<uint8_t> source;
    for (int k = 0; k < 4; ++k)
        PutWord(source, 0xFFFFFFFFu, kBlackWhite);
    std::vector<uint8_t> out(4 * 4 * 4 + 4, 0xEE);
    PVRTCDecompress({source.data(), source.size()}, false, 4, 4, out.data());
    EXPECT_EQ(PixelAt(out, 4, 3, 3), "ffffffff");
    EXPECT_EQ(HexOf(out.data() + 64, 4), "eeeeeeee");
    // 2-bit mode: 16 x 8 at least; one bit a pixel in mode 0.
    std::vector<uint8_t> two;
    for (int k = 0; k < 4; ++k)
        PutWord(two, 0x0000000Fu, kBlackWhite);
    std::vector<uint8_t> small(2 * 2 * 4, 0);
    PVRTCDecompress({two.data(), two.size()}, true, 2, 2, small.data());
    EXPECT_EQ(PixelAt(small, 2, 1, 0), "ffffffff"); // bit 1 set
    EXPECT_EQ(PixelAt(small, 2, 1, 1), "000000ff"); // bit 9 clear
    // A short source decodes the missing blocks as zero words.
    std::vector<uint8_t> empty(8 * 8 * 4, 0xEE);
    PVRTCDecompress({source.data(), 0}, false, 8, 8, empty.data());
    EXPECT_EQ(PixelAt(empty, 8, 5, 5), "00000000");
}

TEST(BlockDecoders, CommonSpecDecodesThroughTheTable)
{
    // "ETC1" under "common": decoded, then in device byte order (blue first).
    const auto block = EtcBlock(0x80400000u, 0); // red 8, green 4, blue 0 in both sub-blocks
    const std::string node = NodeJson(4, 4, "ETC1", HexOf(block));
    const std::string out = Convert("common", node, 4, 4, 64);
    EXPECT_EQ(out.substr(0, 8), "02468aff"); // blue 0 + 2, green 68 + 2, red 136 + 2
}
