#pragma once
// The script classes "Capture" and "Captured". A Capture is a layer whose capture view takes,
// each time the layer is drawn, its rectangle of the screen as drawn so far; it reads that
// picture back into a RawImage or a StructValue byte array as a thumbnail. A Captured is a layer
// that shows a Capture's picture with an opacity, optionally through an opacity map (an Image's
// first texture, or a texture of its own made from a RawImage), and holds the Capture alive.
#include <cstdint>
#include <memory>

#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"

/// A layer that grabs a rectangle of the screen each time it is drawn, for "Captured" layers to
/// show and for thumbnails.
class SQCapture : public SQLayerBase {
public:
    SQCapture(const sqobject::ObjectInfo& owner, int32_t width, int32_t height);

    /// Capture(width: integer, height: integer)
    /// A layer that, each time it is drawn, takes the `width` × `height` rectangle of the screen as
    /// drawn so far (layers drawn after it are not in it), its top-left at 0, 0 of the coordinates
    /// layers are drawn in: the layer's own placement does not move it, "setOffset" does. A first
    /// argument that is a Screen, a LayerFolder or null is the owner, as for every layer; a size
    /// that is no integer counts as 0, and another argument count raises "invalid argument".
    // "Capture"([owner,] width, height).
    static SQCapture* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Capture behind the value at `idx`, or null.
    static SQCapture* Get(HSQUIRRELVM v, SQInteger idx);

    MCapture* View() { return m_view; }

    /// Moves the captured rectangle so that its top-left corner is at −x, −y of the coordinates
    /// layers are drawn in.
    // The view's position becomes (-x, -y).
    void SetViewOffset(float x, float y) { m_view->SetPosition(-x, -y); }
    /// storeThumbnail(image: RawImage, scale: number = 1.0) -> integer
    /// storeThumbnail(bytes: StructValue, width: integer, height: integer, scale: number = 1.0) -> integer
    /// Reads the last capture into `image` at its size, or into the int8 array `bytes` as width ×
    /// height red, green and blue bytes, rows top to bottom (nothing while there is no capture
    /// yet); a `scale` other than 1.0 reads it at that many times the size and scales it back, and
    /// the answer is 0. Errors: "invalid argument." (bad arguments or scale), "require char
    /// array.", "char array size mismatch.".
    // "storeThumbnail"(image [, scale]) or (array, width, height [, scale]).
    SQInteger StoreThumbnail(HSQUIRRELVM v);

private:
    MCapture* m_view; // owned by the layer's child set
};

/// A layer that shows what a "Capture" grabbed, faded by its opacity or revealed through an
/// opacity map.
class SQCaptured : public SQLayerBase {
public:
    SQCaptured(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& capture, MCapture* view);
    // Deletes the raw map texture and lets the map's Image and the Capture go; the layer base
    // then removes the layer.
    ~SQCaptured() override;

    /// Captured(capture: Capture)
    /// A layer showing what `capture` took, top-left at the layer's origin, keeping `capture`
    /// alive; a first argument that is a Screen, a LayerFolder or null is the owner, as for every
    /// layer. Another argument count raises "screen not found.", no Capture "invalid argument.".
    // "Captured"([owner,] capture).
    static SQCaptured* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    // Stores the flag and hands it to the view's filters.
    void SetSmoothing(uint8_t smoothing) override;

    /// The width in screen pixels of what the capture takes.
    float GetWidth() { return m_view->width; }
    /// The height in screen pixels of what the capture takes.
    float GetHeight() { return m_view->height; }
    /// Sets the opacity, held to 0 (invisible) to 255 (at first); with an opacity map it says how
    /// far the map has revealed the picture.
    void SetOpacity(int32_t opacity);
    /// The opacity, 0 to 255.
    int32_t GetOpacity() { return static_cast<int32_t>(m_view->opacity); }
    /// setOpacityMap(image: Image, vague: integer)
    /// Reveals the picture through the grey levels of `image` as the opacity grows, the brighter
    /// (in red) first, with a soft edge `vague` levels wide (held to 1 to 765); another argument
    /// or an Image without pixels raises "invalid argument.".
    SQInteger SetOpacityMap(HSQUIRRELVM v);
    /// setOpacityMapRaw(image: RawImage, vague: integer)
    /// As "setOpacityMap", with a copy of the pixels of `image` as the map; an empty RawImage
    /// raises "invalid argument." too.
    SQInteger SetOpacityMapRaw(HSQUIRRELVM v);
    /// Drops the opacity map: the picture is drawn with its opacity alone.
    void ResetOpacityMap();
    /// Smooths the opacity map when it is stretched, when `smoothing` is true (false at first).
    void SetOpacityMapSmoothing(bool smoothing);
    /// True when the opacity map is smoothed.
    bool GetOpacityMapSmoothing() { return m_mapSmoothing; }
    /// Repeats the opacity map `x` times across and `y` times down the picture (1, 1 at first).
    void SetOpacityMapRepeat(float x, float y);
    /// Moves the opacity from its current value to `opacity` over `frames` frames (0 jumps
    /// there), replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in and
    /// −1 to −10 ease out (more strongly as the number grows), above 10 ease in then out and
    /// below −10 out then in.
    void AnimateOpacity(int32_t opacity, int32_t frames, int32_t easing);

    MCaptured* View() { return m_view; }

private:
    // Takes the map off the view and lets the raw texture and the map's Image go.
    void DropMap();

    sqobject::ObjectInfo m_capture;
    MCaptured* m_view; // owned by the layer's locator
    bool m_mapSmoothing = false;
    std::unique_ptr<MPSBTexture, void (*)(MPSBTexture*)> m_rawMap{nullptr, &DeleteTextureObject};
    sqobject::ObjectInfo m_mapImage; // the Image whose texture is the map
};
