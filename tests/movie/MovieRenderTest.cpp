// A generated movie drawn on the real device off-screen and read back: upright and exact.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/render/RenderFixture.h"

namespace {

class MovieRender : public RenderFixture {};

TEST_F(MovieRender, TheMovieIsDrawnUprightAndExact)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvek-movie-render-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteMovieFixture((folder / "m.mpg").string(), MovieFixtureKind::Mpeg1, 100));
    // Play below gets only the bare name "m.mpg", so the player finds the file through this
    // folder.
    SetFirstSearchDirectory(folder.string() + "/");
    InstallFFmpegMovieSource();
    // The decoded picture the screen must match (the codec's own rounding aside from ours).
    MMoviePicture decoded;
    {
        auto source = CreateFFmpegMovieSource();
        ASSERT_TRUE(OpenMovie(*source, (folder / "m.mpg").string(), {0}));
        // Only the first picture is kept; any sound items before it are passed over.
        for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next())
            if (item.kind == MMovieItem::Kind::Picture) {
                decoded = std::move(item.picture);
                break;
            }
        ASSERT_EQ(decoded.width, 16);
    }
    const auto want = [&](int x, int y) {
        // Maps screen pixel (x, y) in the square 8 to 23 onto the 16 x 16 decoded picture and
        // packs its B, G, R bytes as opaque 0xAARRGGBB; for (12, 9) that is row 1, column 4, byte
        // offset (1 * 16 + 4) * 4 = 80.
        const uint8_t* p = decoded.bgra.data() + (static_cast<size_t>(y - 8) * 16 + (x - 8)) * 4;
        return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    };
    Make(64, 64);
    {
        MMoviePlayer player(device, nullptr);
        // With the origin at the 64 x 64 screen's centre, 32, an offset of -24 puts the quad's
        // corner on pixel 8, where the checks below and want start.
        player.SetPosition(8.0f - 32.0f, 8.0f - 32.0f); // the neutral camera centres the origin
        player.Play("m.mpg");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The first texture comes from decoding that runs apart from this loop; the 5-s bound ends
        // the wait if it never comes, instead of hanging.
        while (!player.GetPlayback().GetTexture() && std::chrono::steady_clock::now() < until) {
            player.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(player.IsPlaying());
        Frame([&] { player.Draw(0); });
        for (int x = 8; x < 24; ++x)
            for (int y = 8; y < 24; ++y)
                EXPECT_TRUE(PixelNear(ScreenPixel(x, y), want(x, y))) << x << "," << y;
        // Upright: red on top, blue below (within the codec's loss).
        EXPECT_GT(ScreenPixel(12, 9) >> 16 & 0xFF, 0xF0u);
        EXPECT_GT(ScreenPixel(12, 22) & 0xFF, 0xF0u);
        EXPECT_LT(ScreenPixel(12, 22) >> 16 & 0xFF, 0x10u);
        EXPECT_TRUE(PixelNear(ScreenPixel(30, 30), ScreenPixel(40, 40))); // nothing outside the quad
    }
    // Undoes the process-wide factory and search directory set above, so later tests see neither
    // this source nor the deleted folder.
    SetMovieSourceFactory(nullptr);
    ResetSearchDirectories();
    std::filesystem::remove_all(folder);
}

} // namespace
