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

    // "Image"(document) or "Image"(document, label): document a PSBObject, label a string.
    static SQImage* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Image behind the value at `idx`, or null.
    static SQImage* Get(HSQUIRRELVM v, SQInteger idx);

    PictureData& Picture() { return m_picture; }

    bool GetValid() { return m_picture.loaded; }
    int32_t GetWidth() { return static_cast<int32_t>(m_picture.width); }
    int32_t GetHeight() { return static_cast<int32_t>(m_picture.height); }
    void Reset() { PictureResetPixels(m_picture); }
    void Grayscale(int32_t method) { PictureGrayscale(m_picture, method); }
    void Negate() { PictureNegate(m_picture); }
    void AdjustLevel(int32_t redLow, int32_t redHigh, int32_t greenLow, int32_t greenHigh, int32_t blueLow,
                     int32_t blueHigh)
    {
        PictureAdjustLevel(m_picture, redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh);
    }
    void AdjustGamma(float red, float green, float blue) { PictureAdjustGamma(m_picture, red, green, blue); }

private:
    sqobject::ObjectInfo m_documentObject;     // the PSBObject instance
    std::shared_ptr<SQPSBDocument> m_document; // the document the pieces were read from
    PictureData m_picture;
};
