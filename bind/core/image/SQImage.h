#pragma once
// The script class "Image": one picture of a picture document (a "PSBObject", held while the
// Image lives), loaded into pieces with their textures, which the picture layers show and the
// recolouring methods change through the pieces' writable copies. The table "IMAGE" names the
// grey-scale methods.
//
// The module (orvek_sqimage) holds the picture classes: "RawImage" (SQRawImage.h), this "Image",
// the modulator classes (SQVertexModulator.h), "Picture", "LayerPicture" and "LayerRaster" with
// their shared PictureHolder (SQPictureLayers.h), "LayerRawTex" (SQLayerRawTex.h), "RawTex"
// (SQRawTex.h), "Capture" and "Captured" (SQCapture.h). The game host registers "LayerPicture",
// "LayerRaster" and "LayerRawTex"; the rest are in the driver's core list. bench/render times a
// whole engine frame of a full-screen "LayerPicture" with a raster modulator.
#include <memory>

#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/view/MPictureLayer.h"

class SQPSBDocument;

class SQImage : public sqobject::Object {
public:
    SQImage() = default;
    ~SQImage() override;

    /// Image(document: PSBObject, label: string = "")
    /// Loads the picture labelled `label` from a picture document, or its first picture when
    /// `label` is empty; other arguments raise "invalid argument.".
    static SQImage* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Image behind the value at `idx`, or null.
    static SQImage* Get(HSQUIRRELVM v, SQInteger idx);

    PictureData& Picture() { return m_picture; }

    /// True when the document had the picture and it was loaded.
    bool GetValid() { return m_picture.loaded; }
    /// The picture's width in pixels; 0 when it was not loaded.
    int32_t GetWidth() { return static_cast<int32_t>(m_picture.width); }
    /// The picture's height in pixels; 0 when it was not loaded.
    int32_t GetHeight() { return static_cast<int32_t>(m_picture.height); }
    /// Undoes every recolouring: the pixels are converted again from the document.
    void Reset() { PictureResetPixels(m_picture); }
    /// Turns the picture grey, weighing red, green and blue as the IMAGE constant `method` says;
    /// another value changes nothing.
    void Grayscale(int32_t method) { PictureGrayscale(m_picture, method); }
    /// Replaces red, green and blue of every pixel by 255 minus their value; alpha stays.
    void Negate() { PictureNegate(m_picture); }
    /// Stretches each colour channel between two levels: a value v of 0 to 255 becomes
    /// low + v × (high − low) / 255, kept within 0 to 255 (high below low inverts the channel).
    void AdjustLevel(int32_t redLow, int32_t redHigh, int32_t greenLow, int32_t greenHigh, int32_t blueLow,
                     int32_t blueHigh)
    {
        PictureAdjustLevel(m_picture, redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh);
    }
    /// Applies a gamma to each colour channel: a value v of 0 to 255 becomes
    /// 255 × (v / 255) ^ (1 / gamma), so 1.0 keeps a channel and larger values brighten it.
    void AdjustGamma(float red, float green, float blue) { PictureAdjustGamma(m_picture, red, green, blue); }

private:
    sqobject::ObjectInfo m_documentObject;     // the PSBObject instance
    std::shared_ptr<SQPSBDocument> m_document; // the document the pieces were read from
    PictureData m_picture;
};
