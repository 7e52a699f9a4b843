// A movie is read from its own file alone. Files that name other files or addresses (playlists,
// file lists, manifests, subtitle indexes, stream descriptions, picture sequence names, QuickTime
// references) fail at once, as a damaged movie does, with the movie's line: nothing beside the
// movie is opened, no FIFO is waited on and no connection is made. The containers movies are
// played from still play.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/win/ffmpeg/FFmpegOwnInput.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/FifoWatchdog.h"
#include "tests/base/LogTextCapture.h"
#include "tools/moviegen/MovieFixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

// A TCP port on the loopback address that accepts and counts every connection, closing it at once.
class ConnectionRecorder {
public:
    ConnectionRecorder()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }
    ~ConnectionRecorder()
    {
        m_done.store(true);
        m_thread.join();
        close(m_listener);
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }

private:
    void Accept()
    {
        while (!m_done.load()) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const int peer = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0) {
                m_connections.fetch_add(1);
                close(peer);
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The names in the watched folders that anyone opened or read since the last call.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<fs::path>& folders) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const fs::path& folder : folders)
            m_folders[inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS)] = folder;
    }
    ~OpenWatch() { close(m_fd); }
    std::set<std::string> Opened()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names.insert((m_folders[event->wd] / (event->len ? event->name : "")).string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    std::map<int, fs::path> m_folders;
};

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An ISO/QuickTime box: 32-bit size, type, contents.
std::string Box(const char* type, const std::string& contents)
{
    const uint32_t size = static_cast<uint32_t>(8 + contents.size());
    std::string box{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
    return box + std::string(type, 4) + contents;
}

std::string Big16(int value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// A data reference whose one entry is a QuickTime alias to `path` (levels from and to as given).
std::string AliasReference(const std::string& path, int levelsFrom, int levelsTo)
{
    std::string alias(4, '\0');                                 // version and flags
    alias += std::string(10, '\0');                             // alias header
    alias += '\0' + std::string(27, '\0');                      // volume: none
    alias += std::string(12, '\0');                             // volume date, kind, folder id
    alias += '\x01' + std::string("x") + std::string(62, '\0'); // the target's file name
    alias += std::string(16, '\0');                             // file number, date, type, creator
    alias += Big16(levelsFrom) + Big16(levelsTo);
    alias += std::string(16, '\0'); // volume attributes, file system, reserved
    std::string record = path;
    if (record.size() % 2 == 1)
        record += '\0';
    alias += Big16(2) + Big16(static_cast<int>(path.size())) + record; // the absolute path
    alias += Big16(-1) + Big16(0);                                     // the end
    return Box("dref", std::string(4, '\0') + std::string("\0\0\0\1", 4) + Box("alis", alias));
}

// `movie` (boxes) with every "dref" box in the track's path replaced by `reference`, the sizes of
// the boxes around it made to fit.
std::string ReplaceReferences(const std::string& boxes, const std::string& reference)
{
    static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "dinf"};
    std::string out;
    for (size_t at = 0; at + 8 <= boxes.size();) {
        const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(boxes[at + i])); };
        const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const std::string type = boxes.substr(at + 4, 4);
        if (size < 8 || at + size > boxes.size())
            return out + boxes.substr(at);
        const std::string contents = boxes.substr(at + 8, size - 8);
        if (type == "dref")
            out += reference;
        else if (kContainers.count(type))
            out += Box(type.c_str(), ReplaceReferences(contents, reference));
        else
            out += boxes.substr(at, size);
        at += size;
    }
    return out;
}

class MovieIndirection : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("orvek-indirection-" + std::to_string(getpid()));
        movies = root / "game" / "movie";
        outside = root / "outside";
        fs::remove_all(root);
        fs::create_directories(movies);
        fs::create_directories(outside);
        ASSERT_TRUE(WriteMovieFixture((outside / "secret.ts").string(), MovieFixtureKind::Mpeg1, 5));
        ASSERT_TRUE(WriteMovieFixture((outside / "secret.mp4").string(), MovieFixtureKind::Mpeg4Mp4, 5));
        ASSERT_EQ(mkfifo((movies / "pipe.ts").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo((movies / "vob.sub").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo((movies / "pipe.mov").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path movies;  // the game's movie folder
    fs::path outside; // beside the game
};

TEST_F(MovieIndirection, ListsAndReferencesFailAtOnceAndOpenNothing)
{
    ConnectionRecorder server;
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string secret = (outside / "secret.ts").string();
    const auto hls = [](const std::string& entry) {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n" + entry +
               "\n#EXT-X-ENDLIST\n";
    };
    const auto concat = [](const std::string& entry) { return "ffconcat version 1.0\nfile '" + entry + "'\n"; };
    const std::string dash =
        "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
        "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
        "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
        "mimeType=\"video/mp4\"><Representation id=\"1\" bandwidth=\"1000\" width=\"16\" "
        "height=\"16\" codecs=\"mp4v.20.9\"><BaseURL>" +
        address + "/x.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    const std::string sdp = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " +
                            std::to_string(server.Port()) + " RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n";
    const std::vector<char> mp4 = ReadMovieBytes((outside / "secret.mp4").string());
    const std::string mp4Bytes(mp4.begin(), mp4.end());
    const std::vector<char> mpeg = ReadMovieBytes(secret);

    struct Case {
        const char* name;
        const char* file; // in the movie folder
        std::string contents;
        const char* why; // what the line says after "cannot be played: "
    };
    const Case cases[] = {
        {"HLS playlist naming a FIFO", "hls-fifo.mpg", hls("pipe.ts"), "its container (hls)"},
        {"HLS playlist naming a file outside", "hls-file.mpg", hls("file://" + secret), "its container (hls)"},
        {"HLS playlist naming an address", "hls-http.mpg", hls(address + "/x.ts"), "its container (hls)"},
        {"file list naming a FIFO", "concat-fifo.mpg", concat("pipe.ts"), "its container (concat)"},
        {"file list naming a file outside", "concat-file.mpg", concat("file:" + secret), "its container (concat)"},
        {"file list naming an address", "concat-http.mpg", concat(address + "/x.ts"), "its container (concat)"},
        {"DASH manifest naming an address", "dash.mpg", dash, "its container (dash)"},
        {"subtitle index whose data file is a FIFO", "vob.mpg",
         "# VobSub index file, v7 (do not modify this line!)\nsize: 16x16\nid: en, index: 0\n"
         "timestamp: 00:00:00:000, filepos: 000000000\n",
         "its container (vobsub)"},
        {"QuickTime alias to a file outside", "alias-file.mp4",
         ReplaceReferences(mp4Bytes, AliasReference((outside / "secret.mp4").string(), 0, 0)),
         "it refers to another file or address ("},
        {"QuickTime alias to a FIFO beside it", "alias-fifo.mp4",
         ReplaceReferences(mp4Bytes, AliasReference("/Volume/folder/pipe.mov", 1, 1)),
         "it refers to another file or address ("},
        {"QuickTime alias four folders up", "alias-up.mov",
         ReplaceReferences(mp4Bytes, AliasReference("/Volume/a/b/c/d/secret.mp4", 4, 4)),
         "it refers to another file or address ("},
        {"stream description naming an address", "sdp.mpg", sdp, "its container (sdp)"},
        // A name of a numbered picture sequence is taken for one, whatever the file holds.
        {"picture sequence name", "img%03d.jpg", std::string(mpeg.begin(), mpeg.end()), "its container (image2)"},
    };
    const FifoWatchdog watchdog(
        {(movies / "pipe.ts").string(), (movies / "vob.sub").string(), (movies / "pipe.mov").string()},
        std::chrono::seconds(5));
    for (const Case& c : cases) {
        const fs::path movie = movies / c.file;
        WriteText(movie, c.contents);
        OpenWatch watch({movies, outside});
        LogTextCapture log;
        const auto start = std::chrono::steady_clock::now();
        auto source = CreateFFmpegMovieSource();
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(OpenMovie(*source, movie.string(), {48000})) << c.name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        source.reset();
        // What was opened, waited on or connected to is proven below by the watch, the watchdog
        // (it fires only on a reader waiting at a FIFO) and the server; the time is only the margin
        // of a loaded machine against a refusal that hangs.
        EXPECT_LT(seconds, 30.0) << c.name;
        const std::set<std::string> opened = watch.Opened();
        EXPECT_EQ(opened, std::set<std::string>{movie.string()}) << c.name;
        EXPECT_EQ(server.Connections(), 0) << c.name;
        EXPECT_FALSE(watchdog.Fired()) << c.name;
        const std::string line = "movie: " + movie.string() + " cannot be played: " + c.why;
        EXPECT_NE(log.Text().find(line), std::string::npos) << c.name << "\n" << log.Text();
        fs::remove(movie);
    }
}

TEST_F(MovieIndirection, APlaylistGetsTheMoviesLine)
{
    const fs::path movie = movies / "intro.mpg";
    WriteText(movie, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\npipe.ts\n#EXT-X-ENDLIST\n");
    const FifoWatchdog watchdog({(movies / "pipe.ts").string()}, std::chrono::seconds(5));
    LogTextCapture log;
    auto source = CreateFFmpegMovieSource();
    EXPECT_FALSE(OpenMovie(*source, movie.string(), {48000}));
    EXPECT_EQ(log.Text(),
              "movie: " + movie.string() + " cannot be played: its container (hls) is not one the engine plays\n");
    EXPECT_FALSE(watchdog.Fired());

    // The movie's name stays on its line, whatever it holds.
    const fs::path forged = movies / "a\nmovie: \x1b[2J.mpg";
    WriteText(forged, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\npipe.ts\n#EXT-X-ENDLIST\n");
    LogTextCapture forgedLog;
    EXPECT_FALSE(OpenMovie(*CreateFFmpegMovieSource(), forged.string(), {48000}));
    EXPECT_EQ(forgedLog.Text(), "movie: " + movies.string() +
                                    "/a\\nmovie: \\x1b[2J.mpg cannot be played: its container (hls) is not one the "
                                    "engine plays\n");

    // So does a name longer than a thousand bytes, whole.
    fs::path deep = movies;
    for (int i = 0; i < 5; ++i)
        deep /= std::string(240, static_cast<char>('p' + i));
    fs::create_directories(deep);
    const fs::path longName = deep / "intro.mpg";
    WriteText(longName, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\npipe.ts\n#EXT-X-ENDLIST\n");
    LogTextCapture longLog;
    EXPECT_FALSE(OpenMovie(*CreateFFmpegMovieSource(), longName.string(), {48000}));
    EXPECT_EQ(longLog.Text(),
              "movie: " + longName.string() + " cannot be played: its container (hls) is not one the engine plays\n");
}

// The same movie in each container that reads its own file plays, read from that file alone.
TEST_F(MovieIndirection, TheContainersThatReadTheirOwnFilePlay)
{
    const struct {
        MovieFixtureKind kind;
        const char* file;
        int side = 16; // theora's pictures are 32 a side at least
    } kinds[] = {{MovieFixtureKind::Mpeg1, "m.mpg"},         {MovieFixtureKind::Wmv2Asf, "m.wmv"},
                 {MovieFixtureKind::Mpeg4Mp4, "m.mp4"},      {MovieFixtureKind::Mpeg4Avi, "m.avi"},
                 {MovieFixtureKind::Mpeg4Matroska, "m.mkv"}, {MovieFixtureKind::Mpeg1Ts, "m.ts"},
                 {MovieFixtureKind::TheoraOgg, "m.ogv", 32}, {MovieFixtureKind::Flv1Flv, "m.flv"}};
    for (const auto& m : kinds) {
        const fs::path movie = movies / m.file;
        // A second of pictures: a transport stream of five is too short to be told from noise.
        ASSERT_TRUE(WriteMovieFixture(movie.string(), m.kind, 25, m.side, m.side)) << m.file;
        OpenWatch watch({movies, outside});
        LogTextCapture log;
        auto source = CreateFFmpegMovieSource();
        ASSERT_TRUE(OpenMovie(*source, movie.string(), {48000})) << m.file << "\n" << log.Text();
        int pictures = 0;
        for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next())
            pictures += item.kind == MMovieItem::Kind::Picture;
        EXPECT_EQ(pictures, 25) << m.file;
        EXPECT_EQ(log.Text(), "") << m.file;
        EXPECT_EQ(watch.Opened(), std::set<std::string>{movie.string()}) << m.file;
    }
}

// A demuxer that opens another file only once its header has been read (the picture sequence's
// reads each picture as a packet; none of the containers movies play from is known to) is refused
// then as well: the read fails, nothing is opened, and the address is kept for the movie's line
// (the source ends the movie with it, as in Advance).
TEST_F(MovieIndirection, AnOpenAfterTheHeaderIsRefusedAndKept)
{
    const fs::path picture = movies / "still.png";
    WriteText(picture, "not read");
    AVFormatContext* context = avformat_alloc_context();
    ASSERT_NE(context, nullptr);
    FFmpegOwnInput input;
    input.Hold(context, "image2");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pattern_type", "none", 0); // the header names the file without opening it
    OpenWatch watch({movies, outside});
    const int opened = avformat_open_input(&context, picture.c_str(), av_find_input_format("image2"), &options);
    av_dict_free(&options);
    ASSERT_GE(opened, 0) << "the header was not read";
    EXPECT_EQ(input.Refused(), "");
    AVPacket* packet = av_packet_alloc();
    EXPECT_LT(av_read_frame(context, packet), 0);
    av_packet_free(&packet);
    EXPECT_EQ(input.Refused(), picture.string());
    avformat_close_input(&context);
    EXPECT_EQ(watch.Opened(), std::set<std::string>{});
}

} // namespace
