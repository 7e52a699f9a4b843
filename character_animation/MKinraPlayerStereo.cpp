// Stereovision (a second motion player per view with each matched variable squeezed into a
// shifted sub-range) and the character profile.
#include "character_animation/MKinraPlayer.h"

using namespace kinra;

// Each listed name is kept only when the main motion gives it a range with max greater than min
// and one document object can be taken for it; a refusal of that object ends the loop, so later
// names are dropped too.
void MKinraPlayer::LoadStereovisionControl(const PSBValueRef& section)
{
    const PSBValueRef list = section.GetKey("variableMatchList");
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const std::string name = list.Item(i).ToString();
        float min = 0.0f;
        float max = 0.0f;
        if (!MainMotion().GetVariableRange(name, &min, &max) || !(max > min))
            continue;
        if (!TakeDocumentObjects(1, "stereovisionControl"))
            break;
        m_stereoMatches.emplace(name, StereoMatch{min, max, {}});
        // A matched variable starts at zero, and the pairs are built at the end even when no name
        // matched.
        SetVariable(name, 0.0f, 0.0f, 0.0f);
    }
    RebuildStereovision();
}

// A second player, cloned from the main motion, exists only while stereo is on and at least one
// variable matched; turning stereo off removes it, and the pairs are rebuilt only when marked
// dirty.
void MKinraPlayer::StepStereovision()
{
    if (m_stereoEnabled) {
        if (m_motionPlayers.size() == 1 && !m_stereoMatches.empty())
            m_motionPlayers.push_back(CloneMotionPlayer(MainMotion()));
    } else if (m_motionPlayers.size() == 2) {
        m_motionPlayers.pop_back();
    }
    if (m_stereoEnabled && m_stereoDirty) {
        RebuildStereovision();
        m_stereoDirty = false;
    }
}

void MKinraPlayer::RebuildStereovision()
{
    // k is the share of each range that the views' starting points spread across; the rest, 1 - k,
    // is the width each view keeps.
    const float k = m_stereoParameters[0] * m_stereoParameters[1];
    // Fewer than two views would divide by zero: one player maps the whole range unchanged.
    const uint32_t n = m_stereoPlayerCount;
    for (auto& [name, match] : m_stereoMatches) {
        const float range = match.max - match.min;
        match.pairs.clear();
        if (n < 2) {
            match.pairs.emplace_back(1.0f, 0.0f);
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Example: min 0, max 10, k 0.5, n 3 gives starts 5, 2.5 and 0, scale 0.5 for every
            // view, so view 0 maps 0..10 onto 5..10.
            const float lo = match.min + static_cast<float>(n - 1 - i) * (range * k) / static_cast<float>(n - 1);
            const float scale = ((lo + (1.0f - k) * range) - lo) * (1.0f / range);
            const float offset = lo - match.min * scale;
            match.pairs.emplace_back(scale, offset);
        }
    }
}

// The profile counts as loaded even when a refused object cuts the markers short.
void MKinraPlayer::LoadCharaProfile(const PSBValueRef& section)
{
    m_hasProfile = true;
    m_profileHeight = section.GetKey("height").ToFloat();
    const PSBValueRef markers = section.GetKey("pixelMarker");
    std::vector<std::string> names;
    markers.KeyNames(&names);
    for (const std::string& name : names) {
        if (!TakeDocumentObjects(1, "charaProfile"))
            return;
        m_pixelMarkers.push_back({name, markers.GetKey(name).ToFloat()});
    }
}
