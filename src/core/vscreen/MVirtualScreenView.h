#pragma once
// A view that shows a virtual screen anywhere in the scene: chosen parts of the screen's target
// (texture coordinates) are drawn onto parts of the view's rectangle (fractions of it), with a
// vertex colour and a blend mode, or faded in through an opacity map by the rule-transition
// shader. The view does not own the virtual screen; when the screen goes first the view draws
// nothing from then on.
#include <cstdint>
#include <vector>

#include "src/core/display/MBlendMode.h"
#include "src/core/display/MTextureRecord.h"
#include "src/core/task/MView.h"

class MPSBTexture;
class MVirtualScreenDriver;

class MVirtualScreenView : public MFixedSizeView {
public:
    // One part of the picture: a source rectangle of the target in texture coordinates and the
    // destination rectangle as fractions of the view's rectangle.
    struct Quad {
        float u0, v0, u1, v1;
        float fx0, fy0, fx1, fy1;
    };

    // Joins the screen's view list; the size is the screen's.
    explicit MVirtualScreenView(MVirtualScreenDriver* screen);
    // Leaves the screen's view list.
    ~MVirtualScreenView() override;

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    void Draw(int arg) override;

    // Stored for the owner; the draw does not read it.
    void SetOpacity(float value) { m_opacity = value; }
    float GetOpacity() const { return m_opacity; }

    // The shown screen, or null once it has gone.
    MVirtualScreenDriver* GetScreen() const { return m_screen; }

    // The rule-transition constants of a threshold (0..255) and a soft-edge width.
    static float TransitionPhase(float threshold, int32_t vague);
    static float TransitionInverseVague(int32_t vague);

    // At start one quad showing the whole target over the whole view.
    std::vector<Quad> quads{Quad{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
    uint32_t color = 0xFFFFFFFFu; // 0xRRGGBBAA
    // Given to the target's record before drawing (0 point, 1..5 linear).
    uint32_t minFilter = 0, magFilter = 0;
    // Sets the opacity map (not owned; null for none) and the soft-edge width, clamped to
    // 1..765.
    void SetOpacityMap(MPSBTexture* map, int32_t mapVague);

    // The opacity map (the rule image of the transition), not owned; none draws the plain quads.
    MPSBTexture* opacityMap = nullptr;
    int32_t vague = 0;        // width of the soft edge of the transition
    float threshold = 255.0f; // transition phase as an opacity 0..255
    uint32_t mapMinFilter = 0, mapMagFilter = 0;
    float mapScaleX = 1.0f, mapScaleY = 1.0f; // map coordinates per view fraction
    MBlendMode blendMode = 0;

private:
    friend class MVirtualScreenDriver;
    MVirtualScreenDriver* m_screen;
    float m_x = 0.0f, m_y = 0.0f;
    float m_opacity = 0.0f;
};
