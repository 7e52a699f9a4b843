// "Movie" through scripts over the fake display: playing a generated movie from the first
// search directory, the quad it draws, volume, opacity and its animation, the constructor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "bind/core/movie/SQMovie.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

class MovieScript : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        SQMovie::Register(sqobject::GetVM());
        m_folder = std::filesystem::temp_directory_path() / ("orvek-movie-script-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        SetFirstSearchDirectory(m_folder.string() + "/");
        InstallFFmpegMovieSource();
    }
    void TearDown() override
    {
        LayerScriptTest::TearDown();
        SetMovieSourceFactory(nullptr);
        ResetSearchDirectories();
        std::filesystem::remove_all(m_folder);
    }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
};

TEST_F(MovieScript, PlaysAndDrawsWithTheOpacity)
{
    ASSERT_TRUE(WriteMovieFixture(File("m.mpg"), MovieFixtureKind::Mpeg1, 100));
    ASSERT_EQ(Run("::m <- Movie(); m.setOpacity(300);"), "");
    EXPECT_EQ(Eval("m.getPlaying()"), "false");
    EXPECT_EQ(Eval("m.getOpacity()"), "300");
    ASSERT_EQ(Run("m.play(\"m.mpg\");"), "");
    EXPECT_EQ(Eval("m.getPlaying()"), "true");
    SQMovie* movie = Native<SQMovie>("m");
    ASSERT_NE(movie, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!movie->GetPlayer()->GetPlayback().GetTexture() && std::chrono::steady_clock::now() < until) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host->Device()->texturedQuads.clear();
    Frame();
    ASSERT_EQ(host->Device()->texturedQuads.size(), 1u);
    EXPECT_EQ(host->Device()->texturedQuads[0].vertices[0].color, 0x2CFFFFFFu);
    // The layer's smoothing is stored but the quad and its sampling stay as they were.
    const auto before = host->Device()->texturedQuads[0];
    const int minFilter = before.texture->minFilter, magFilter = before.texture->magFilter;
    for (const char* smoothing : {"true", "false"}) {
        SCOPED_TRACE(smoothing);
        ASSERT_EQ(Run(std::string("m.setSmoothing(") + smoothing + ");"), "");
        host->Device()->texturedQuads.clear();
        Frame();
        ASSERT_EQ(host->Device()->texturedQuads.size(), 1u);
        const auto& after = host->Device()->texturedQuads[0];
        EXPECT_EQ(after.texture, before.texture);
        EXPECT_EQ(after.word, before.word);
        EXPECT_EQ(after.texture->minFilter, minFilter);
        EXPECT_EQ(after.texture->magFilter, magFilter);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(after.vertices[i].x, before.vertices[i].x);
            EXPECT_EQ(after.vertices[i].y, before.vertices[i].y);
            EXPECT_EQ(after.vertices[i].u, before.vertices[i].u);
            EXPECT_EQ(after.vertices[i].v, before.vertices[i].v);
            EXPECT_EQ(after.vertices[i].color, before.vertices[i].color);
        }
    }
    ASSERT_EQ(Run("m.stop();"), "");
    EXPECT_EQ(Eval("m.getPlaying()"), "false");
    host->Device()->texturedQuads.clear();
    Frame();
    EXPECT_TRUE(host->Device()->texturedQuads.empty());
    // Unplayable names: nothing plays, no error.
    for (const char* name : {"missing.mpg", "../m.mpg"}) {
        EXPECT_EQ(Run(std::string("m.play(\"") + name + "\");"), "");
        EXPECT_EQ(Eval("m.getPlaying()"), "false");
    }
}

TEST_F(MovieScript, PropertiesAndConstructor)
{
    ASSERT_EQ(Run("::m <- Movie(null);"), "");
    const struct {
        const char* script;
        const char* expression;
        const char* value;
    } kCases[] = {
        {"m.setVolume(2.0);", "m.getVolume()", "2"},
        {"m.setVolume(0.5);", "m.getVolume()", "0.5"},
        {"m.setBackground(true);", "m.getBackground()", "true"},
        {"m.setBackground(false);", "m.getBackground()", "false"},
        {"m.setOpacity(-5);", "m.getOpacity()", "-5"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        EXPECT_EQ(Eval(c.expression), c.value);
    }
    EXPECT_NE(Run("::n <- Movie(null, 1);").find("invalid argument"), std::string::npos);
    EXPECT_EQ(Run("::n <- Movie(null, 1);").find("invalid argument."), std::string::npos);
}

// A source whose open waits until the test lets it through: movies stopped while they open are
// still ending for as long as the test wants.
std::atomic<bool> g_opensMayEnd{false};
std::atomic<int> g_opensBegun{0};

class HeldSource : public MMovieSource {
public:
    bool Open(int fd, const std::string&, const MMovieRequest&) override
    {
        CloseRegularFile(fd);
        ++g_opensBegun;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !g_opensMayEnd && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    bool HasPicture() const override { return true; }
    bool HasSound() const override { return false; }
    // A picture a second for ten seconds: a movie that opened is still playing when the test
    // looks, however the frames fall.
    MMovieItem Next() override
    {
        if (m_shown == 10)
            return {};
        return MFakeMovieSource::MakePicture(2, 2, double(m_shown++), 0xFF0000FF, 0xFF0000FF);
    }
    static std::unique_ptr<MMovieSource> Make() { return std::make_unique<HeldSource>(); }

private:
    int m_shown = 0;
};

bool NoEndingRuns()
{
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         MMoviePlayback::CountEndingRuns() > 0;) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// With the movies stopped while they open filling the budget of those still ending, a script's
// play waits for one of them: the movie reads as playing and no open begins. Every call at that
// step (a stop, another play, the layer released, the script ending with the layer still held)
// leaves nothing behind once the held opens end, and a movie still asked for then plays.
TEST_F(MovieScript, APlayWaitingForStoppedMoviesToEndTakesEveryCall)
{
    {
        std::ofstream(File("held.mpg")) << "movie";
    }
    SetMovieSourceFactory(&HeldSource::Make);
    const struct Case {
        const char* name;
        const char* call; // empty: the script ends with the movie waiting
        bool plays;
    } cases[] = {
        {"a stop", "m.stop();", false},
        {"another play", "m.play(\"held.mpg\");", true},
        {"the layer released", "::m <- null;", false},
        {"the script ending", "", false},
    };
    ASSERT_TRUE(NoEndingRuns());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_opensMayEnd = false;
        g_opensBegun = 0;
        ASSERT_EQ(Run("::m <- Movie();"), "");
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(Run("m.play(\"held.mpg\");"), "");
            Frame();
            ASSERT_EQ(Run("m.stop();"), "");
        }
        ASSERT_EQ(MMoviePlayback::CountEndingRuns(), 4u);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             g_opensBegun.load() < 4 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(g_opensBegun.load(), 4) << "the four opens did not begin";
        ASSERT_EQ(Run("m.play(\"held.mpg\");"), "");
        for (int i = 0; i < 5; ++i)
            Frame();
        EXPECT_EQ(Eval("m.getPlaying()"), "true");
        EXPECT_EQ(g_opensBegun.load(), 4);
        if (*c.call == '\0') {
            // The script ends here: the host and its layers go with the movie still waiting.
            TearDown();
            g_opensMayEnd = true;
            EXPECT_TRUE(NoEndingRuns());
            EXPECT_EQ(g_opensBegun.load(), 4);
            SetUp();
            SetMovieSourceFactory(&HeldSource::Make);
            continue;
        }
        ASSERT_EQ(Run(c.call), "");
        Frame();
        EXPECT_EQ(g_opensBegun.load(), 4);
        g_opensMayEnd = true;
        ASSERT_TRUE(NoEndingRuns());
        for (int i = 0; i < 200 && g_opensBegun.load() < 5 && c.plays; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(g_opensBegun.load(), c.plays ? 5 : 4);
        if (c.plays)
            EXPECT_EQ(Eval("m.getPlaying()"), "true");
        ASSERT_EQ(Run("::m <- null;"), "");
        Frame();
        ASSERT_TRUE(NoEndingRuns());
    }
}

TEST_F(MovieScript, AnimateOpacityStepsToTheEndAndReplacesTheLast)
{
    ASSERT_EQ(Run("::m <- Movie(); m.setOpacity(100); m.animateOpacity(0, 0, 0);"), "");
    Frame();
    EXPECT_EQ(Eval("m.getOpacity()"), "0");
    ASSERT_EQ(Run("m.animateOpacity(255, 1, 0); m.animateOpacity(10, 1, 0);"), "");
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Eval("m.getOpacity()"), "10");
}

} // namespace
