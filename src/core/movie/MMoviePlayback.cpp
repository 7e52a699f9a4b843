#include "src/core/movie/MMoviePlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

#include "src/core/base/MRegularFile.h"
#include "src/core/display/D3DTypes.h"
#include "src/core/display/MDisplayDevice.h"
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

void MMoviePlayback::Reset(std::unique_ptr<MMovieSource> source)
{
    Stop();
    // The texture has the previous movie's size and holds its last picture: the new movie makes
    // its own at its first picture's size.
    ReleaseTexture();
    m_source = std::move(source);
    m_cancel.store(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = false;
    m_decodeEnded = false;
    m_hasStaged = false;
    m_firstWidth = m_firstHeight = 0;
    m_opened = m_openFailed = m_started = false;
}

void MMoviePlayback::Play(std::unique_ptr<MMovieSource> source)
{
    Reset(std::move(source));
    if (!m_source)
        return;
    m_opened = true;
    Start();
    m_playing = true;
    m_thread = std::thread([this] {
        Decode();
        m_source.reset();
    });
}

void MMoviePlayback::Play(MMovieSourceFactory create, int fd, std::string path, MMovieRequest request)
{
    Reset(nullptr);
    request.cancel = &m_cancel;
    m_opening = Opening{create, fd, std::move(path), request};
    m_playing = true;
}

void MMoviePlayback::Start()
{
    if (m_mixer && m_source->HasSound()) {
        m_sound = std::make_shared<MMovieSoundInput>();
        m_sound->gain.store(GetGain());
        m_soundRate = std::max<uint32_t>(1, m_mixer->GetRate());
        m_mixer->AddStream(m_sound);
    }
    m_start = m_clock();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
    }
    m_wake.notify_all();
}

void MMoviePlayback::OpenThenDecode(const Opening& opening)
{
    std::unique_ptr<MMovieSource> source = opening.create ? opening.create() : nullptr;
    const bool opened = source && source->Open(opening.fd, opening.path, opening.request);
    if (!source)
        CloseRegularFile(opening.fd);
    // The main thread reads the opened source (whether it has sound) once this thread has said
    // the open went well, until it has started the clock.
    if (opened)
        m_source = std::move(source);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        (opened ? m_opened : m_openFailed) = true;
    }
    // The main thread attaches the sound and starts the clock at its next update.
    if (opened && WaitFor([this] { return m_started; }))
        Decode();
    // Let go here, not by the main thread after the join: a source's decoder and buffers take
    // a while to free.
    source.reset();
    m_source.reset();
}

void MMoviePlayback::Stop()
{
    if (m_opening) {
        CloseRegularFile(m_opening->fd);
        m_opening.reset();
    }
    if (m_thread.joinable()) {
        m_cancel.store(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    if (m_sound && m_mixer && !m_mixerReplaced)
        m_mixer->RemoveStream(m_sound.get());
    m_mixerReplaced = false;
    m_sound.reset();
    m_source.reset();
    m_playing = false;
}

double MMoviePlayback::Now()
{
    if (m_sound)
        return static_cast<double>(m_sound->framesConsumed.load()) / m_soundRate;
    return m_clock() - m_start;
}

bool MMoviePlayback::WaitFor(const std::function<bool()>& ready)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop && !ready())
        m_wake.wait_for(lock, std::chrono::milliseconds(2));
    return !m_stop;
}

void MMoviePlayback::Decode()
{
    // Pictures read but not yet due wait here, so that the sound behind them in the file keeps
    // coming while they wait: a single waiting picture would starve the sound input and the
    // device would hear gaps. Bounded: with the queue full and the sound input dry (sound far
    // behind the pictures in the file), the first picture is let through so that the decoder can
    // reach the sound.
    std::deque<MMoviePicture> pending;
    size_t pendingBytes = 0;
    const auto full = [&] { return pending.size() >= kPendingPictures || pendingBytes >= kPendingBytes; };
    std::vector<float> sound; // decoded sound not yet written to the input
    size_t soundDone = 0;     // frames of it written
    bool sourceEnded = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
        }
        // The first waiting picture is staged once due (or let through, as above).
        const bool dry = m_sound && m_sound->Buffered() == 0;
        const bool blocked = sourceEnded || full();
        if (!pending.empty() && (Now() >= pending.front().time || (dry && blocked))) {
            const MMoviePicture& picture = pending.front();
            const size_t row = static_cast<size_t>(picture.width) * 4;
            m_back.resize(row * picture.height);
            for (int y = 0; y < picture.height; ++y)
                std::memcpy(m_back.data() + row * (picture.height - 1 - y), picture.bgra.data() + row * y, row);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                std::swap(m_back, m_staged);
                m_stagedWidth = picture.width;
                m_stagedHeight = picture.height;
                if (m_firstWidth == 0) {
                    m_firstWidth = picture.width;
                    m_firstHeight = picture.height;
                }
                m_hasStaged = true;
            }
            pendingBytes -= picture.bgra.size();
            pending.pop_front();
            continue;
        }
        if (soundDone * 2 < sound.size()) {
            const uint64_t n = std::min<uint64_t>(sound.size() / 2 - soundDone, m_sound->Room());
            if (n > 0) {
                m_sound->Write(sound.data() + soundDone * 2, n);
                soundDone += n;
                continue;
            }
        } else if (!sourceEnded && !full()) {
            MMovieItem item = m_source->Next();
            if (item.kind == MMovieItem::Kind::End) {
                sourceEnded = true;
            } else if (item.kind == MMovieItem::Kind::Sound) {
                if (m_sound) {
                    sound = std::move(item.sound.samples);
                    soundDone = 0;
                }
            } else if (item.picture.width > 0 && item.picture.height > 0 &&
                       item.picture.bgra.size() >= static_cast<size_t>(item.picture.width) * item.picture.height * 4) {
                pendingBytes += item.picture.bgra.size();
                pending.push_back(std::move(item.picture));
            }
            continue;
        } else if (sourceEnded && pending.empty()) {
            break;
        }
        // Nothing to do until a picture falls due, the input has room or drains.
        const double nextTime = pending.empty() ? 0.0 : pending.front().time;
        const bool waitingSound = soundDone * 2 < sound.size();
        if (!WaitFor([&] {
                if (!pending.empty() && Now() >= nextTime)
                    return true;
                if (waitingSound && m_sound->Room() > 0)
                    return true;
                return m_sound && !pending.empty() && m_sound->Buffered() == 0;
            }))
            return;
    }
    // The end of the last stream: the sound still buffered is heard first.
    if (m_sound && !WaitFor([&] { return m_sound->Buffered() == 0; }))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decodeEnded = true;
}

uint64_t MMoviePlayback::GetBufferedSoundFrames() const { return m_sound ? m_sound->Buffered() : 0; }

void MMoviePlayback::Update()
{
    if (m_opening) {
        m_thread = std::thread([this, opening = std::move(*m_opening)] { OpenThenDecode(opening); });
        m_opening.reset();
    }
    bool failed = false, start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed = m_openFailed;
        start = m_opened && !m_started;
    }
    if (failed) {
        Stop();
        return;
    }
    if (start)
        Start();
    if (UploadStaged())
        Stop();
}

bool MMoviePlayback::UploadStaged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hasStaged) {
        m_hasStaged = false;
        if (!m_texture && m_device && m_width == 0) {
            // At the first picture's size even when a later one overwrote it before this update.
            m_texture = m_device->CreateTexture(m_firstWidth, m_firstHeight, D3DFMT_A8R8G8B8, false, 1);
            if (m_texture) {
                m_width = m_firstWidth;
                m_height = m_firstHeight;
            }
        }
        // Without a texture, or for a picture of another size, the picture is dropped.
        if (m_texture && m_stagedWidth == m_width && m_stagedHeight == m_height)
            m_device->UploadTexture(m_texture, 0, MRect{0, 0, m_width, m_height}, m_staged.data(), m_width * 4);
    }
    return m_playing && m_decodeEnded;
}

void MMoviePlayback::ReleaseTexture()
{
    if (m_texture && m_device)
        m_device->ReleaseTexture(m_texture);
    m_texture = nullptr;
    m_width = m_height = 0;
}
