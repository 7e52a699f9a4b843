/*
 * Builds the GLSL 3.30 source for the device's shader table from an index. Vertex text is a shared
 * header and DeviceState block plus a main. That main either places pre-transformed pixels (index
 * 6) or multiplies by the first four vertex constants and fills the extra coordinate sets the
 * index asks for. Pixel text adds Write, which applies the alpha test, and a body chosen by
 * decoding the index into a key. The textured bodies share SourceColour, and destination blending
 * hands kinds it does not list to BlurBody.
 */
#include "src/win/d3d/GLShaderSource.h"

#include "src/core/display/MBlendMode.h"

#include <sstream>

namespace {

// Device state every shader may read: the pixel-centre shift (1/viewport width, 1/viewport
// height), the viewport (x, y, width, height), the alpha test (reference in 0..255, enabled,
// comparison), and whether sampler 0 holds a texture (for the fixed pipeline).
const char* kDeviceStateGLSL =
    "layout(std140) uniform DeviceState {\n"
    "    vec4 pixelOffset;\n"
    "    vec4 viewportRect;\n"
    "    vec4 alphaTest;\n"
    "    vec4 misc;\n"
    "};\n";

// Each std140 vec4 holds one register: 8 vertex constants here, 4 pixel constants and 4
// device-state rows, the sizes of the device's own register arrays.
const char* kVertexHeader =
    "#version 330 core\n"
    "layout(location = 0) in vec4 aPos;\n"
    "layout(location = 1) in vec4 aColor;\n"
    "layout(location = 2) in vec2 aUV0;\n"
    "layout(location = 3) in vec2 aUV1;\n"
    "layout(std140) uniform VSConstants { vec4 vc[8]; };\n"
    "out vec4 vColor;\n"
    "out vec2 vUV0;\n"
    "out vec2 vUV1;\n"
    "out vec2 vUV2;\n";

const char* kPixelHeader =
    "#version 330 core\n"
    "in vec4 vColor;\n"
    "in vec2 vUV0;\n"
    "in vec2 vUV1;\n"
    "in vec2 vUV2;\n"
    "uniform sampler2D s0;\n"
    "uniform sampler2D s1;\n"
    "uniform sampler2D s2;\n"
    "layout(std140) uniform PSConstants { vec4 c[4]; };\n"
    "out vec4 fragColor;\n";

// The alpha test runs after the shader on the 8-bit output alpha, as the fixed stage does.
const char* kWriteGLSL =
    "void Write(vec4 o) {\n"
    "    if (alphaTest.y != 0.0) {\n"
    "        float a = floor(clamp(o.a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "        float r = alphaTest.x;\n"
    "        int f = int(alphaTest.z);\n"
    "        bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
    "                    (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
    "        if (!pass) discard;\n"
    "    }\n"
    "    fragColor = o;\n"
    "}\n";

// Source colour of the textured shaders: texture times vertex colour, the A8 and doubling
// adjustments, optionally the filter.
std::string SourceColour(int isA8, int variant, int filter)
{
    std::ostringstream s;
    s << "    vec4 t = texture(s0, vUV0);\n";
    if (isA8)
        s << "    vec4 s = vec4(vColor.rgb, t.a * vColor.a);\n";
    else
        s << "    vec4 s = t * vColor;\n";
    if (variant)
        s << "    s.rgb *= 2.0;\n";
    // The filters read c[0]. Filter 1 moves the colour toward c[0].rgb by c[0].a, and 2 and 3 add
    // or subtract c[0].rgb scaled by c[0].a. Filter 4 moves toward the inverted colour, reaching 1
    // - s at c[0].a = 1 (s = 0.2 gives 0.2 + 0.6 = 0.8).
    switch (filter) {
    case 1: s << "    s.rgb = s.rgb + c[0].a * (c[0].rgb - s.rgb);\n"; break;
    case 2: s << "    s.rgb = s.rgb + c[0].rgb * c[0].a;\n"; break;
    case 3: s << "    s.rgb = s.rgb - c[0].rgb * c[0].a;\n"; break;
    case 4: s << "    s.rgb = s.rgb + c[0].a * (vec3(1.0) - 2.0 * s.rgb);\n"; break;
    default: break;
    }
    return s.str();
}

std::string NormalBody(const MPixelShaderKey& k)
{
    std::ostringstream s;
    s << SourceColour(k.isA8, k.variant, k.filter);
    if (k.group == 1)
        s << "    s.rgb = vec3(1.0) - s.rgb;\n";
    if (k.group == 2)
        s << "    s.rgb *= s.a;\n";
    if (k.mask)
        s << "    s.a *= texture(s1, vUV1).g;\n";
    s << "    Write(s);\n";
    return s.str();
}

struct BlurTap {
    float offset, weight;
};

std::string BlurBody(int kind)
{
    static const BlurTap k14[] = {{0.5f, 0.5f}};
    static const BlurTap k15[] = {{0.0f, 0.375f}, {1.2f, 0.3125f}};
    static const BlurTap k16[] = {{0.0f, 0.322581f}, {1.28571f, 0.33871f}};
    static const BlurTap k17[] = {{0.0f, 0.227027f}, {1.38462f, 0.316216f}, {3.23077f, 0.0702703f}};
    static const BlurTap k18[] = {
        {0.0f, 0.185714f}, {1.42105f, 0.288701f}, {3.31579f, 0.103636f}, {5.21053f, 0.0148052f}};
    // Taps past offset 0 are sampled twice, at plus and minus offset times c[2].xy, so the weights
    // sum to 1 counting both sides: for 15, 0.375 + 2 * 0.3125 = 1. Any kind other than 15 to 18
    // gets the single 0.5 tap.
    const BlurTap* taps = k14;
    int n = 1;
    switch (kind) {
    case 15:
        taps = k15;
        n = 2;
        break;
    case 16:
        taps = k16;
        n = 2;
        break;
    case 17:
        taps = k17;
        n = 3;
        break;
    case 18:
        taps = k18;
        n = 4;
        break;
    default: break;
    }
    std::ostringstream s;
    s.precision(9);
    s << "    vec3 f = vec3(0.0);\n";
    for (int i = 0; i < n; ++i) {
        if (taps[i].offset == 0.0f) {
            s << "    f += " << taps[i].weight << " * texture(s2, vUV2).rgb;\n";
        } else {
            s << "    f += " << taps[i].weight << " * texture(s2, vUV2 + " << taps[i].offset << " * c[2].xy).rgb;\n";
            s << "    f += " << taps[i].weight << " * texture(s2, vUV2 - " << taps[i].offset << " * c[2].xy).rgb;\n";
        }
    }
    return s.str();
}

std::string DestinationBody(const MPixelShaderKey& k)
{
    std::ostringstream s;
    s << SourceColour(k.isA8, k.variant, 0);
    if (k.mask)
        s << "    s.a *= texture(s1, vUV1).g;\n";
    // Kind 0 writes the source as is; every other kind combines S with the destination d read from
    // sampler 2.
    if (k.destKind == 0) {
        s << "    Write(s);\n";
        return s.str();
    }
    s << "    float a = s.a;\n"
         "    vec3 d = texture(s2, vUV2).rgb;\n"
         "    vec3 S = s.rgb;\n";
    switch (k.destKind) {
    case 1: s << "    vec3 f = min(S + d, vec3(1.0));\n"; break;
    case 2: s << "    vec3 f = max(S + d - vec3(1.0), vec3(0.0));\n"; break;
    // Kinds 3 and 4 share one formula, switching per channel to the second branch at 0.5 of d for
    // kind 3 and of S for kind 4.
    case 3:
        s << "    vec3 f = mix(2.0 * S * d, vec3(1.0) - 2.0 * (vec3(1.0) - S) * (vec3(1.0) - d), "
             "step(vec3(0.5), d));\n";
        break;
    case 4:
        s << "    vec3 f = mix(2.0 * S * d, vec3(1.0) - 2.0 * (vec3(1.0) - S) * (vec3(1.0) - d), "
             "step(vec3(0.5), S));\n";
        break;
    case 5:
        // The exponent is 2(1 - S) for S up to 0.5, and 0.5 / S above that: S = 0.25 gives d^1.5,
        // and S = 1 gives the square root of d.
        s << "    vec3 e = mix(0.5 / max(S, vec3(1e-6)), 2.0 * (vec3(1.0) - S), vec3(lessThanEqual(S, vec3(0.5))));\n"
             "    vec3 f = pow(max(d, vec3(0.0)), e);\n";
        break;
    case 6: s << "    vec3 f = min(d / max(vec3(1.0) - S, vec3(1e-6)), vec3(1.0));\n"; break;
    case 7: s << "    vec3 f = max(vec3(1.0) - (vec3(1.0) - d) / max(S, vec3(1e-6)), vec3(0.0));\n"; break;
    case 8: s << "    vec3 f = max(S, d);\n"; break;
    case 9: s << "    vec3 f = min(S, d);\n"; break;
    case 10: s << "    vec3 f = abs(d - S);\n"; break;
    case 11: s << "    vec3 f = S + d - 2.0 * S * d;\n"; break;
    case 12: s << "    vec3 f = S * dot(d, vec3(0.298912, 0.586611, 0.114478));\n"; break;
    // Reads the destination at the corner of the c[2].xy grid cell holding vUV2, shifted by
    // c[2].zw.
    case 13: s << "    vec3 f = texture(s2, floor(vUV2 * c[2].xy) / c[2].xy + c[2].zw).rgb;\n"; break;
    default: s << BlurBody(k.destKind); break;
    }
    // The result fades from d to f by source alpha and keeps that alpha: a = 0.25, d = 0.4, f =
    // 0.8 gives 0.5.
    s << "    Write(vec4(d + a * (f - d), a));\n";
    return s.str();
}

std::string MaskBody(const MPixelShaderKey& k)
{
    std::ostringstream s;
    // Coverage is texture alpha times vertex alpha, optionally scaled by c[1].x and offset by
    // c[1].y. It is written to all four channels.
    s << "    float v = texture(s0, vUV0).a * vColor.a;\n";
    if (k.maskParam)
        s << "    v = clamp(v * c[1].x + c[1].y, 0.0, 1.0);\n";
    if (k.kind == MPixelShaderKey::kMaskCombined)
        s << "    v *= texture(s1, vUV1).g;\n";
    s << "    Write(vec4(v));\n";
    return s.str();
}

// Alpha is 1 at r = c[0].x and falls by c[1].x per unit below it, clamped to 0..1: c[0].x = 0.5,
// c[1].x = 4 and r = 0.3 give 0.2.
const char* kRuleBody =
    "    vec4 t = texture(s0, vUV0);\n"
    "    float r = texture(s1, vUV1).r;\n"
    "    Write(vec4(t.rgb, t.a * clamp((r - c[0].x) * c[1].x + 1.0, 0.0, 1.0)));\n";

// Video range BT.601 planes to RGB, scaled by the vertex colour.
const char* kYUVBody =
    "    float y = 1.164383 * (texture(s0, vUV0).r - 0.0627451);\n"
    "    float u = texture(s1, vUV0).r - 0.5;\n"
    "    float v = texture(s2, vUV0).r - 0.5;\n"
    "    vec3 rgb = vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u);\n"
    "    Write(vec4(clamp(rgb, 0.0, 1.0), 1.0) * vColor);\n";

// Texture colour with every other diagonal band of texSize texels shifted by texOffsetHatch
// dimmed to half alpha.
const char* kHatchBody =
    "    vec4 o = texture(s0, vUV0) * vColor;\n"
    "    vec2 p = vUV0 * c[1].xy + c[0].xy;\n"
    "    if (mod(floor((p.x + p.y) / max(c[1].z, 1.0)), 2.0) >= 1.0) o.a *= 0.5;\n"
    "    Write(o);\n";

const char* kFlatBody = "    Write(vColor);\n";

// misc.x says whether sampler 0 holds a texture; without one only the vertex colour is drawn.
const char* kFixedBody =
    "    vec4 t = misc.x != 0.0 ? texture(s0, vUV0) : vec4(1.0);\n"
    "    Write(t * vColor);\n";

} // namespace

std::string VertexShaderGLSL(int index)
{
    std::ostringstream s;
    s << kVertexHeader << kDeviceStateGLSL;
    s << "void main() {\n"
         "    vColor = aColor;\n"
         "    vUV0 = aUV0;\n"
         "    vUV1 = vec2(0.0);\n"
         "    vUV2 = vec2(0.0);\n";
    // Dividing by w restores ndc and z, with w taken as 1/aPos.w, or 1 when aPos.w is 0. On a
    // 640-wide viewport at 0, x = 0 gives win 0.5 and ndc -0.9984375.
    if (index == 6) {
        // Pre-transformed vertices are render-target pixels with centres on whole numbers.
        s << "    vec2 win = aPos.xy + vec2(0.5);\n"
             "    vec2 ndc = (win - viewportRect.xy) / viewportRect.zw * 2.0 - vec2(1.0);\n"
             "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "    gl_Position = vec4(ndc * w, aPos.z * w, w);\n"
             "}\n";
        return s.str();
    }
    s << "    vec4 p = vec4(dot(vc[0], aPos), dot(vc[1], aPos), dot(vc[2], aPos), dot(vc[3], aPos));\n"
         "    vec2 ndc = p.xy / p.w;\n";
    if (index == 2 || index == 3)
        s << "    vUV1 = aUV1;\n";
    if (index == 4 || index == 5)
        s << "    vUV1 = ndc * vec2(0.5, -0.5) + vc[4].xy;\n";
    // Indices 1, 3 and 5 map the screen position into the destination texture, scaled by vc[5].zw
    // and offset by vc[5].xy.
    if (index == 1 || index == 3 || index == 5)
        s << "    vUV2 = ndc * vc[5].zw + vc[5].xy;\n";
    // Rows are stored top first, so y is flipped; pixel centres move by half a pixel.
    s << "    gl_Position = vec4(p.x + p.w * pixelOffset.x, -p.y + p.w * pixelOffset.y, p.z, p.w);\n"
         "}\n";
    return s.str();
}

std::string PixelShaderGLSL(int index)
{
    std::ostringstream s;
    // Every body ends in Write, whose alpha test takes D3D comparison numbers. Function 8 always
    // passes, 2 to 7 are less, equal, less-equal, greater, not-equal and greater-equal, and any
    // other value discards. With reference 128 and function 7, alpha 0.5 rounds to 128 and passes.
    s << kPixelHeader << kDeviceStateGLSL << kWriteGLSL << "void main() {\n";
    if (index == kPixelShaderFixed) {
        s << kFixedBody << "}\n";
        return s.str();
    }
    // Indices other than the fixed one decode into a key whose kind picks the body; unlisted kinds
    // draw vertex colour only.
    const MPixelShaderKey key = DecodePixelShaderIndex(index);
    switch (key.kind) {
    case MPixelShaderKey::kNormal: s << NormalBody(key); break;
    case MPixelShaderKey::kDestination: s << DestinationBody(key); break;
    case MPixelShaderKey::kMaskFirst:
    case MPixelShaderKey::kMaskCombined: s << MaskBody(key); break;
    case MPixelShaderKey::kRuleTransition: s << kRuleBody; break;
    case MPixelShaderKey::kYUV: s << kYUVBody; break;
    case MPixelShaderKey::kHatch: s << kHatchBody; break;
    default: s << kFlatBody; break;
    }
    s << "}\n";
    return s.str();
}
