#pragma once
// In-place picture operations on a 32-bit pixel buffer (bytes blue, green, red, alpha), behind
// the picture operations of scripts. They change red, green and blue only; alpha never changes.
// After an operation on a texture's writable copy the caller sets the texture's dirty flag.
#include <cstdint>

class MColorPixelOperator {
public:
    virtual ~MColorPixelOperator() = default;
    // Method 0 integer average 3:6:1, 1 luma weights, 2 weights in linear light; others do nothing.
    virtual void Grayscale(int method) = 0;
    virtual void Negate() = 0;
    // Each channel through a ramp from its low to its high value (0..255).
    virtual void AdjustLevel(int redLow, int redHigh, int greenLow, int greenHigh, int blueLow, int blueHigh) = 0;
    virtual void AdjustGamma(float red, float green, float blue) = 0;
};

// The operator over an A8R8G8B8 buffer of width x height pixels whose rows lie `pitch` bytes
// apart. It does not own the buffer.
class MColorBufferPixelOperator : public MColorPixelOperator {
public:
    MColorBufferPixelOperator(uint32_t* pixels, int pitch, int width, int height)
        : m_pixels(pixels),
          m_pitch(pitch),
          m_width(width),
          m_height(height)
    {}
    void Grayscale(int method) override;
    void Negate() override;
    void AdjustLevel(int redLow, int redHigh, int greenLow, int greenHigh, int blueLow, int blueHigh) override;
    void AdjustGamma(float red, float green, float blue) override;

private:
    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(m_pixels); }

    uint32_t* m_pixels;
    int m_pitch, m_width, m_height;
};
