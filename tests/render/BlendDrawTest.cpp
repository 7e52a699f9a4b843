/*
 * Draws primitives through RenderFixture with various blend-mode words and compares the pixels
 * with colours modelled in double precision by the helpers at the top. Make sizes the screen
 * first, each draw runs inside Frame, and pixels are read back afterwards with ScreenPixel or
 * TexturePixel. The draws cover the basic modes and their doubled variants on ARGB and A8
 * textures, colour filters, destination composites that read a copy of the current target, mosaic
 * and blur, pixel-shader selection, rule transitions, untextured primitives, destination bounds
 * and strips. Shader indices are read with GetCurrentPixelShader inside the same frame, right
 * after the draw they describe.
 */
#include "tests/render/RenderFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Channels are doubles in [0, 1], so values above 1 or below 0 survive until Sat clamps them.
struct Colour {
    double a, r, g, b;
};

// 8-bit ARGB to fractions: 0xFF4080C0 gives a = 1, r = 0x40 / 255 ≈ 0.251, g ≈ 0.502, b ≈ 0.753.
Colour Unpack(uint32_t c)
{
    return {((c >> 24) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
}

double Sat(double v) { return std::clamp(v, 0.0, 1.0); }

// Keeps x's alpha and applies f channel by channel; callers pass the source first and the
// destination second.
Colour PerChannel(const Colour& x, const Colour& y, const std::function<double(double, double)>& f)
{
    return {x.a, f(x.r, y.r), f(x.g, y.g), f(x.b, y.b)};
}

// Expected colours are packed fully opaque whatever alpha the model computed.
uint32_t Pack(const Colour& c) { return Argb(1.0, c.r, c.g, c.b); }

// A 1 × 1 texture holding only alpha; the row pitch of 1 byte matches its single texel.
MTextureRecord* A8Texture(MWinD3DWin* device, uint8_t alpha)
{
    MTextureRecord* t = device->CreateTexture(1, 1, D3DFMT_A8, false, 1);
    device->UploadTexture(t, 0, {0, 0, 1, 1}, &alpha, 1);
    return t;
}

} // namespace

using BlendDraw = RenderFixture;

TEST_F(BlendDraw, BasicModesVariantsAndA8Textures)
{
    Make(8, 8);
    struct Case {
        const char* name;
        MBlendMode word;
        bool a8;
        uint32_t texel, vertex, dest;
    };
    const Case cases[] = {
        {"alpha", 0x00, false, 0xFF4080C0u, 0x80FFFFFFu, 0xFF204060u},
        {"add", 0x01, false, 0xFF4080C0u, 0x80FFFFFFu, 0xFF204060u},
        {"subtract", 0x02, false, 0xFF4080C0u, 0x80FFFFFFu, 0xFF6090B0u},
        {"multiply", 0x03, false, 0xFF4080C0u, 0xC0FFFFFFu, 0xFF6090B0u},
        {"screen", 0x04, false, 0xFF4080C0u, 0xC0FFFFFFu, 0xFF6090B0u},
        {"inverted subtract", 0x05, false, 0xFF4080C0u, 0x80FFFFFFu, 0xFFC0D0E0u},
        {"alpha doubled", 0x10, false, 0xFF4080C0u, 0xFF404040u, 0xFF204060u},
        {"add doubled on A8", 0x11, true, 0x80000000u, 0xFF406080u, 0xFF102030u},
        {"alpha on A8", 0x00, true, 0xC0000000u, 0xFF20C040u, 0xFF804020u},
    };
    for (const Case& c : cases) {
        // For A8 cases, only the top byte of texel is used, as the alpha.
        MTextureRecord* tex = c.a8 ? A8Texture(device, static_cast<uint8_t>(c.texel >> 24)) : SolidTexture(c.texel);
        Frame([&] {
            FillRect(0, 0, 8, 8, c.dest);
            DrawRect(2, 2, 6, 6, tex, c.word, c.vertex);
        });
        const Colour t = Unpack(c.texel), v = Unpack(c.vertex), d = Unpack(c.dest);
        // Modulates the texel by the vertex colour; an A8 texture has no colour, so its colour
        // comes from the vertex alone and only the alphas multiply.
        Colour s = c.a8 ? Colour{t.a * v.a, v.r, v.g, v.b} : Colour{t.a * v.a, t.r * v.r, t.g * v.g, t.b * v.b};
        // The doubled words (0x10 and 0x11 here) double the colour before the mode is applied.
        if (BlendVariant(c.word))
            s = {s.a, s.r * 2, s.g * 2, s.b * 2};
        const int mode = c.word & 0xF;
        // Inverted subtract uses 1 − source, then subtracts like mode 2.
        if (mode == 5)
            s = {s.a, 1 - s.r, 1 - s.g, 1 - s.b};
        // Multiply and screen weight the source colour by its alpha before blending.
        if (mode == 3 || mode == 4)
            s = {s.a, s.r * s.a, s.g * s.a, s.b * s.a};
        s = {Sat(s.a), Sat(s.r), Sat(s.g), Sat(s.b)};
        const double a = s.a;
        // One formula per low nibble 0–5: alpha lerp, add, subtract, multiply, screen and inverted
        // subtract. Alpha case, red: 0.251 × 0.502 + 0.125 × 0.498 ≈ 0.188, packed as 0x30.
        const std::function<double(double, double)> blend[] = {
            [a](double x, double y) { return x * a + y * (1 - a); },
            [a](double x, double y) { return x * a + y; },
            [a](double x, double y) { return y - x * a; },
            [a](double x, double y) { return x * y + y * (1 - a); },
            [](double x, double y) { return x * (1 - y) + y; },
            [a](double x, double y) { return y - x * a; },
        };
        const Colour out = PerChannel(s, d, [&](double x, double y) { return Sat(blend[mode](x, y)); });
        // (4, 4) lies inside the quad from (2, 2) to (6, 6); (1, 1) lies outside it and must keep
        // the fill colour.
        EXPECT_TRUE(PixelNear(ScreenPixel(4, 4), Pack(out), false)) << c.name;
        EXPECT_TRUE(PixelNear(ScreenPixel(1, 1), c.dest, false)) << c.name << " outside the quad";
    }
}

TEST_F(BlendDraw, FiltersBlendAddSubtractNegate)
{
    Make(8, 8);
    MTextureRecord* tex = SolidTexture(0xFF4080C0u);
    // The filter alpha 0x80 ≈ 0.502 sets how strongly each filter applies.
    const uint32_t filterColour = 0x80FF2000u;
    const Colour c = Unpack(filterColour);
    const Colour s = Unpack(0xFF4080C0u);
    // Filters 1–4 move toward the filter colour, add it, subtract it, or negate, where x + a(1 −
    // 2x) moves x toward 1 − x. Red under filter 2: 0.251 + 1 × 0.502 ≈ 0.753.
    const std::function<double(double, double)> filters[] = {
        [&](double x, double k) { return x + c.a * (k - x); },
        [&](double x, double k) { return x + k * c.a; },
        [&](double x, double k) { return x - k * c.a; },
        [&](double x, double) { return x + c.a * (1 - 2 * x); },
    };
    for (int filter = 1; filter <= 4; ++filter) {
        int shader = -1;
        Frame([&] {
            DrawRect(0, 0, 8, 8, tex, 0, 0xFFFFFFFFu, 0, filter, filterColour);
            shader = device->GetCurrentPixelShader();
        });
        const Colour out = PerChannel(s, c, [&](double x, double k) { return Sat(filters[filter - 1](x, k)); });
        EXPECT_TRUE(PixelNear(ScreenPixel(3, 3), Pack(out), false)) << "filter " << filter;
        // With group 0, no mask and no variant, the index is 3 × filter: shaders 3, 6, 9 and 12.
        EXPECT_EQ(shader, 3 * filter) << "filter " << filter;
    }
}

TEST_F(BlendDraw, DestinationCompositesMixWithTheCopiedTarget)
{
    Make(8, 8);
    const uint32_t texel = 0xC0A06020u;
    const Colour s = Unpack(texel);
    // Across the two destinations each channel is once below and once above 0.5 (0x30/0xD0,
    // 0x70/0x90, 0xD0/0x10), so the branching composites take both sides.
    const uint32_t dests[] = {0xFF3070D0u, 0xFFD09010u};
    // Words 0x100 to 0x10A: clamped add, add minus one, overlay branching on the destination, hard
    // light branching on the source, a power-curve light, dodge, burn, lighten, darken, difference
    // and exclusion. Source channels 0xA0, 0x60 and 0x20 are neither 0 nor 1, so dodge and burn
    // never divide by zero.
    const std::function<double(double, double)> composites[] = {
        [](double x, double y) { return std::min(x + y, 1.0); },
        [](double x, double y) { return std::max(x + y - 1, 0.0); },
        [](double x, double y) { return y >= 0.5 ? 1 - 2 * (1 - x) * (1 - y) : 2 * x * y; },
        [](double x, double y) { return x >= 0.5 ? 1 - 2 * (1 - x) * (1 - y) : 2 * x * y; },
        [](double x, double y) { return std::pow(y, x <= 0.5 ? 2 * (1 - x) : 0.5 / x); },
        [](double x, double y) { return std::min(y / (1 - x), 1.0); },
        [](double x, double y) { return std::max(1 - (1 - y) / x, 0.0); },
        [](double x, double y) { return std::max(x, y); },
        [](double x, double y) { return std::min(x, y); },
        [](double x, double y) { return std::fabs(y - x); },
        [](double x, double y) { return x + y - 2 * x * y; },
    };
    MTextureRecord* tex = SolidTexture(texel);
    for (uint32_t dest : dests) {
        const Colour d = Unpack(dest);
        for (int n = 0; n <= 11; ++n) { // 0x10C is mosaic, checked on its own below
            const MBlendMode word = 0x100 + static_cast<uint32_t>(n);
            int shader = -1;
            Frame([&] {
                FillRect(0, 0, 8, 8, dest);
                DrawRect(0, 0, 8, 8, tex, word);
                shader = device->GetCurrentPixelShader();
            });
            Colour f;
            if (n == 11) {
                // Word 0x10B has no per-channel formula: the source colour is scaled by the
                // destination's luminance.
                const double luma = 0.298912 * d.r + 0.586611 * d.g + 0.114478 * d.b;
                f = {1, s.r * luma, s.g * luma, s.b * luma};
            } else {
                f = PerChannel(s, d, composites[n]);
            }
            // Each result is mixed back toward the destination by the source alpha 0xC0 / 255 ≈
            // 0.753. For 0x100 over 0xFF3070D0, red: min(0.627 + 0.188, 1) = 0.815, then 0.188 +
            // 0.753 × 0.627 ≈ 0.66.
            const Colour out = PerChannel(f, d, [&](double fx, double dy) { return Sat(dy + s.a * (fx - dy)); });
            EXPECT_TRUE(PixelNear(ScreenPixel(3, 3), Pack(out), false)) << "composite " << n << " over " << Hex(dest);
            // Word 0x100 + n selects shader 121 + n.
            EXPECT_EQ(shader, 121 + n) << n;
        }
        // 0x10E: the source itself replaces the colour.
        int shader = -1;
        Frame([&] {
            FillRect(0, 0, 8, 8, dest);
            DrawRect(0, 0, 8, 8, tex, 0x10E);
            shader = device->GetCurrentPixelShader();
        });
        // With 0x10E the source colour comes through whole, without the alpha mix, and its shader
        // 120 sits just below the composites.
        EXPECT_TRUE(PixelNear(ScreenPixel(3, 3), Pack(Colour{1, s.r, s.g, s.b}), false)) << "plain";
        EXPECT_EQ(shader, 120);
    }
}

TEST_F(BlendDraw, MosaicTakesEachCellFromItsCentre)
{
    Make(64, 64);
    std::vector<uint32_t> gradient(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            gradient[static_cast<size_t>(y * 64 + x)] = 0xFF000000u | (x * 4u) << 16 | (y * 4u) << 8;
    MTextureRecord* background = device->CreateTexture(64, 64, D3DFMT_A8R8G8B8, false, 1);
    device->UploadTexture(background, 0, {0, 0, 64, 64}, gradient.data(), 64 * 4);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    int shader = -1;
    Frame([&] {
        DrawRect(0, 0, 64, 64, background, 0);
        DrawRect(0, 0, 64, 64, white, 0x10C, 0xFFFFFFFFu, 8); // cell = ceil(64 / 8) = 8
        shader = device->GetCurrentPixelShader();
    });
    // Mosaic's shader follows the composites' 121 to 132.
    EXPECT_EQ(shader, 133);
    const int probes[][2] = {{0, 0}, {7, 7}, {8, 3}, {20, 40}, {63, 63}, {31, 32}};
    for (const auto& p : probes) {
        // Each probe expects the texel at its cell's centre: (20, 40) lies in the cell starting at
        // (16, 40), so it shows the gradient at (20, 44).
        const int cx = p[0] / 8 * 8 + 4, cy = p[1] / 8 * 8 + 4;
        EXPECT_TRUE(PixelNear(ScreenPixel(p[0], p[1]), gradient[static_cast<size_t>(cy * 64 + cx)], false))
            << p[0] << "," << p[1];
    }
    // A parameter of 0 or below gives a cell of one pixel instead of dividing by zero. The cell
    // offset of (cell + 1) / 2 texels lands on the next texel for one-pixel cells.
    Frame([&] {
        DrawRect(0, 0, 64, 64, background, 0);
        DrawRect(0, 0, 64, 64, white, 0x10C, 0xFFFFFFFFu, -3);
    });
    EXPECT_TRUE(PixelNear(ScreenPixel(10, 20), gradient[21 * 64 + 11], false));
}

TEST_F(BlendDraw, BlurSpreadsALineAlongOneAxis)
{
    Make(64, 64);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    struct Case {
        const char* name;
        float param;
        bool vertical;
        int shader;
    };
    // Kernel 15: centre 0.375, taps at ±1.2 texels weighing 0.3125 each.
    const Case cases[] = {{"horizontal", 1, false, 135}, {"vertical", 6, true, 135}, {"negative", -4, false, 135}};
    for (const Case& c : cases) {
        Frame([&] {
            // The lit line runs across the blur axis: a column at x = 32 for horizontal blurs, a
            // row at y = 32 for the vertical case.
            if (c.vertical)
                FillRect(0, 32, 64, 33, 0xFFFFFFFFu);
            else
                FillRect(32, 0, 33, 64, 0xFFFFFFFFu);
            // Drawing the white texture with 0x10D replaces the screen with a blurred copy; params
            // 1, 6 and −4 all select kernel shader 135.
            DrawRect(0, 0, 64, 64, white, 0x10D, 0xFFFFFFFFu, c.param);
            EXPECT_EQ(device->GetCurrentPixelShader(), c.shader) << c.name;
        });
        // From 30 to 34 across the line: the centre keeps 0.375 of white, about 0x60, its
        // neighbours about 0x50, and two pixels away nothing remains.
        const uint32_t expected[] = {0xFF000000u, 0xFF505050u, 0xFF606060u, 0xFF505050u, 0xFF000000u};
        for (int i = 0; i < 5; ++i) {
            const int at = 30 + i;
            const uint32_t px = c.vertical ? ScreenPixel(10, at) : ScreenPixel(at, 10);
            EXPECT_TRUE(PixelNear(px, expected[i], false)) << c.name << " at " << at;
        }
    }
}

TEST_F(BlendDraw, SecondIdenticalDestinationDrawKeepsTheTargetAlpha)
{
    Make(16, 16);
    MTextureRecord* target = device->CreateTexture(16, 16, D3DFMT_A8R8G8B8, true, 1);
    MTextureRecord* tex = SolidTexture(0xFF202020u);
    // SceneInto clears target to 0x80102030 first; the second 0x100 draw's copy of the target must
    // include the first draw's result.
    SceneInto(target, 0x80102030u, [&] {
        display->SetCamera2D(0, 0, 1.0f, 0);
        DrawRect(0, 0, 16, 16, tex, 0x100);
        DrawRect(0, 0, 16, 16, tex, 0x100);
    });
    // Linear dodge twice: 0x10 + 0x20 + 0x20 and so on; the alpha stays the target's.
    EXPECT_TRUE(PixelNear(TexturePixel(target, 5, 5), 0x80506070u));
}

TEST_F(BlendDraw, ShaderIndicesFollowTheWordTextureAndParameter)
{
    Make(8, 8);
    MTextureRecord* a8 = A8Texture(device, 0xFF);
    MTextureRecord* argb = SolidTexture(0xFFFFFFFFu);
    struct Case {
        MBlendMode word;
        bool a8;
        float param;
        int shader;
    };
    // Covers variants on A8, a destination composite, a blur parameter, a basic mode outside the
    // table (0x09, drawn with shader 0) and an inverted-subtract variant; all share one frame, so
    // each index is read right after its own draw.
    const Case cases[] = {{0x11, true, 0, 90},    {0x13, true, 0, 92}, {0x105, false, 0, 126},
                          {0x10D, false, 7, 136}, {0x09, false, 0, 0}, {0x15, false, 0, 31}};
    Frame([&] {
        for (const Case& c : cases) {
            DrawRect(0, 0, 4, 4, c.a8 ? a8 : argb, c.word, 0xFFFFFFFFu, c.param);
            EXPECT_EQ(device->GetCurrentPixelShader(), c.shader) << Hex(c.word);
        }
    });
}

TEST_F(BlendDraw, RuleTransitionFadesByTheRuleTexture)
{
    Make(8, 8);
    // The white texture matches the 4 × 1 rule, pairing each screen pixel with one rule value.
    MTextureRecord* tex = SolidTexture(0xFFFFFFFFu, 4, 1);
    MTextureRecord* rule = device->CreateTexture(4, 1, D3DFMT_A8R8G8B8, false, 1);
    // Only the rule's red channel varies.
    const uint32_t ramp[4] = {0xFF000000u, 0xFF550000u, 0xFFAA0000u, 0xFFFF0000u};
    device->UploadTexture(rule, 0, {0, 0, 4, 1}, ramp, 16);
    Frame([&] {
        // Registers 0 and 1 carry the phase and the inverse vagueness in their first components.
        const float phase[4] = {0.5f, 0, 0, 0}, invVague[4] = {2.0f, 0, 0, 0};
        device->GetDevice()->SetPixelShaderConstantF(0, phase, 1);
        device->GetDevice()->SetPixelShaderConstantF(1, invVague, 1);
        MDrawVertex v[4];
        RectVertices(v, 0, 0, 4, 1, 0x00000000u); // the vertex colour is not used
        MDrawVertex2 q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = {v[i].x, v[i].y, 5.0f, v[i].color, v[i].u, v[i].v, v[i].u, v[i].v};
        device->DrawRuleTransitionQuad(q, tex, rule);
        EXPECT_EQ(device->GetCurrentPixelShader(), -1); // unbound: the next blend mode picks one
        // z must come back as given: the draw does not write into the caller's array.
        EXPECT_FLOAT_EQ(q[0].z, 5.0f);
    });
    // With phase 0.5 and inverse vagueness 2, rule values 0, 0x55, 0xAA and 0xFF come out as
    // black, 0xAA, white and white.
    const uint32_t expected[4] = {0xFF000000u, 0xFFAAAAAAu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(PixelNear(ScreenPixel(x, 0), expected[x], false)) << x;
}

TEST_F(BlendDraw, UntexturedDrawsLeaveTheCallersVerticesAlone)
{
    Make(16, 16);
    Frame([&] {
        MDrawVertex quad[4];
        // RectVertices takes screen coordinates; the hand-built shapes below subtract 8, half this
        // screen's size, to reach the same world space.
        RectVertices(quad, 0, 0, 8, 8, 0xFF00FF00u);
        MDrawVertex before[4];
        std::copy(quad, quad + 4, before);
        device->DrawUntexturedQuad(quad);
        // Drawing the array twice only works if the first call leaves the positions unchanged,
        // which the loop checks.
        device->DrawUntexturedQuad(quad); // the second view of multi-view mode draws the same array
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(quad[i].x, before[i].x);
            EXPECT_EQ(quad[i].y, before[i].y);
        }
        MDrawVertex tri[3] = {{0 - 8, 8 - 8, 0, 0xFFFF0000u, 0, 0},
                              {8 - 8, 8 - 8, 0, 0xFFFF0000u, 0, 0},
                              {0 - 8, 16 - 8, 0, 0xFFFF0000u, 0, 0}};
        device->DrawUntexturedTriangle(tri);
        MDrawVertex fan[5] = {{12 - 8, 8 - 8, 0, 0xFF0000FFu, 0, 0},
                              {16 - 8, 8 - 8, 0, 0xFF0000FFu, 0, 0},
                              {16 - 8, 16 - 8, 0, 0xFF0000FFu, 0, 0},
                              {8 - 8, 16 - 8, 0, 0xFF0000FFu, 0, 0},
                              {8 - 8, 12 - 8, 0, 0xFF0000FFu, 0, 0}};
        device->DrawUntexturedFan(fan, 5);
        EXPECT_EQ(device->GetCurrentPixelShader(), kPixelShaderFlatColor);
    });
    // The quad covers 0–7 on both axes; (8, 8) is outside the quad, the triangle and the fan; (1,
    // 9) is inside the red triangle (0, 8), (8, 8), (0, 16), while (7, 15) lies past its long
    // edge; (14, 14) is inside the blue fan.
    EXPECT_TRUE(PixelNear(ScreenPixel(0, 0), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(ScreenPixel(7, 7), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 8), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(1, 9), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(7, 15), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(14, 14), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 8), 0xFF000000u));
}

TEST_F(BlendDraw, DestinationBoundsLimitTheCopyAndOffScreenBoundsCopyNothing)
{
    Make(64, 48);
    MTextureRecord* tex = SolidTexture(0xFF404040u);
    Frame([&] {
        FillRect(0, 0, 64, 48, 0xFF202020u);
        // World bounds of screen (10, 10)-(30, 20): the copy covers just that region.
        device->SetDestinationBounds(-22, -14, -2, -4);
        DrawRect(10, 10, 30, 20, tex, 0x100);
        ASSERT_NE(device->GetDestinationTexture(), nullptr);
        EXPECT_EQ(device->GetDestinationTexture()->width, 20);
        EXPECT_EQ(device->GetDestinationTexture()->height, 10);
        // The bounds were used up by that draw: the next one copies the whole screen.
        EXPECT_TRUE(device->PrepareDestination(0x100, 0));
        EXPECT_EQ(device->GetDestinationTexture()->width, 64);
        // Bounds entirely off screen copy nothing; the draw falls back to plain alpha.
        device->SetDestinationBounds(100, 100, 120, 120);
        EXPECT_FALSE(device->PrepareDestination(0x100, 0));
        // Bounds are set again because the PrepareDestination call above used them up.
        device->SetDestinationBounds(100, 100, 120, 120);
        DrawRect(40, 30, 50, 40, tex, 0x100, 0x80FFFFFFu);
        // Shader 0 is plain alpha, the fallback when nothing was copied.
        EXPECT_EQ(device->GetCurrentPixelShader(), 0);
    });
    EXPECT_TRUE(PixelNear(ScreenPixel(15, 15), 0xFF606060u, false)); // 0x20 + 0x40
    EXPECT_TRUE(PixelNear(ScreenPixel(5, 5), 0xFF202020u, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(45, 35), 0xFF303030u, false)); // 0x40 at half alpha over 0x20
}

TEST_F(BlendDraw, StripsDrawTheirBandAndLeaveTheVerticesAsGiven)
{
    Make(16, 16);
    MTextureRecord* tex = SolidTexture(0xFF00C0FFu);
    // Two bands of a 3 x 2 grid: for every column the upper vertex, then the lower one.
    MDrawVertex strip[6];
    // Columns at screen x 2, 8 and 14 and rows at y 4 and 10, shifted by −8 into world space; z =
    // 3 must also come back unchanged.
    const float xs[3] = {2, 8, 14};
    for (int i = 0; i < 3; ++i) {
        strip[2 * i] = {xs[i] - 8, 4 - 8, 3.0f, 0xFFFFFFFFu, 0, 0};
        strip[2 * i + 1] = {xs[i] - 8, 10 - 8, 3.0f, 0xFFFFFFFFu, 0, 1};
    }
    MDrawVertex before[6];
    std::copy(strip, strip + 6, before);
    Frame([&] { device->DrawTexturedStrip(strip, 4, tex, 0, 0, 0, 0); });
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(strip[i].x, before[i].x);
        EXPECT_EQ(strip[i].y, before[i].y);
        EXPECT_EQ(strip[i].z, before[i].z);
    }
    // The band covers x 2–13 and y 4–9: (2, 4) and (13, 9) are its corners, and one pixel past
    // each edge stays black.
    EXPECT_TRUE(PixelNear(ScreenPixel(2, 4), 0xFF00C0FFu));
    EXPECT_TRUE(PixelNear(ScreenPixel(13, 9), 0xFF00C0FFu));
    EXPECT_TRUE(PixelNear(ScreenPixel(1, 4), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(14, 9), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 10), 0xFF000000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 3), 0xFF000000u));
}
