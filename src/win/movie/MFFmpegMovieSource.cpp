/*
 * Wraps each decoder the FFmpeg module makes together with a hold on the module, so the module
 * stays loaded as long as any decoder it made. CreateFFmpegMovieSource acquires the module, asks
 * it for a decoder and wraps it; InstallFFmpegMovieSource registers that function as the player's
 * factory.
 */
#include "src/win/movie/MFFmpegMovieSource.h"

namespace {

// The module's decoder, with a hold that keeps the module loaded until the decoder is gone.
class ModuleMovieSource : public MMovieSource {
public:
    ModuleMovieSource(std::shared_ptr<const FFmpegModuleApi> module, MMovieSource* decoder)
        : m_module(std::move(module)),
          m_decoder(decoder)
    {}

    bool Open(int fd, const std::string& path, const MMovieRequest& request) override
    {
        return m_decoder->Open(fd, path, request);
    }
    bool HasPicture() const override { return m_decoder->HasPicture(); }
    bool HasSound() const override { return m_decoder->HasSound(); }
    MMovieItem Next() override { return m_decoder->Next(); }
    bool MayReadOn(uint64_t heldBytes) override { return m_decoder->MayReadOn(heldBytes); }
    void Recycle(MMoviePicture&& picture) override { m_decoder->Recycle(std::move(picture)); }

private:
    std::shared_ptr<const FFmpegModuleApi> m_module; // released after the decoder
    // Declared after m_module, so it is destroyed first: the decoder was made by the module, and
    // its destruction needs the module still loaded.
    std::unique_ptr<MMovieSource> m_decoder;
};

} // namespace

std::unique_ptr<MMovieSource> CreateFFmpegMovieSource()
{
    std::shared_ptr<const FFmpegModuleApi> module = AcquireFFmpegModule();
    if (!module)
        return nullptr;
    MMovieSource* decoder = module->createMovieSource();
    // Here the hold is dropped with `module`, so the module may unload after its linger.
    if (!decoder)
        return nullptr;
    // The wrapper's unique_ptr takes ownership of the raw decoder.
    return std::make_unique<ModuleMovieSource>(std::move(module), decoder);
}

void InstallFFmpegMovieSource() { SetMovieSourceFactory(&CreateFFmpegMovieSource); }
