/*
 * Implements the plane's host side: a growable slot table of textures, a map of registered icon
 * pictures, a random source, and the screen-capture flags and size. Each slot either owns its
 * texture or, for a picture's slot, only borrows it, and ClearSlot decides which case applies.
 * Textures enter through AddTexture, which applies the current smoothing pair, and SetSmoothing
 * later applies a new pair to every texture already in the table. Icon lookups check registrations
 * keyed "source/icon" before falling back to the motion files, and the recursive mutex guards both
 * Random01 and the players' Lock/Unlock pairs.
 */
#include "src/core/motion/MMotionLayer.h"

#include <cstring>

#include "src/core/random/MT19937.h"
#include "src/core/task/MLooper.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"

namespace {
// The table grows by doubling from here: 8, 16, 32 slots and so on.
constexpr size_t kInitialSlots = 8;

void ApplySmoothing(MPSBTexture* texture, const uint32_t smoothing[2])
{
    texture->minFilter = static_cast<int>(smoothing[0]);
    texture->magFilter = static_cast<int>(smoothing[1]);
}
} // namespace

// m_textures and m_borrowed start and grow together, so any index valid for one is valid for the
// other.
MMotionLayer::MMotionLayer() : m_textures(kInitialSlots, nullptr), m_borrowed(kInitialSlots, false) {}

MMotionLayer::~MMotionLayer()
{
    // Icon pictures own their textures: their slots are given up before the table is emptied.
    m_icons.clear();
    // Every slot passes through ClearSlot; slots still marked borrowed keep their textures.
    for (size_t slot = 0; slot < m_textures.size(); ++slot)
        ClearSlot(slot);
}

// The table takes ownership of the released object; if nothing was made, AddTexture returns -1.
int32_t MMotionLayer::CreateTexture(const PSBValueRef& texture)
{
    return AddTexture(CreateTextureFromPSB(texture).release());
}

std::vector<int32_t> MMotionLayer::CreateTextures(const std::vector<PSBValueRef>& textures)
{
    std::vector<std::unique_ptr<MPSBTexture>> made = CreateTexturesFromPSB(textures);
    // Refused as a whole (more sources than a document may make at once): no slot for any.
    made.resize(textures.size());
    // One entry per source, in order, with -1 wherever no texture was made (including every null
    // padded in above).
    std::vector<int32_t> slots;
    slots.reserve(made.size());
    for (std::unique_ptr<MPSBTexture>& texture : made)
        slots.push_back(AddTexture(texture.release()));
    return slots;
}

int32_t MMotionLayer::AddTexture(MPSBTexture* texture)
{
    // A null texture leaves the table untouched.
    if (!texture)
        return -1;
    ApplySmoothing(texture, m_smoothing);
    // The search is linear and starts at slot 0, so freed slots are reused lowest first; with
    // slots 0..7 full, the table grows to 16 and the texture lands in slot 8.
    size_t slot = 0;
    while (slot < m_textures.size() && m_textures[slot])
        ++slot;
    if (slot == m_textures.size()) {
        m_textures.resize(slot * 2, nullptr);
        m_borrowed.resize(slot * 2, false);
    }
    m_textures[slot] = texture;
    // An added texture starts out owned; RegisterSourceIconImage marks its slot borrowed
    // afterwards.
    m_borrowed[slot] = false;
    return static_cast<int32_t>(slot);
}

void MMotionLayer::ReleaseTexture(int32_t slot)
{
    // Negative slots, the capture slot -2 among them, are ignored.
    if (IsSlot(slot))
        ClearSlot(static_cast<size_t>(slot));
}

void MMotionLayer::ClearSlot(size_t slot)
{
    // A picture's texture is only let go of: deleting it here would free what the picture still
    // draws with (and frees itself later).
    if (!m_borrowed[slot])
        DeleteTextureObject(m_textures[slot]);
    m_textures[slot] = nullptr;
    m_borrowed[slot] = false;
}

float MMotionLayer::GetFrameDelta() { return GetFrameStep(); }

float MMotionLayer::Random01()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The generator is created and seeded on first use while the lock is held, so worker threads
    // that call this at the same moment share one generator.
    if (!m_random) {
        m_random = std::make_unique<MT19937>();
        m_random->InitFromSeedPool();
    }
    // 23 random mantissa bits under the exponent of 1.0 give a float in [1, 2), moved to [0, 1).
    const uint32_t bits = 0x3F800000u | (m_random->Next() & 0x7FFFFFu);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // All-ones mantissa bits give 1.99999988 - 1 = 0.99999988; zero bits give exactly 0.
    return value - 1.0f;
}

void MMotionLayer::RequestScreenCapture() { m_captureRequested = true; }

bool MMotionLayer::IsScreenCaptureReady() { return m_captureReady; }

void MMotionLayer::GetScreenSource(MMotionSourceIcon* out)
{
    // While no capture is ready, `out` is left unchanged.
    if (!m_captureReady)
        return;
    out->textureSlot = kScreenCaptureSlot;
    out->left = 0;
    out->top = 0;
    out->width = static_cast<int32_t>(m_captureWidth);
    out->height = static_cast<int32_t>(m_captureHeight);
    // The origin sits at the centre: a 1280 x 720 capture gives (640, 360).
    out->originX = static_cast<float>(out->width) * 0.5f;
    out->originY = static_cast<float>(out->height) * 0.5f;
}

void MMotionLayer::SetScreenCaptureSize(float width, float height)
{
    m_captureWidth = width;
    m_captureHeight = height;
}

bool MMotionLayer::ResolveSourceIcon(const char* source, const char* icon, MMotionSourceIcon* out,
                                     const PSBValueRef& file)
{
    // The key string is only built when at least one picture is registered; "chara" and "face"
    // look up "chara/face".
    if (!m_icons.empty()) {
        auto found = m_icons.find(std::string(source) + "/" + icon);
        if (found != m_icons.end()) {
            const IconPicture& picture = found->second;
            out->textureSlot = picture.slot;
            // A picture always resolves to its whole area, starting at (0, 0) at its registered
            // size.
            out->attr = 0;
            out->left = 0;
            out->top = 0;
            out->width = picture.width;
            out->height = picture.height;
            out->originX = picture.originX;
            out->originY = picture.originY;
            return true;
        }
    }
    return MMotionManager::ResolveSourceIcon(source, icon, out, file);
}

void MMotionLayer::Lock() { m_mutex.lock(); }

void MMotionLayer::Unlock() { m_mutex.unlock(); }

void MMotionLayer::SetSmoothing(uint32_t minify, uint32_t magnify)
{
    m_smoothing[0] = minify;
    m_smoothing[1] = magnify;
    for (MPSBTexture* texture : m_textures)
        if (texture)
            ApplySmoothing(texture, m_smoothing);
    // The capture view takes the new pair directly, because it is not a slot of the table.
    if (m_captured) {
        m_captured->minFilter = minify;
        m_captured->magFilter = magnify;
    }
}

int32_t MMotionLayer::RegisterSourceIconImage(MPSBTexture* texture, int32_t width, int32_t height,
                                              const std::string& source, const std::string& icon, float originX,
                                              float originY)
{
    const int32_t slot = AddTexture(texture);
    if (slot < 0)
        return slot;
    // This is set after AddTexture has cleared the flag, so ClearSlot will never delete a texture
    // that belongs to a picture.
    m_borrowed[slot] = true;
    // try_emplace leaves an existing key's record in place, so a repeated key keeps its first slot
    // in the map.
    m_icons.try_emplace(source + "/" + icon, IconPicture{slot, texture, width, height, originX, originY});
    return slot;
}

bool MMotionLayer::UnregisterSourceIconImage(int32_t slot)
{
    // The search is linear over the registrations, and only the first one holding the slot is
    // removed.
    for (auto it = m_icons.begin(); it != m_icons.end(); ++it) {
        if (it->second.slot == slot) {
            ClearSlot(static_cast<size_t>(slot));
            m_icons.erase(it);
            return true;
        }
    }
    return false;
}

MPSBTexture* MMotionLayer::GetTexture(int32_t slot) const { return IsSlot(slot) ? m_textures[slot] : nullptr; }
