/*
 * Shows a virtual screen's target texture as quads inside the view's rectangle, each quad naming a
 * fraction of the rectangle and the texture coordinates shown there. The view registers with its
 * driver when made and leaves the driver's list when destroyed. If the driver goes first it clears
 * m_screen, and Draw then does nothing. With an opacity map whose texture exists, every quad goes
 * through the rule transition instead.
 */
#include "src/core/vscreen/MVirtualScreenView.h"

#include "src/core/display/MDisplay.h"
#include "src/core/display/MPrimitives.h"
#include "src/core/display/MRuleTransition.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"

MVirtualScreenView::MVirtualScreenView(MVirtualScreenDriver* screen) : m_screen(screen)
{
    if (!m_screen)
        return;
    // Registering lets the driver cut this link when it is destroyed first. A null screen leaves
    // the view unregistered and without a fixed size.
    m_screen->m_views.push_back(this);
    SetFixedSize(static_cast<float>(m_screen->GetWidth()), static_cast<float>(m_screen->GetHeight()));
}

MVirtualScreenView::~MVirtualScreenView()
{
    if (m_screen)
        std::erase(m_screen->m_views, this);
}

void MVirtualScreenView::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MVirtualScreenView::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

float MVirtualScreenView::TransitionPhase(float threshold, int32_t vague)
{
    return RuleTransitionPhase(threshold, vague);
}

float MVirtualScreenView::TransitionInverseVague(int32_t vague) { return RuleTransitionInverseVague(vague); }

void MVirtualScreenView::SetOpacityMap(MPSBTexture* map, int32_t mapVague)
{
    opacityMap = map;
    vague = ClampRuleVague(mapVague);
}

void MVirtualScreenView::Draw(int)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    MTextureRecord* target = m_screen ? m_screen->GetTarget() : nullptr;
    if (!device || !target)
        return;

    // The target's filters are written on every draw, because every view of the same screen writes
    // its own.
    target->minFilter = static_cast<int>(minFilter);
    target->magFilter = static_cast<int>(magFilter);
    const uint32_t argb = RgbaToArgb(color);
    float left, top, right, bottom;
    GetRect(left, top, right, bottom);
    const float w = right - left, h = bottom - top;

    // A map whose texture could not be made draws the plain quads.
    MTextureRecord* rule = opacityMap ? opacityMap->texture : nullptr;
    if (rule) {
        opacityMap->addressU = opacityMap->addressV = 1; // wrap
        opacityMap->minFilter = static_cast<int>(mapMinFilter);
        opacityMap->magFilter = static_cast<int>(mapMagFilter);
        // Sends pixels changed since the last draw and puts the filters and address modes on
        // the record.
        opacityMap->Bind();
        // Only the first component of each constant register is filled: c0 holds the transition
        // phase, c1 the inverse vagueness.
        const float phase[4] = {TransitionPhase(threshold, vague), 0.0f, 0.0f, 0.0f};
        const float invVague[4] = {TransitionInverseVague(vague), 0.0f, 0.0f, 0.0f};
        device->SetPixelShaderConstant(0, phase);
        device->SetPixelShaderConstant(1, invVague);
    }
    for (const Quad& q : quads) {
        // The quad's fractions scale the rectangle: a rectangle from 100 to 300 with fx0 0.25 and
        // fx1 0.75 gives x0 150 and x1 250.
        const float x0 = left + w * q.fx0, x1 = left + w * q.fx1;
        const float y0 = top + h * q.fy0, y1 = top + h * q.fy1;
        if (!rule) {
            MDrawVertex v[4] = {{x0, y0, 0.0f, argb, q.u0, q.v0},
                                {x1, y0, 0.0f, argb, q.u1, q.v0},
                                {x1, y1, 0.0f, argb, q.u1, q.v1},
                                {x0, y1, 0.0f, argb, q.u0, q.v1}};
            device->DrawTexturedQuad(v, target, blendMode, 0.0f, 0, 0);
        } else {
            // Map coordinates come from the fractions alone, not the rectangle. With wrap
            // addressing, a scale of 2 repeats the map twice across the view.
            const float mx0 = mapScaleX * q.fx0, mx1 = mapScaleX * q.fx1;
            const float my0 = mapScaleY * q.fy0, my1 = mapScaleY * q.fy1;
            MDrawVertex2 v[4] = {{x0, y0, 0.0f, argb, q.u0, q.v0, mx0, my0},
                                 {x1, y0, 0.0f, argb, q.u1, q.v0, mx1, my0},
                                 {x1, y1, 0.0f, argb, q.u1, q.v1, mx1, my1},
                                 {x0, y1, 0.0f, argb, q.u0, q.v1, mx0, my1}};
            // The rule path takes no blend mode; blendMode only affects the plain quads.
            device->DrawRuleTransitionQuad(v, target, rule);
        }
    }
}
