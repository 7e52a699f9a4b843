// What a character does to its motion players as a whole: coordinate, colour, scale, rotation and
// filter pushed into every player, the body motion the physics read, the clamped variable pairs
// and the mirrored variable names.
#include <cmath>

#include "character_animation/MKinraPlayer.h"
#include "src/core/base/DebugLog.h"

using namespace kinra;

// Animators are stepped by dt first; their values are then pushed into every motion player, and a
// root is written back only when one of its fields changed.
void MKinraPlayer::StepTransforms(float dt)
{
    float xy[2];
    m_coord->Step(xy, dt);
    float c[4];
    m_color->Step(c, dt);
    // c[3] fills the top byte and c[0] the lowest; for example, c = {255, 128, 0, 255} packs to
    // 0xFF0080FF.
    const uint32_t color = static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[2]) << 16 |
                           static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[0]);
    float s = 1.0f;
    m_scale->Step(&s, dt);
    // This is the reciprocal of the base scale times the animated scale; for example, base 2 and s
    // 0.5 give 1.
    m_inverseScale = 1.0f / (m_baseScale * s);
    const float theta = m_rotation->Step(dt);
    // The rotation animator gives radians, and kTwoPi radians make one turn of 360 degrees.
    const float degrees = theta * 360.0f / kTwoPi;
    float f = 0.0f;
    m_filterAmount->Step(&f, dt);
    f = f < 1.0f ? f : 1.0f;
    f = f > 0.0f ? f : 0.0f;

    for (auto& player : m_motionPlayers) {
        KPRootTransform root = player->GetRoot();
        bool changed = false;
        if (root.x != xy[0] || root.y != xy[1]) {
            root.x = xy[0];
            root.y = xy[1];
            changed = true;
        }
        if (root.scaleX != s || root.scaleY != s) {
            root.scaleX = root.scaleY = s;
            changed = true;
        }
        // Players that select by angle are not rotated; the angle is wrapped into [0, 360), so -90
        // becomes 270 and 725 becomes 5, then sent as a selection when it differs.
        if (player->SelectsByAngle()) {
            float d = degrees;
            while (d < 0.0f)
                d += 360.0f;
            while (d >= 360.0f)
                d -= 360.0f;
            if (player->SelectionAngle() != d)
                player->SelectByAngle(d, 2);
        } else if (root.angle != degrees) {
            root.angle = degrees;
            changed = true;
        }
        if (changed)
            player->SetRoot(root);
        player->SetColor(color);
        // For example, an amount of 0.4 applies filter 5 at strength 102, while zero switches the
        // filter off with filter 0.
        if (f > 0.0f)
            player->SetColorFilter(5, static_cast<uint32_t>(f * 255.0f));
        else
            player->SetColorFilter(0, 0);
    }
}

// Each of the three offsets adds its velocity times t, so it keeps growing until SkipBodyMotion
// zeroes it.
void MKinraPlayer::StepBodyMotion(float t)
{
    for (int i = 0; i < 3; ++i) {
        float v[2];
        m_bodyVelocity[i]->Step(v, t);
        m_bodyOffset[i][0] += v[0] * t;
        m_bodyOffset[i][1] += v[1] * t;
    }
    m_bodyRotation->Step(t);
}

void MKinraPlayer::SkipBodyMotion()
{
    for (int i = 0; i < 3; ++i) {
        m_bodyVelocity[i]->Skip();
        m_bodyOffset[i][0] = m_bodyOffset[i][1] = 0.0f;
    }
    m_bodyRotation->Skip();
}

// Disabled items take no document object; a refused object ends the list, and an item whose min
// equals max is still kept after the warning.
void MKinraPlayer::LoadClampControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        if (!TakeDocumentObjects(1, "clampControl"))
            return;
        KPClampEntry entry;
        entry.type = item.GetKey("type").ToInt();
        entry.varLR = item.GetKey("var_lr").ToString();
        entry.varUD = item.GetKey("var_ud").ToString();
        entry.min = item.GetKey("min").ToFloat();
        entry.max = item.GetKey("max").ToFloat();
        if (entry.min == entry.max && MayWarnOfItem())
            DebugLog(1, __FILE__, __LINE__, __func__, "kinra: clamp of '%s' and '%s' has an empty range.\n",
                     ShownInLog(entry.varLR).c_str(), ShownInLog(entry.varUD).c_str());
        m_clamps.push_back(std::move(entry));
    }
}

void MKinraPlayer::ApplyClampControls()
{
    // The present value is the stored value (0 when the name has none) plus the timeline
    // differences.
    auto present = [&](const std::string& name) {
        auto it = m_values.find(name);
        return (it != m_values.end() ? it->second : 0.0f) + AddTimelineDifferences(name);
    };
    for (const KPClampEntry& clamp : m_clamps) {
        float lr;
        float ud;
        const float range = clamp.max - clamp.min;
        if (range == 0.0f) {
            // An empty range would divide by zero; both ends are the minimum.
            lr = ud = clamp.min;
        } else {
            // Both values are mapped onto [-1, 1]; for example, min 0, max 10 and value 7.5 give x
            // = 0.5.
            float x = 2.0f * (present(clamp.varLR) - clamp.min) / range - 1.0f;
            float y = 2.0f * (present(clamp.varUD) - clamp.min) / range - 1.0f;
            // A point with either coordinate at zero keeps its place.
            if (x != 0.0f && y != 0.0f) {
                if (clamp.type == 0) {
                    // Type 0 pulls diagonal points inward: with x = y = 1, r = 1 and s ≈ 0.7071,
                    // len = 1, a = 1 and k = 1, so the point ends at (0.7071, 0.7071).
                    float r = std::fabs(x / y);
                    if (r > 1.0f)
                        r = 1.0f / r;
                    const float s = static_cast<float>(1.0 / std::sqrt(static_cast<double>(r * r + 1.0f)));
                    const float x1 = s * x;
                    const float y1 = s * y;
                    const float len = static_cast<float>(std::sqrt(static_cast<double>(x1 * x1 + y1 * y1)));
                    const float a = 1.0f - static_cast<float>(std::cos(static_cast<double>(r * kPi * 0.5f)));
                    const float k =
                        a * (static_cast<float>(std::sin(static_cast<double>(len * kPi * 0.5f))) / len - 1.0f) + 1.0f;
                    x = k * x1;
                    y = k * y1;
                } else if (clamp.type == 1) {
                    // Type 1 moves any point outside the unit circle onto it along its own angle;
                    // any other type keeps the square.
                    if (static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y))) > 1.0f) {
                        const double theta = std::atan2(static_cast<double>(y), static_cast<double>(x));
                        x = static_cast<float>(std::cos(theta));
                        y = static_cast<float>(std::sin(theta));
                    }
                }
            }
            // This maps back from [-1, 1] to [min, max].
            lr = (x + 1.0f) * 0.5f * range + clamp.min;
            ud = (y + 1.0f) * 0.5f * range + clamp.min;
        }
        // Only the left-right value is negated for a mirrored name.
        WriteVariable(clamp.varLR, IsMirroredName(clamp.varLR) ? -lr : lr);
        WriteVariable(clamp.varUD, ud);
    }
}

void MKinraPlayer::LoadMirrorControl(const PSBValueRef& section)
{
    const PSBValueRef list = section.GetKey("variableMatchList");
    // A refused object stops the list, so later patterns are not added.
    for (uint32_t i = 0; i < list.Count() && TakeDocumentObjects(1, "mirrorControl"); ++i)
        m_mirrorPatterns.push_back(list.Item(i).ToString());
}

// Each name's answer is cached in one of two sets, so the substring search over the patterns runs
// once per name while mirroring is on.
bool MKinraPlayer::IsMirroredName(const std::string& name)
{
    if (!m_mirrored)
        return false;
    if (m_mirroredNames.count(name))
        return true;
    if (m_unmirroredNames.count(name))
        return false;
    for (const std::string& pattern : m_mirrorPatterns) {
        if (name.find(pattern) != std::string::npos) {
            m_mirroredNames.insert(name);
            return true;
        }
    }
    m_unmirroredNames.insert(name);
    return false;
}
