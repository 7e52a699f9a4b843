#include "src/core/movie/MMoviePlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/base/MThreadMaker.h"
#include "src/core/display/D3DTypes.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/movie/MMovieClock.h"
#include "src/core/sound/MSoundMixer.h"

// The movie's sound on its way to the mixer: a ring of stereo frames with one writer (the decode
// thread) and one reader (the device thread), which never blocks.
class MMovieSoundInput : public MSoundStreamInput {
public:
    static constexpr uint64_t kFrames = MMoviePlayback::kSoundFrames;

    uint32_t Pull(float* out, uint32_t frames) override
    {
        const uint64_t read = m_read.load(std::memory_order_relaxed);
        const uint64_t written = m_written.load(std::memory_order_acquire);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, written - read));
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>((read + i) % kFrames) * 2;
            out[i * 2] = m_ring[at];
            out[i * 2 + 1] = m_ring[at + 1];
        }
        m_read.store(read + n, std::memory_order_release);
        return n;
    }
    // Decode thread: how many frames fit now.
    uint64_t Room() const { return kFrames - (m_written.load() - m_read.load(std::memory_order_acquire)); }
    uint64_t Buffered() const { return m_written.load() - m_read.load(std::memory_order_acquire); }
    void Write(const float* samples, uint64_t frames)
    {
        const uint64_t written = m_written.load(std::memory_order_relaxed);
        for (uint64_t i = 0; i < frames; ++i) {
            const size_t at = static_cast<size_t>((written + i) % kFrames) * 2;
            m_ring[at] = samples[i * 2];
            m_ring[at + 1] = samples[i * 2 + 1];
        }
        m_written.store(written + frames, std::memory_order_release);
    }

private:
    std::vector<float> m_ring = std::vector<float>(kFrames * 2);
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};

// One play of a movie: what its decode thread and the main thread share. The thread holds it
// for as long as it runs, so a player that stops or goes away lets go of it without waiting;
// nothing in it points back to the player.
struct MMovieRun {
    explicit MMovieRun(MMoviePlayback::Clock clock) : clock(std::move(clock)) {}

    const MMoviePlayback::Clock clock;
    std::atomic<bool> cancel{false}; // tells an open or read under way to give up

    std::mutex mutex;
    std::condition_variable wake;
    // Under the mutex. `stop` is set by the main thread when it lets the run go: from then on the
    // thread calls neither the clock nor anything the player gave it.
    bool stop = false;
    bool opened = false;     // the source is open (set by the decode thread when it opens)
    bool openFailed = false; // the decode thread could not open it
    bool hasSound = false;   // the opened source has sound
    bool started = false;    // sound and clock started: the decode thread may go on
    bool decodeEnded = false;
    // Set by the main thread before `started`, read by the decode thread after it.
    std::shared_ptr<MMovieSoundInput> sound;
    uint32_t soundRate = 1;
    double start = 0.0;
    MMoviePlayback::ReadAhead readAhead;
    // The staging buffers: the decode thread fills `back`, then swaps it with `staged`. Both are
    // written over as they are, never cleared first.
    MMoviePixels staged, back;
    int stagedWidth = 0, stagedHeight = 0;
    int firstWidth = 0, firstHeight = 0; // the movie's first staged picture
    bool hasStaged = false;

    // Decode thread only.
    std::unique_ptr<MMovieSource> source;
    uint64_t mostPixels = MMovieRequest::kDefaultMostPixels;

    void OpenThenDecode(MMovieSourceFactory create, int fd, const std::string& path, const MMovieRequest& request);
    void Decode();
    void Stage(const MMoviePicture& picture); // the picture into the staging buffers, bottom-up
    // Waits until `ready` holds (asked under the mutex, only while the run is not stopped); false
    // once told to stop.
    bool WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
};

namespace {

// The decode threads of every player are made and joined by the thread maker, never by the main
// thread (see MThreadMaker.h). A run handed over counts as ending from the moment its player lets
// it go (its `cancel`) until its body has returned. Its thread is made even when it was let go
// meanwhile (it gives up at its first step), as the main thread would have made it at once; only
// one whose thread could not be made (no resources) and which was let go meanwhile is abandoned.
// At the process's end every run is told to stop and joined.
void HandRun(const std::shared_ptr<MMovieRun>& run, std::function<void()> body, std::function<void()> abandon)
{
    MThreadMaker::Hand(
        {std::move(body), std::shared_ptr<const std::atomic<bool>>(run, &run->cancel), std::move(abandon), [run] {
             run->cancel.store(true);
             {
                 std::lock_guard<std::mutex> lock(run->mutex);
                 run->stop = true;
             }
             run->wake.notify_all();
         }});
}

} // namespace

size_t MMoviePlayback::CountEndingRuns() { return MThreadMaker::CountLetGoRunning(); }

MMoviePlayback::MMoviePlayback(MDisplayDevice* device, MSoundMixer* mixer, Clock clock)
    : m_device(device),
      m_mixer(mixer),
      m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

MMoviePlayback::~MMoviePlayback()
{
    Stop();
    ReleaseTexture();
}

int MMoviePlayback::VolumeToMilliBels(float volume)
{
    if (!(volume > 0.0f))
        return -10000;
    // In single precision, as the volume arrives: 0.1 gives exactly -2000.
    const float mB = 2000.0f * std::log10(volume);
    return static_cast<int>(std::clamp(mB, -10000.0f, 0.0f));
}

float MMoviePlayback::GetGain() const { return static_cast<float>(std::pow(10.0, m_milliBels / 2000.0)); }

void MMoviePlayback::SetVolume(float volume)
{
    m_volume = volume;
    m_milliBels = VolumeToMilliBels(volume);
    if (m_sound)
        m_sound->gain.store(GetGain());
}

void MMoviePlayback::ReplaceMixer(MSoundMixer* mixer)
{
    if (mixer == m_mixer)
        return;
    m_mixer = mixer;
    m_mixerReplaced = true;
}

void MMoviePlayback::Reset()
{
    Stop();
    // The texture has the previous movie's size and holds its last picture: the new movie makes
    // its own at its first picture's size.
    ReleaseTexture();
}

void MMoviePlayback::Play(std::unique_ptr<MMovieSource> source)
{
    Reset();
    if (!source)
        return;
    m_run = std::make_shared<MMovieRun>(m_clock);
    m_run->opened = true;
    m_run->hasSound = source->HasSound();
    m_run->source = std::move(source);
    Start(m_run->hasSound);
    m_playing = true;
    HandRun(m_run,
            [run = m_run] {
                run->Decode();
                run->source.reset();
            },
            {});
}

void MMoviePlayback::Play(MMovieSourceFactory create, int fd, std::string path, MMovieRequest request)
{
    Reset();
    m_opening = Opening{create, fd, std::move(path), request};
    m_playing = true;
}

void MMoviePlayback::Start(bool hasSound)
{
    MMovieRun& run = *m_run;
    if (m_mixer && hasSound) {
        m_sound = std::make_shared<MMovieSoundInput>();
        m_sound->gain.store(GetGain());
        m_mixer->AddStream(m_sound);
    }
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.sound = m_sound;
        run.soundRate = m_sound ? std::max<uint32_t>(1, m_mixer->GetRate()) : 1;
        run.start = run.clock();
        run.readAhead = m_readAhead;
        run.started = true;
    }
    run.wake.notify_all();
}

void MMovieRun::OpenThenDecode(MMovieSourceFactory create, int fd, const std::string& path,
                               const MMovieRequest& request)
{
    std::unique_ptr<MMovieSource> made = create ? create() : nullptr;
    const bool opened = made && made->Open(fd, path, request);
    if (!made)
        CloseRegularFile(fd);
    mostPixels = request.mostPixels;
    if (opened)
        source = std::move(made);
    {
        std::lock_guard<std::mutex> lock(mutex);
        (opened ? this->opened : openFailed) = true;
        hasSound = opened && source->HasSound();
    }
    // The main thread attaches the sound and starts the clock at its next update.
    if (opened) {
        std::unique_lock<std::mutex> lock(mutex);
        if (WaitFor(lock, [this] { return started; })) {
            lock.unlock();
            Decode();
        }
    }
    // Let go here, not by the main thread: a source's decoder and buffers take a while to free.
    made.reset();
    source.reset();
}

void MMoviePlayback::Stop()
{
    if (m_opening) {
        CloseRegularFile(m_opening->fd);
        m_opening.reset();
    }
    if (m_run) {
        m_run->cancel.store(true);
        {
            std::lock_guard<std::mutex> lock(m_run->mutex);
            m_run->stop = true;
        }
        m_run->wake.notify_all();
        m_run.reset();
    }
    if (m_sound && m_mixer && !m_mixerReplaced)
        m_mixer->RemoveStream(m_sound.get());
    m_mixerReplaced = false;
    m_sound.reset();
    m_playing = false;
}

bool MMovieRun::WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)
{
    while (!stop && !ready())
        wake.wait_for(lock, std::chrono::milliseconds(2));
    return !stop;
}

void MMovieRun::Decode()
{
    // What was read and is not yet due (pictures) or not yet in the input (sound, the first block
    // partly written), so that the file is read ahead of the clock by time and bytes: a container
    // may carry the sound well behind its pictures, and the input must not run dry meanwhile.
    std::deque<MMoviePicture> pending;
    std::deque<std::vector<float>> sounds;
    size_t soundDone = 0;    // frames of the first block written
    size_t pictureBytes = 0; // of the pictures pending
    size_t soundBytes = 0;   // of the sound blocks
    MMovieSoundInput* input = sound.get();
    bool sourceEnded = false;
    double skipped = 0.0; // picture time not waited out (jumps in the timestamps)
    MMovieClock movieClock;
    movieClock.Start(start, input ? soundRate : 0);
    // How far the pictures read reach past `time` (none read: nothing).
    const auto picturesAhead = [&](double time) {
        return pending.empty() ? -1.0 : pending.back().time - skipped - time;
    };
    // Whether the file may be read further at `time`. The source tells whether its next picture
    // keeps the movie within its memory; with no picture held, one is read whatever it says.
    const auto mayRead = [&](double time) {
        return !sourceEnded && pending.size() < readAhead.pictures && soundBytes < readAhead.soundBytes &&
               picturesAhead(time) < readAhead.seconds && (pending.empty() || source->MayReadOn(pictureBytes));
    };
    // Before the first sound is read, while the file can still be read towards it, the clock waits
    // for it (a container may carry its sound a second and more behind its pictures, which take
    // a while to decode): run on meanwhile, it would show every later picture that much ahead of
    // its sound. Once the read-ahead is full, or the source ends, without a sound, it runs on.
    bool awaitingSound = input != nullptr;
    // The input holds nothing and nothing waits to go into it (nor is the first sound awaited).
    const auto dry = [&] {
        if (!input)
            return true;
        if (input->Buffered() > 0 || !sounds.empty())
            return false;
        if (awaitingSound && !mayRead(movieClock.Now()))
            awaitingSound = false;
        return !awaitingSound;
    };
    // Under the mutex, while not stopped: the clock's time now.
    const auto now = [&] { return movieClock.Advance(clock(), input ? input->framesConsumed.load() : 0, dry()); };
    // Whether a read is wanted: the next picture, pictures for the lead, or sound for an input
    // with room.
    const auto wantsRead = [&](double time) {
        if (pending.empty() || picturesAhead(time) < readAhead.pictureLead)
            return true;
        return input && sounds.empty() && input->Room() > 0;
    };
    // Whether sound is heard, or will be: in the input, waiting to go in, or still to be read.
    const auto soundPlays = [&](double time) {
        return input && (input->Buffered() > 0 || !sounds.empty() || mayRead(time));
    };
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    for (;;) {
        lock.lock();
        if (stop)
            return;
        const double time = now();
        bool due = false;
        if (!pending.empty()) {
            double wait = pending.front().time - skipped - time;
            // A jump ahead with no sound to play meanwhile is not waited out: the picture is shown
            // now, and the later ones keep their distances from it.
            if (wait > MMoviePlayback::kLongestPictureWait && !soundPlays(time)) {
                skipped += wait;
                wait = 0.0;
            }
            due = wait <= 0.0;
        }
        const bool read = mayRead(time) && wantsRead(time);
        lock.unlock();
        if (due) {
            Stage(pending.front());
            pictureBytes -= pending.front().bgra.size();
            source->Recycle(std::move(pending.front()));
            pending.pop_front();
            continue;
        }
        if (!sounds.empty() && input->Room() > 0) {
            const std::vector<float>& block = sounds.front();
            const uint64_t n = std::min<uint64_t>(block.size() / 2 - soundDone, input->Room());
            input->Write(block.data() + soundDone * 2, n);
            soundDone += n;
            if (soundDone * 2 >= block.size()) {
                soundBytes -= block.size() * sizeof(float);
                sounds.pop_front();
                soundDone = 0;
            }
            continue;
        }
        if (read) {
            if (pending.empty())
                source->MayReadOn(0);
            MMovieItem item = source->Next();
            if (item.kind == MMovieItem::Kind::End) {
                sourceEnded = true;
            } else if (item.kind == MMovieItem::Kind::Sound) {
                awaitingSound = false;
                if (input && item.sound.samples.size() >= 2) {
                    item.sound.samples.resize(item.sound.samples.size() / 2 * 2);
                    soundBytes += item.sound.samples.size() * sizeof(float);
                    sounds.push_back(std::move(item.sound.samples));
                }
            } else if (item.picture.width > 0 && item.picture.height > 0 &&
                       static_cast<uint64_t>(item.picture.width) * item.picture.height <= mostPixels &&
                       item.picture.bgra.size() >= static_cast<size_t>(item.picture.width) * item.picture.height * 4) {
                // A picture past the budget is never staged, whatever the source let through.
                pictureBytes += item.picture.bgra.size();
                pending.push_back(std::move(item.picture));
            } else if (item.kind == MMovieItem::Kind::Picture) {
                source->Recycle(std::move(item.picture));
            }
            continue;
        }
        if (sourceEnded && pending.empty() && sounds.empty())
            break;
        // Nothing to do until a picture falls due, the input has room, or the clock moves the
        // read-ahead on (the clock is read meanwhile, so that it sees the input run dry).
        lock.lock();
        const bool going = WaitFor(lock, [&] {
            const double at = now();
            if (!pending.empty() && pending.front().time - skipped <= at)
                return true;
            if (!pending.empty() && pending.front().time - skipped - at > MMoviePlayback::kLongestPictureWait &&
                !soundPlays(at))
                return true;
            if (!sounds.empty() && input->Room() > 0)
                return true;
            return mayRead(at) && wantsRead(at);
        });
        lock.unlock();
        if (!going)
            return;
    }
    // The end of the last stream: the sound still buffered is heard first.
    lock.lock();
    if (input && !WaitFor(lock, [&] { return input->Buffered() == 0; }))
        return;
    decodeEnded = true;
}

void MMovieRun::Stage(const MMoviePicture& picture)
{
    const size_t row = static_cast<size_t>(picture.width) * 4;
    back.resize(row * picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(back.data() + row * (picture.height - 1 - y), picture.bgra.data() + row * y, row);
    std::lock_guard<std::mutex> staging(mutex);
    std::swap(back, staged);
    stagedWidth = picture.width;
    stagedHeight = picture.height;
    if (firstWidth == 0) {
        firstWidth = picture.width;
        firstHeight = picture.height;
    }
    hasStaged = true;
}

uint64_t MMoviePlayback::GetBufferedSoundFrames() const { return m_sound ? m_sound->Buffered() : 0; }

void MMoviePlayback::StartOpening()
{
    // Runs let go of still hold their decoders until their current step ends: while as many as
    // the budget allows are ending, the new open waits, frame by frame, without holding the
    // frame loop. So does one that cannot be handed over now (no memory): it is tried again.
    const size_t ending = CountEndingRuns();
    bool started = false;
    if (ending < kMostEndingRuns) {
        auto run = std::make_shared<MMovieRun>(m_clock);
        m_opening->request.cancel = &run->cancel;
        try {
            const int fd = m_opening->fd;
            HandRun(
                run,
                [run, opening = *m_opening] {
                    run->OpenThenDecode(opening.create, opening.fd, opening.path, opening.request);
                },
                [fd] { CloseRegularFile(fd); });
            m_run = std::move(run);
            started = true;
        } catch (const std::exception&) {
            m_opening->request.cancel = nullptr;
        }
    }
    if (started) {
        m_opening.reset();
        return;
    }
    const double now = m_clock();
    if (m_opening->waitingSince < 0)
        m_opening->waitingSince = now;
    if (!m_opening->waitNoted && now - m_opening->waitingSince > kLongestOpeningWait) {
        m_opening->waitNoted = true;
        DebugLog(0, __FILE__, __LINE__, __func__, "movie: %s waits for %zu stopped movies to end before it opens\n",
                 m_opening->path.c_str(), ending);
    }
}

void MMoviePlayback::Update()
{
    if (m_opening)
        StartOpening();
    if (!m_run)
        return;
    bool failed = false, start = false, hasSound = false;
    {
        std::lock_guard<std::mutex> lock(m_run->mutex);
        failed = m_run->openFailed;
        start = m_run->opened && !m_run->started;
        hasSound = m_run->hasSound;
    }
    if (failed) {
        Stop();
        return;
    }
    if (start)
        Start(hasSound);
    if (UploadStaged())
        Stop();
}

bool MMoviePlayback::UploadStaged()
{
    MMovieRun& run = *m_run;
    std::lock_guard<std::mutex> lock(run.mutex);
    if (run.hasStaged) {
        run.hasStaged = false;
        if (!m_texture && m_device && m_width == 0) {
            // At the first picture's size even when a later one overwrote it before this update.
            m_texture = m_device->CreateTexture(run.firstWidth, run.firstHeight, D3DFMT_A8R8G8B8, false, 1);
            if (m_texture) {
                m_width = run.firstWidth;
                m_height = run.firstHeight;
            }
        }
        // Without a texture, or for a picture of another size, the picture is dropped.
        if (m_texture && run.stagedWidth == m_width && run.stagedHeight == m_height)
            m_device->UploadTexture(m_texture, 0, MRect{0, 0, m_width, m_height}, run.staged.data(), m_width * 4);
    }
    return m_playing && run.decodeEnded;
}

void MMoviePlayback::ReleaseTexture()
{
    if (m_texture && m_device)
        m_device->ReleaseTexture(m_texture);
    m_texture = nullptr;
    m_width = m_height = 0;
}
