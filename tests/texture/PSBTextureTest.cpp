// Textures from document nodes: the direct and converted paths, the cache, binding and the
// writable copy, over the fake device.
#include "src/app/MallocOperatorNew.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/texture/MTextureCache.h"
#include "tests/base/LogTextCapture.h"
#include "tests/texture/TextureTestSupport.h"

#include <algorithm>
#include <new>
#include <thread>

using PSBTexture = TextureFixture;

namespace {

// Builds a root object whose "tex" member is the given node, adding a root "spec" only when one is
// named. Doc("win", N) gives {"spec": "win", "tex": N}, while Doc("", N) gives {"tex": N}, which
// the fatal-error tests use to reach a missing root spec.
std::string Doc(const std::string& spec, const std::string& node)
{
    const std::string specMember = spec.empty() ? std::string() : "\"spec\": \"" + spec + "\", ";
    return "{" + specMember + "\"tex\": " + node + "}";
}

} // namespace

TEST_F(PSBTexture, DirectPathUploadsTheDocumentPixels)
{
    // 2 x 2 "win" RGBA8 (rows 2 pixels apart): uploaded as stored.
    const std::string pixels =
        "01020304"
        "05060708"
        "090a0b0c"
        "0d0e0f10";
    // A node under a "win" root that names no spec of its own takes the direct path. Its stored
    // bytes must reach the device unchanged, in the A8R8G8B8 format.
    auto document = DocumentOf(Doc("win", NodeJson(2, 2, "RGBA8", pixels)));
    auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
    ASSERT_NE(texture->texture, nullptr);
    EXPECT_EQ(texture->texture->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_TRUE(texture->cached);
    const auto uploads = device->UploadsOf(texture->texture);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(HexOf(uploads[0]->bytes), pixels);
    // The cache holds a single reference, the one this texture took when it was created.
    EXPECT_EQ(CachedTextureReferences(texture->texture), 1u);
}

TEST_F(PSBTexture, ConvertedPathsAndFormats)
{
    struct Case {
        const char* name;
        std::string json;
        uint32_t format;
        std::string uploaded;
    };
    // `uploaded` is the full upload expected in hex. In the foreign-spec case, bytes 0 and 2 trade
    // places (0a141e28 becomes 1e140a28). In the 16-bit case, the two stored bytes come out as
    // 2341 while keeping the A4R4G4B4 format.
    const Case cases[] = {
        {"a node without spec is the running spec", Doc("common", NodeJson(1, 1, "RGBA8", "0a141e28")), D3DFMT_A8R8G8B8,
         "0a141e28"},
        {"a foreign spec converts", Doc("common", NodeJson(1, 1, "RGBA8", "0a141e28", ", \"spec\": \"common\"")),
         D3DFMT_A8R8G8B8, "1e140a28"},
        {"ETC1 converts even under the running spec", Doc("common", NodeJson(4, 4, "ETC1", "8040000000000000")),
         D3DFMT_A8R8G8B8, ""},
        {"16-bit formats keep their format", Doc("common", NodeJson(1, 1, "RGBA4444", "3412", ", \"spec\": \"and\"")),
         D3DFMT_A4R4G4B4, "2341"},
        {"an unknown type gives a zeroed 32-bit texture", Doc("win", NodeJson(1, 1, "BC7", "ffffffff")),
         D3DFMT_A8R8G8B8, "00000000"},
    };
    for (const Case& c : cases) {
        auto document = DocumentOf(c.json);
        auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
        ASSERT_NE(texture->texture, nullptr) << c.name;
        EXPECT_EQ(texture->texture->format, c.format) << c.name;
        const auto uploads = device->UploadsOf(texture->texture);
        ASSERT_EQ(uploads.size(), 1u) << c.name;
        // An empty `uploaded` marks the ETC1 case, whose decoded output is checked only in its
        // first pixel.
        if (!c.uploaded.empty())
            EXPECT_EQ(HexOf(uploads[0]->bytes), c.uploaded) << c.name;
        else
            EXPECT_EQ(HexOf(uploads[0]->bytes.data(), 4), "02468aff") << c.name; // decoded, blue first
    }
}

TEST_F(PSBTexture, TruncatedSizesFollowThePowerOfTwoRule)
{
    // The stored size is 512x4 with its full pixel data (512 * 4 * 4 bytes), and the truncated
    // size the node states is 300x3.
    const std::string node =
        NodeJson(512, 4, "RGBA8", RepeatHex("00", 512 * 4 * 4), ", \"truncated_width\": 300, \"truncated_height\": 3");
    auto document = DocumentOf(Doc("win", node));
    for (bool powerOfTwo : {false, true}) {
        // With the device asking for powers of two, the texture reports the stored 512x4. Without
        // it, the texture reports the truncated 300x3. The stored width stays 512 either way.
        device->powerOfTwo = powerOfTwo;
        // Two documents so that the second texture is not a cache hit.
        auto copy = DocumentOf(Doc("win", node));
        auto texture = CreateTextureFromPSB(copy->Root().GetKey("tex"));
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->width, powerOfTwo ? 512u : 300u);
        EXPECT_EQ(texture->height, powerOfTwo ? 4u : 3u);
        EXPECT_EQ(texture->texture->width, powerOfTwo ? 512 : 300);
        EXPECT_EQ(texture->storedWidth, 512u);
    }
}

TEST_F(PSBTexture, MipLevelsAreReadAndHeldToTheListsLength)
{
    // Two further levels follow the 4x4 base: a 2x2 item and a 1x1 item. With the base, the list
    // can hold three levels at most.
    const std::string items = ", \"mipMap\": [" + NodeJson(2, 2, "RGBA8", RepeatHex("11", 16)) + ", " +
                              NodeJson(1, 1, "RGBA8", "22222222") + "]";
    struct Case {
        const char* name;
        int asked;
        uint32_t levels;
    };
    // Asking for 7 levels clamps to the 3 the list can supply, and asking for 0 still makes the
    // base level.
    const Case cases[] = {{"three levels", 3, 3}, {"more than the list holds", 7, 3}, {"zero", 0, 1}};
    for (const Case& c : cases) {
        auto document = DocumentOf(Doc("win", NodeJson(4, 4, "RGBA8", RepeatHex("00", 64),
                                                       ", \"mipMapLevel\": " + std::to_string(c.asked) + items)));
        auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
        ASSERT_NE(texture->texture, nullptr) << c.name;
        EXPECT_EQ(texture->levels, c.levels) << c.name;
        EXPECT_EQ(texture->texture->levels, static_cast<int>(c.levels)) << c.name;
        EXPECT_EQ(device->UploadsOf(texture->texture).size(), c.levels) << c.name;
        if (c.levels == 3) {
            // Upload level 2 is the 1x1 item, and its bytes must arrive as stored.
            EXPECT_EQ(HexOf(device->UploadsOf(texture->texture, 2)[0]->bytes), "22222222") << c.name;
        }
    }
    // Without "mipMap" a level count above 1 makes one level.
    auto bare = DocumentOf(Doc("win", NodeJson(1, 1, "RGBA8", "00000000", ", \"mipMapLevel\": 3")));
    EXPECT_EQ(CreateTextureFromPSB(bare->Root().GetKey("tex"))->levels, 1u);
}

// Sizes that do not agree with each other or with the pixel data refuse the node with one line
// naming the document: no texture and no writable copy, so no picture operation walks rows
// wider than the copy or an upload reads rows the data does not hold.
TEST_F(PSBTexture, InconsistentSizesRefuseTheNode)
{
    // A case holds one node checked under the root spec `spec`. The check either refuses the node
    // with a line containing `logged` or accepts it when `logged` is empty.
    struct Case {
        const char* name;
        std::string node;
        const char* logged; // "" for a node that holds
        const char* spec = "win";
    };
    // A node that names its own spec goes the converted path, which these cases pair with various
    // root specs.
    const std::string common = ", \"spec\": \"common\"";
    const std::string palette = ", \"pal\": {\"$resource\": \"" + RepeatHex("00", 64) + "\"}";
    const std::string convertedMip =
        common + ", \"mipMapLevel\": 2, \"mipMap\": [" + NodeJson(2, 2, "RGBA8", RepeatHex("11", 12)) + "]";
    const std::string mip = ", \"mipMapLevel\": 2, \"mipMap\": [" + NodeJson(2, 2, "RGBA8", RepeatHex("11", 12)) + "]";
    // Worked sizes for these cases. Rows 4 pixels apart at 3x2 RGBA8 need 16 bytes for the first
    // row plus 12 for the last, 28 in all. ETC1 6404x6404 is 1601 x 1601 blocks of 8 bytes,
    // 20505608 in all. The blank budget is 1024 * 1024 = 1048576 pixels, so 1024x1025 (1049600)
    // goes over it. The extra 1x1 mip level brings 1048576 to 1048577. Blank stored columns: 16383
    // * 64 = 1048512 holds, while 16383 * 65 = 1064895 does not.
    const Case cases[] = {
        // (pixel data for the truncated size, so that only the size check refuses them)
        {"truncated width above the width", NodeJson(4, 2, "RGBA8", RepeatHex("00", 512), ", \"truncated_width\": 64"),
         "truncated size 64x2 is larger than the stored size 4x2"},
        {"truncated height above the height", NodeJson(4, 2, "RGBA8", RepeatHex("00", 48), ", \"truncated_height\": 3"),
         "truncated size 4x3 is larger than the stored size 4x2"},
        {"pixel data shorter than its rows", NodeJson(3, 2, "RGBA8", RepeatHex("00", 24)),
         "level 0 pixel data of 24 bytes is shorter than the 28 bytes of 3x2 pixels of 32 bits in rows 4 pixels apart"},
        {"block rows cut short", NodeJson(8, 8, "DXT1", RepeatHex("00", 31)),
         "level 0 pixel data of 31 bytes is shorter than the 32 bytes of 8x8 pixels of 4 bits"},
        {"short mipmap level", NodeJson(4, 4, "RGBA8", RepeatHex("00", 64), mip),
         "level 1 pixel data of 12 bytes is shorter than the 16 bytes of 2x2 pixels"},
        {"the last row may end at the truncated width",
         NodeJson(4, 2, "RGBA8", RepeatHex("00", 16 + 12), ", \"truncated_width\": 3"), ""},
        // Converted nodes: the data holds what the conversion reads, before any level is made.
        {"converted blocks far beyond the data", NodeJson(6404, 6404, "ETC1", RepeatHex("00", 8)),
         "level 0 pixel data of 8 bytes is shorter than the 20505608 bytes of 6404x6404 pixels of type ETC1 for spec "
         "common",
         "common"},
        {"converted blocks one byte short", NodeJson(16, 8, "PVRTC_2BPP", RepeatHex("00", 31)),
         "level 0 pixel data of 31 bytes is shorter than the 32 bytes of 16x8 pixels of type PVRTC_2BPP", "ios"},
        {"converted rows of 4-bit indices cut short", NodeJson(4, 2, "CI4", RepeatHex("00", 3), palette),
         "level 0 pixel data of 3 bytes is shorter than the 4 bytes of 4x2 pixels of type CI4 for spec win"},
        {"converted tiles cut short", NodeJson(8, 4, "RGB5A3", RepeatHex("00", 63)),
         "level 0 pixel data of 63 bytes is shorter than the 64 bytes", "revo"},
        {"converted big-endian pixels cut short", NodeJson(2, 2, "RGBA8", RepeatHex("00", 15), common),
         "level 0 pixel data of 15 bytes is shorter than the 16 bytes of 2x2 pixels of type RGBA8 for spec x360",
         "x360"},
        {"short converted mipmap level", NodeJson(4, 4, "RGBA8", RepeatHex("00", 64), convertedMip),
         "level 1 pixel data of 12 bytes is shorter than the 16 bytes of 2x2 pixels", "common"},
        {"converted blocks may cover a partial edge", NodeJson(5, 5, "ETC1", RepeatHex("00", 32)), "", "common"},
        {"an unlisted converted type reads nothing", NodeJson(64, 64, "BC7", ""), "", "common"},
        // Pixels no data fills cost their memory and every picture operation's walk all the same:
        // a small document may leave 1024 x 1024 of them blank, not one row more.
        {"blank pixels at their budget", NodeJson(1024, 1024, "BC7", "00"), "", "common"},
        {"blank pixels one row past their budget", NodeJson(1024, 1025, "BC7", "00"),
         "1049600 pixels of type BC7 for spec common that no pixel data fills (1024x1025 stored), more than the "
         "1048576 a document may leave blank",
         "common"},
        {"a small document stating a 6404 x 6404 texture", NodeJson(6404, 6404, "BC7", RepeatHex("00", 64)),
         "41011216 pixels of type BC7 for spec common that no pixel data fills (6404x6404 stored)", "common"},
        {"a spec the converter does not read", NodeJson(6404, 6404, "RGBA8", RepeatHex("00", 64), common),
         "41011216 pixels of type RGBA8 for spec dreamcast that no pixel data fills", "dreamcast"},
        {"blank mipmap levels count with the first",
         NodeJson(1024, 1024, "BC7", "00", ", \"mipMapLevel\": 2, \"mipMap\": [" + NodeJson(1, 1, "BC7", "00") + "]"),
         "1048577 pixels of type BC7", "common"},
        // Direct: the writable copy is as wide as the stored width, the data's rows end at the power
        // of two above the texture width (1 here): 16383 blank columns of 64 rows hold, of 65 not.
        {"stored columns past the data's rows within the budget",
         NodeJson(16384, 64, "L8", RepeatHex("00", 64), ", \"truncated_width\": 1"), ""},
        {"stored columns past the data's rows past the budget",
         NodeJson(16384, 65, "L8", RepeatHex("00", 65), ", \"truncated_width\": 1"),
         "1064895 pixels in stored columns past the rows of the pixel data that no pixel data fills (16384x65 "
         "stored), more than the 1048576"},
    };
    for (const Case& c : cases) {
        auto document = DocumentOf(Doc(c.spec, c.node));
        // The name is set before creation so that the refusal line can name the document.
        document->SetName("pictures/broken.pimg");
        // Capture starts after the document is made, so only lines from creating the texture are
        // collected.
        LogTextCapture log;
        auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
        // The writable copy and the operators are run on every node. A refused node must offer no
        // pixel operator, which leaves nothing for these calls to walk.
        texture->MakeWritable();
        if (texture->pixelOperator) {
            texture->pixelOperator->Negate();
            texture->pixelOperator->Grayscale(0);
        }
        // An accepted node gets both a texture and a writable copy, and logs nothing.
        if (*c.logged == 0) {
            EXPECT_NE(texture->texture, nullptr) << c.name;
            EXPECT_NE(texture->pixelOperator, nullptr) << c.name;
            EXPECT_EQ(log.Text(), "") << c.name;
            continue;
        }
        EXPECT_EQ(texture->texture, nullptr) << c.name;
        EXPECT_EQ(texture->pixelOperator, nullptr) << c.name;
        EXPECT_TRUE(texture->cpuPixels.empty()) << c.name;
        const std::string text = log.Text();
        // A refusal is exactly one line, ending in a single newline.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name << ": " << text;
        EXPECT_NE(text.find("picture document pictures/broken.pimg: texture node refused: "), std::string::npos)
            << c.name << ": " << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << ": " << text;
        // A refused node leaves no texture behind on the device.
        EXPECT_TRUE(device->textures.empty()) << c.name;
    }
    // The document's name stays on its line.
    auto document = DocumentOf(Doc(cases[0].spec, cases[0].node));
    // A newline and a terminal escape in the name must not break the refusal line apart.
    document->SetName("pictures/a\nb\x1b[2J.pimg");
    LogTextCapture log;
    const auto refused = CreateTextureFromPSB(document->Root().GetKey("tex"));
    EXPECT_EQ(refused->texture, nullptr);
    const std::string text = log.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // The line starts with the name written in escaped form, and the single-newline count above
    // shows that nothing split it.
    EXPECT_EQ(text.find("picture document pictures/a\\nb\\x1b[2J.pimg: texture node refused: "), 0u) << text;
}

TEST_F(PSBTexture, BrokenNodesAreFatal)
{
    struct Case {
        const char* name;
        std::string json;
        const char* key;
    };
    const Case cases[] = {
        {"no width", "{\"spec\": \"win\", \"tex\": {\"height\": 1, \"type\": \"RGBA8\"}}", "width"},
        {"no type", "{\"spec\": \"win\", \"tex\": {\"width\": 1, \"height\": 1, \"pixel\": 0}}", "type"},
        {"palette type without pal", Doc("win", NodeJson(1, 1, "CI8", "00")), "pal"},
        {"converted node without root spec", Doc("", NodeJson(1, 1, "RGBA8", "00", ", \"spec\": \"common\"")), "spec"},
        {"mipmap item without pixel",
         Doc("win", NodeJson(2, 2, "RGBA8", RepeatHex("00", 16),
                             ", \"mipMapLevel\": 2, \"mipMap\": [{\"width\": 1, \"height\": 1}]")),
         "pixel"},
    };
    // Each case leaves out one key the reader needs: "width", "type", "pal" for a palette type,
    // the root "spec" for a converted node, or "pixel" in a mipmap item. FatalMessageOf returns
    // the fatal message that results.
    for (const Case& c : cases) {
        auto document = DocumentOf(c.json);
        EXPECT_EQ(FatalMessageOf([&] { CreateTextureFromPSB(document->Root().GetKey("tex")); }),
                  std::string("psb: undefined object key '") + c.key + "' is referenced.")
            << c.name;
    }
}

TEST_F(PSBTexture, TheCacheSharesOneRecordPerNodeAndDocument)
{
    const std::string json = Doc("win", NodeJson(1, 1, "RGBA8", "01020304"));
    auto document = DocumentOf(json);
    // Counts are taken relative to the cache's size before the test, not as absolute values.
    const size_t entriesBefore = CachedTextureCount();
    auto first = CreateTextureFromPSB(document->Root().GetKey("tex"));
    auto second = CreateTextureFromPSB(document->Root().GetKey("tex"));
    EXPECT_EQ(first->texture, second->texture);
    EXPECT_EQ(CachedTextureReferences(first->texture), 2u);
    // The second creation is a hit and shares the first's record, which now has two references.
    EXPECT_EQ(device->UploadsOf(first->texture).size(), 1u); // a hit reads and uploads nothing
    // Another copy of the document has textures of its own.
    auto other = DocumentOf(json);
    auto third = CreateTextureFromPSB(other->Root().GetKey("tex"));
    EXPECT_NE(third->texture, first->texture);
    // Each document copy gets its own entry even for an identical node, because entries are keyed
    // by node and document together.
    EXPECT_EQ(CachedTextureCount(), entriesBefore + 2);
    const int releasedBefore = device->texturesReleased;
    // The device texture stays alive until the last of the shared record's two references is
    // released.
    first.reset();
    EXPECT_EQ(device->texturesReleased, releasedBefore);
    second.reset();
    EXPECT_EQ(device->texturesReleased, releasedBefore + 1);
    third.reset();
    // Releasing the other document's texture removes its entry too, which brings the cache back to
    // its starting count.
    EXPECT_EQ(CachedTextureCount(), entriesBefore);
}

TEST_F(PSBTexture, AHitNeedsNoPixelData)
{
    // A purged document whose resource data is gone still yields its cached texture.
    const std::vector<uint8_t> bytes = EncodeJson(Doc("win", NodeJson(1, 1, "RGBA8", "01020304")));
    PSBObject document(AdoptableCopy(bytes), bytes.size(), kPSBAdopted);
    // The document is purged, the first creation fills the cache, and then the resources are
    // released, so the second creation can only succeed as a hit.
    document.Purge();
    auto first = CreateTextureFromPSB(document.Root().GetKey("tex"));
    document.ReleaseResources();
    ASSERT_EQ(document.Root().GetKey("tex").GetKey("pixel").ResourceData(), nullptr);
    auto second = CreateTextureFromPSB(document.Root().GetKey("tex"));
    EXPECT_EQ(second->texture, first->texture);
    // The level count on a hit comes from the cached record, because there is no node data left to
    // read it from.
    EXPECT_EQ(second->levels, 1u);
}

TEST_F(PSBTexture, DuplicateEntriesAfterAConcurrentMissAreLookedUpFirstFirst)
{
    auto document = DocumentOf(Doc("win", NodeJson(1, 1, "RGBA8", "01020304")));
    // Two records are added for the same node and document, the way two creations that both missed
    // would add them.
    MTextureRecord a, b;
    const uint32_t node = document->Root().GetKey("tex").Position();
    AddCachedTexture(&a, document.get(), node);
    AddCachedTexture(&b, document.get(), node);
    // The look-up returns the entry added first and takes a further reference on it, which is why
    // `a` holds 2 and `b` holds 1.
    EXPECT_EQ(FindCachedTexture(document.get(), node), &a);
    EXPECT_EQ(CachedTextureReferences(&a), 2u);
    EXPECT_EQ(CachedTextureReferences(&b), 1u);
    // Each entry is released on its own; the records are not the device's, so it refuses them.
    ReleaseCachedTexture(&a);
    ReleaseCachedTexture(&a);
    EXPECT_EQ(FindCachedTexture(document.get(), node), &b);
    ReleaseCachedTexture(&b);
    ReleaseCachedTexture(&b);
    EXPECT_EQ(FindCachedTexture(document.get(), node), nullptr);
    ReleaseCachedTexture(&b); // no entry: ignored
}

// Each allocation of an entry's addition failing in turn, for a node's first entry and for its
// second (a concurrent miss): the cache is left as it was, and the node's look-up finds what it
// found before.
TEST_F(PSBTexture, AnEntryWhoseAllocationFailsLeavesTheCacheAsItWas)
{
    auto document = DocumentOf(Doc("win", NodeJson(1, 1, "RGBA8", "01020304")));
    const uint32_t node = document->Root().GetKey("tex").Position();
    MTextureRecord first, added;
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "the node's second entry" : "the node's first entry");
        if (second)
            AddCachedTexture(&first, document.get(), node);
        const size_t before = CachedTextureCount();
        long long failed = 0;
        // On attempt n, the first n - 1 allocations succeed and the next one fails. The loop
        // continues until an attempt completes with no failure, so each allocation of the addition
        // gets its turn to fail.
        for (long long n = 1;; ++n) {
            orvek::AllocationWatch watch;
            watch.untilFailure = n - 1;
            orvek::WatchAllocations(&watch);
            bool threw = false;
            try {
                AddCachedTexture(&added, document.get(), node);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            orvek::WatchAllocations(nullptr);
            // A bad_alloc must be thrown exactly when the watch recorded a failure, and the
            // allocations must not absorb failures silently.
            ASSERT_EQ(threw, watch.failures > 0) << n;
            if (!threw)
                break;
            ++failed;
            EXPECT_EQ(CachedTextureCount(), before) << n;
            EXPECT_EQ(CachedTextureReferences(&added), 0u) << n;
            // In the second pass, the look-up finds `first` and takes a reference on it, and the
            // next line gives that reference back.
            EXPECT_EQ(FindCachedTexture(document.get(), node), second ? &first : nullptr) << n;
            if (second)
                ReleaseCachedTexture(&first); // the look-up's reference
        }
        // The entry itself and its place in each index.
        EXPECT_GE(failed, 2);
        // The attempt that finally succeeded added one entry holding one reference, and releasing
        // it restores the count.
        EXPECT_EQ(CachedTextureCount(), before + 1);
        EXPECT_EQ(CachedTextureReferences(&added), 1u);
        ReleaseCachedTexture(&added);
        EXPECT_EQ(CachedTextureCount(), before);
    }
    // This gives back `first`'s own reference from the second pass, which empties the cache.
    ReleaseCachedTexture(&first);
    EXPECT_EQ(CachedTextureCount(), 0u);
}

TEST_F(PSBTexture, ConcurrentCreationsEachAddAnEntry)
{
    // Four threads create the same node at once. Any that miss together can each add an entry, so
    // only a lower bound on the entry count is checked.
    auto document = DocumentOf(Doc("win", NodeJson(1, 1, "RGBA8", "01020304")));
    const size_t before = CachedTextureCount();
    std::vector<std::unique_ptr<MPSBTexture>> made(4);
    std::vector<std::thread> threads;
    for (auto& slot : made)
        threads.emplace_back([&] { slot = CreateTextureFromPSB(document->Root().GetKey("tex")); });
    for (auto& t : threads)
        t.join();
    for (const auto& t : made)
        ASSERT_NE(t->texture, nullptr);
    EXPECT_GE(CachedTextureCount(), before + 1);
    // Destroying all four textures releases every entry and every device texture.
    made.clear();
    EXPECT_EQ(CachedTextureCount(), before);
    EXPECT_TRUE(device->textures.empty());
}

TEST_F(PSBTexture, FailedCreationIsNeitherUploadedCachedNorBound)
{
    // Making the device fail every creation leaves the node's texture without a record.
    device->createTargetsSucceed = false;
    auto document = DocumentOf(Doc("win", NodeJson(1, 1, "RGBA8", "01020304")));
    const size_t before = CachedTextureCount();
    auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
    EXPECT_EQ(texture->texture, nullptr);
    EXPECT_EQ(CachedTextureCount(), before);
    // Binding a texture that has no record sends nothing to the device.
    texture->Bind();
    EXPECT_TRUE(device->binds.empty());
    EXPECT_TRUE(device->uploads.empty());
    // Sizes a device cannot hold make no texture either, without allocating them.
    device->createTargetsSucceed = true;
    // The node is 2^20 by 2^20 pixels, far more than any device texture can hold.
    auto huge = DocumentOf(Doc("common", NodeJson(1 << 20, 1 << 20, "RGBA8", "00", ", \"spec\": \"common\"")));
    EXPECT_EQ(CreateTextureFromPSB(huge->Root().GetKey("tex"))->texture, nullptr);
    // Zero sizes clamp to 1.
    auto zero = DocumentOf(Doc("win", NodeJson(0, -3, "RGBA8", "01020304")));
    auto one = CreateTextureFromPSB(zero->Root().GetKey("tex"));
    ASSERT_NE(one->texture, nullptr);
    EXPECT_EQ(one->texture->width, 1);
    EXPECT_EQ(one->texture->height, 1);
}

TEST_F(PSBTexture, PixelsTexturesAndBinding)
{
    // 3 x 1 pixels: rows 3 pixels apart, not the next power of two.
    const uint32_t pixels[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    // Textures made from raw pixels bypass the cache and own their device texture outright.
    auto texture = CreateTextureFromPixels(pixels, 3, 1);
    ASSERT_NE(texture->texture, nullptr);
    EXPECT_FALSE(texture->cached);
    ASSERT_EQ(device->UploadsOf(texture->texture).size(), 1u);
    // The upload keeps the caller's 3-pixel rows, with no padding out to 4.
    EXPECT_EQ(HexOf(device->uploads[0].bytes), "111111112222222233333333");
    texture->minFilter = 1;
    texture->magFilter = 2;
    texture->addressU = 1;
    texture->addressV = 2;
    // Changing a pixel and marking the texture dirty makes the next Bind upload the pixels again
    // before binding, and then clear the flag.
    texture->cpuPixels[1] = 0x44444444u;
    texture->dirty = true;
    texture->Bind();
    EXPECT_FALSE(texture->dirty);
    ASSERT_EQ(device->UploadsOf(texture->texture).size(), 2u);
    EXPECT_EQ(HexOf(device->uploads[1].bytes), "111111114444444433333333");
    // A bind carries the texture's record together with its filter and address settings.
    ASSERT_EQ(device->binds.size(), 1u);
    EXPECT_EQ(device->binds[0].record, texture->texture);
    EXPECT_EQ(device->binds[0].minFilter, 1);
    EXPECT_EQ(device->binds[0].magFilter, 2);
    EXPECT_EQ(device->binds[0].addressU, 1);
    EXPECT_EQ(device->binds[0].addressV, 2);
    texture->Bind(); // clean: no upload
    EXPECT_EQ(device->UploadsOf(texture->texture).size(), 2u);
    const int released = device->texturesReleased;
    // An uncached texture releases its device texture when it is destroyed.
    texture.reset();
    EXPECT_EQ(device->texturesReleased, released + 1);
}

TEST_F(PSBTexture, MakeWritableOnceAndTheOperators)
{
    auto document = DocumentOf(Doc("win", NodeJson(2, 1, "RGBA8",
                                                   "10203040"
                                                   "f0e0d0c0")));
    // The first texture keeps the cache entry alive, so the second starts out sharing the same
    // cached record.
    auto shared = CreateTextureFromPSB(document->Root().GetKey("tex"));
    auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
    MTextureRecord* sharedRecord = texture->texture;
    // MakeWritable moves the texture onto a record of its own and fills `cpuPixels` from the node.
    texture->MakeWritable();
    ASSERT_NE(texture->pixelOperator, nullptr);
    EXPECT_NE(texture->texture, sharedRecord);
    EXPECT_EQ(CachedTextureReferences(sharedRecord), 1u); // gave its reference back
    EXPECT_EQ(HexOf(reinterpret_cast<uint8_t*>(texture->cpuPixels.data()), 8), "10203040f0e0d0c0");
    MTextureRecord* privateRecord = texture->texture;
    MColorPixelOperator* op = texture->pixelOperator.get();
    texture->MakeWritable(); // the second call finds the copy
    EXPECT_EQ(texture->texture, privateRecord);
    EXPECT_EQ(texture->pixelOperator.get(), op);

    // `bytes` is the copy's two pixels, stored in this byte order: 10 20 30 40 and f0 e0 d0 c0.
    auto bytes = [&] { return HexOf(reinterpret_cast<uint8_t*>(texture->cpuPixels.data()), 8); };
    op->Grayscale(3);
    EXPECT_EQ(bytes(), "10203040f0e0d0c0");
    op->Negate();
    // Negate subtracts each colour byte from 0xff (0x10 becomes 0xef) and leaves alpha (0x40,
    // 0xc0) untouched.
    EXPECT_EQ(bytes(), "efdfcf400f1f2fc0");
    op->Negate();
    EXPECT_EQ(bytes(), "10203040f0e0d0c0");
    op->Grayscale(0); // (3 * 48 + 6 * 32 + 16) / 10 = 35
    EXPECT_EQ(bytes().substr(0, 8), "23232340");
    // Levels of all zeros drive every colour byte to 0 while alpha is kept.
    op->AdjustLevel(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(bytes(), "00000040000000c0");
    op->AdjustGamma(1, 1, 1);
    EXPECT_EQ(bytes(), "00000040000000c0");
    // ResetPixels restores the pixels read when the copy was made and marks the texture dirty. The
    // next Bind then uploads those pixels to the private record.
    texture->ResetPixels();
    EXPECT_EQ(bytes(), "10203040f0e0d0c0");
    EXPECT_TRUE(texture->dirty);
    texture->Bind();
    EXPECT_EQ(HexOf(device->UploadsOf(privateRecord).back()->bytes), "10203040f0e0d0c0");
}

// A document error while the copy is read (here a root without "spec") leaves the texture
// shared: its cache reference goes back when it is destroyed, so no entry outlives it with a
// record the device has released.
TEST_F(PSBTexture, AFatalDocumentErrorInMakeWritableLeavesTheTextureShared)
{
    // Without a root spec, a node with no spec of its own still creates a texture. The spec is
    // read first when the writable copy is made.
    auto document = DocumentOf(Doc("", NodeJson(2, 1, "RGBA8", RepeatHex("10", 8))));
    auto texture = CreateTextureFromPSB(document->Root().GetKey("tex"));
    MTextureRecord* record = texture->texture;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FatalMessageOf([&] { texture->MakeWritable(); }), "psb: undefined object key 'spec' is referenced.");
    EXPECT_TRUE(texture->cpuPixels.empty());
    EXPECT_EQ(texture->pixelOperator, nullptr);
    // After the failure, the one remaining reference is the texture's own. Destroying the texture
    // must return it and release the device texture.
    EXPECT_EQ(CachedTextureReferences(record), 1u);
    texture.reset();
    EXPECT_EQ(CachedTextureCount(), 0u);
    EXPECT_TRUE(device->textures.empty());
}

TEST_F(PSBTexture, WritableAfterThePixelDataWasReleasedReadsTheTextureBack)
{
    const std::vector<uint8_t> bytes = EncodeJson(Doc("win", NodeJson(2, 1, "RGBA8",
                                                                      "10203040"
                                                                      "f0e0d0c0")));
    PSBObject document(AdoptableCopy(bytes), bytes.size(), kPSBAdopted);
    document.Purge();
    // `keeper` keeps the cache entry alive through ReleaseResources, so the next creation is a hit
    // on a document that no longer holds pixel data.
    auto keeper = CreateTextureFromPSB(document.Root().GetKey("tex"));
    document.ReleaseResources();
    auto texture = CreateTextureFromPSB(document.Root().GetKey("tex"));
    // With no node data to read, the copy's pixels must come from the device texture. They are
    // expected to equal the original node bytes.
    texture->MakeWritable();
    EXPECT_EQ(HexOf(reinterpret_cast<uint8_t*>(texture->cpuPixels.data()), 8), "10203040f0e0d0c0");
    texture->pixelOperator->Negate();
    // The reset returns to the pixels that were read back, undoing the negation.
    texture->ResetPixels();
    EXPECT_EQ(HexOf(reinterpret_cast<uint8_t*>(texture->cpuPixels.data()), 8), "10203040f0e0d0c0");
}
