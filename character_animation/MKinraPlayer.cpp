/*
 * Builds a character player from its character document and keeps its loading within limits. Setup
 * makes the main motion player through the virtual CreateMotionPlayer and then calls Load. Load
 * resets every field and transform control, starts the base chara and motion, and hands the
 * metadata to SetupControls. SetupControls clears all controls and reloads each section. Each
 * section counts what it makes through TakeDocumentObjects against kMostDocumentObjects and limits
 * its item warnings through MayWarnOfItem. GetLayerPosition and DrawSelected read back the loaded
 * state.
 */
#include "character_animation/MKinraPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "character_animation/KPMotionPlayerPort.h"
#include "src/core/base/DebugLog.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/psb/PSBObject.h"

using namespace kinra;

// No motion player exists yet, so MainMotion, which reads the front of m_motionPlayers, must not
// be called before Setup.
MKinraPlayer::MKinraPlayer(MMotionManager* host, const PSBObject* document) : m_host(host), m_document(document) {}

// Clear runs in the body, so the controls and tables are emptied before any member is destroyed.
MKinraPlayer::~MKinraPlayer() { Clear(); }

std::unique_ptr<KPMotionPort> MKinraPlayer::CreateMotionPlayer(MMotionManager* host, const std::string& name)
{
    // The real MMotionPlayer is wrapped in the KPMotionPlayerPort adapter, so the rest of the
    // player only ever sees the KPMotionPort seam.
    return std::make_unique<KPMotionPlayerPort>(std::make_unique<MMotionPlayer>(host, name));
}

// The port copies itself, so the clone keeps the concrete kind of `source`.
std::unique_ptr<KPMotionPort> MKinraPlayer::CloneMotionPlayer(const KPMotionPort& source) { return source.Clone(); }

void MKinraPlayer::Setup()
{
    // The main player is made with an empty name and marked as the character player.
    std::unique_ptr<KPMotionPort> main = CreateMotionPlayer(m_host, "");
    main->SetCharacterFlag();
    // It has to be pushed first, because MainMotion reads front() and Load below already uses it.
    m_motionPlayers.push_back(std::move(main));
    Load();
}

void MKinraPlayer::Load()
{
    // A root without "metadata" cannot be set up: refused like a missing required key.
    const PSBValueRef metadata = m_document->Root().GetKey("metadata");
    // "format" and "version" are informational; neither changes the set-up.

    m_baseScale = m_inverseScale = 1.0f;
    // Every field is reset here, so a repeated Load starts from the same defaults as a fresh
    // player.
    m_bustScale = m_hairScale = m_partsScale = 1.0f;
    m_queuing = m_forceStep = false;
    m_wind.reset();
    m_mirrored = false;
    // A count of 1 with phase 0 makes every Step run: the counter becomes (0 + 1) % 1 = 0, which
    // equals the phase.
    m_roundRobinCount = 1;
    m_roundRobinPhase = m_roundRobinCounter = 0;
    m_accumulatedTime = 0.0f;
    m_stereoEnabled = false;
    m_stereoParameters[0] = 1.0f;
    m_stereoParameters[1] = 0.2f;
    m_selectedMotionPlayer = 0;
    m_stereoPlayerCount = 2;
    m_stereoDirty = true;
    std::fill(std::begin(m_windParameters), std::end(m_windParameters), 0.0f);

    // The component counts are 2 for x and y, 1 for scale, 4 for the colour bytes and 1 for the
    // filter amount. The controls are new objects, so any easing left from an earlier load is
    // dropped.
    m_coord = std::make_unique<KPTransitionControl>(2);
    m_scale = std::make_unique<KPTransitionControl>(1);
    m_color = std::make_unique<KPTransitionControl>(4);
    m_rotation = std::make_unique<KPRotateControl>();
    m_filterAmount = std::make_unique<KPTransitionControl>(1);
    // One two-component velocity each for the bust, the hair and the parts, in that order.
    for (auto& velocity : m_bodyVelocity)
        velocity = std::make_unique<KPTransitionControl>(2);
    m_bodyRotation = std::make_unique<KPRotateControl>();
    std::memset(m_bodyOffset, 0, sizeof m_bodyOffset);

    const float origin[2] = {0.0f, 0.0f};
    const float one = 1.0f;
    // The targets are given with time 0 and without queuing, so the controls start at these
    // values.
    m_coord->SetTarget(origin, false, 0.0f, 1.0f);
    m_scale->SetTarget(&one, false, 0.0f, 1.0f);
    m_rotation->SetTarget(0.0f, 0.0f, 1.0f, false);
    // SetColor splits the value low byte first: 0x808080ff gives 255, 128, 128, 128.
    SetColor(0x808080ffu, 0.0f, 0.0f);
    m_filterAmount->SetTarget(origin, false, 0.0f, 1.0f);
    // Forcing a step makes the next Step run at least one sub-step even when dt is 0, so the new
    // targets reach the variables.
    m_forceStep = true;

    const PSBValueRef base = metadata.GetKey("base");
    // The base chara and motion are required keys of metadata.base.
    MainMotion().SetChara(base.GetKey("chara").ToString(), 0);
    MainMotion().Play(base.GetKey("motion").ToString(), 0);
    SetupControls(metadata);
}

void MKinraPlayer::SetupControls(const PSBValueRef& metadata)
{
    // Clear empties every control and resets the object count, so a reload neither adds to stale
    // controls nor inherits the old count.
    Clear();
    m_mirrored = metadata.GetKey("mirror").ToBool();
    KPMotionPort& main = MainMotion();
    KPRootTransform root = main.GetRoot();
    // The root is only written when it differs: flipX follows the mirror flag and flipY is forced
    // false.
    if (root.flipX != m_mirrored || root.flipY) {
        root.flipX = m_mirrored;
        root.flipY = false;
        main.SetRoot(root);
    }
    // The transforms land on their targets and the main player is progressed by 0, so the
    // character starts at rest before the controls are read.
    Skip();
    main.Progress(0.0f);
    m_baseScale = metadata.GetKey("scale").ToFloat();
    float s = 1.0f;
    // Stepping by 0 reads the current scale, which is 1 after Skip. With a metadata scale of 2 the
    // inverse scale becomes 0.5.
    m_scale->Step(&s, 0.0f);
    m_inverseScale = 1.0f / (m_baseScale * s);

    PSBValueRef member;
    // Sections read through FindKey are optional. Those read through GetKey are required.
    if (metadata.FindKey("variableList", &member))
        LoadVariableList(member);
    LoadBustControl(metadata.GetKey("bustControl"));
    LoadPendControl(metadata.GetKey("hairControl"), kOwnerHair);
    LoadPendControl(metadata.GetKey("partsControl"), kOwnerParts);
    LoadEyeControl(metadata.GetKey("eyeControl"));
    LoadEyebrowControl(metadata.GetKey("eyebrowControl"));
    LoadMouthControl(metadata.GetKey("mouthControl"));
    LoadTransitionControl(metadata.GetKey("transitionControl"));
    if (metadata.FindKey("selectorControl", &member))
        LoadSelectorControl(member);
    LoadClampControl(metadata.GetKey("clampControl"));
    LoadLoopControl(metadata.GetKey("loopControl"));
    LoadMirrorControl(metadata.GetKey("mirrorControl"));
    if (metadata.FindKey("instantVariableList", &member))
        LoadInstantVariableList(member);
    LoadTimelineControl(metadata.GetKey("timelineControl"));
    if (metadata.FindKey("stereovisionControl", &member))
        LoadStereovisionControl(member);
    if (metadata.FindKey("charaProfile", &member))
        LoadCharaProfile(member);
}

bool MKinraPlayer::TakeDocumentObjects(uint64_t count, const char* section)
{
    // The test is written as a subtraction so that the held count plus `count` cannot overflow.
    // With 16380 held, 4 more fit (giving 16384) but 5 do not, and a refused take adds nothing.
    if (count <= kMostDocumentObjects - m_documentObjects) {
        m_documentObjects += count;
        return true;
    }
    // The flag is not reset by Clear, so the line is said at most once in the player's life.
    if (!m_documentFullSaid) {
        m_documentFullSaid = true;
        const std::string name = m_document && !m_document->Name().empty() ? m_document->Name() : "(unnamed)";
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "kinra: character document %s would make more than %llu controls, poses, steps and keys; from its "
                 "\"%s\" on, what goes past them is not made\n",
                 ShownInLog(name).c_str(), static_cast<unsigned long long>(kMostDocumentObjects), section);
    }
    return false;
}

bool MKinraPlayer::MayWarnOfItem()
{
    // The first 16 calls return true.
    if (m_itemLines < kMostItemLines)
        return ++m_itemLines, true;
    // The 17th call logs that the rest are left out, and every later call returns false without a
    // line.
    if (m_itemLines++ == kMostItemLines) {
        const std::string name = m_document && !m_document->Name().empty() ? m_document->Name() : "(unnamed)";
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "kinra: character document %s: further lines about its items are left out\n",
                 ShownInLog(name).c_str());
    }
    return false;
}

void MKinraPlayer::LoadVariableList(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef variable = list.Item(i);
        const std::string label = variable.GetKey("label").ToString();
        const PSBValueRef frameList = variable.GetKey("frameList");
        // Each variable costs 1 plus its frame count. When it does not fit, the rest of the list
        // is dropped.
        if (!TakeDocumentObjects(1 + uint64_t(frameList.Count()), "variableList"))
            return;
        std::vector<std::pair<std::string, float>> frames;
        for (uint32_t j = 0; j < frameList.Count(); ++j) {
            const PSBValueRef frame = frameList.Item(j);
            frames.emplace_back(frame.GetKey("label").ToString(), frame.GetKey("frame").ToFloat());
        }
        auto it = std::find_if(m_variableList.begin(), m_variableList.end(),
                               [&](const VariableEntry& entry) { return entry.label == label; });
        // A repeated label replaces the earlier entry's frames in place and keeps its position.
        if (it != m_variableList.end())
            it->frames = std::move(frames);
        else
            m_variableList.push_back({label, std::move(frames)});
    }
}

void MKinraPlayer::EraseVariableListEntry(const std::string& label)
{
    auto it = std::find_if(m_variableList.begin(), m_variableList.end(),
                           [&](const VariableEntry& entry) { return entry.label == label; });
    if (it != m_variableList.end())
        m_variableList.erase(it);
}

void MKinraPlayer::LoadInstantVariableList(const PSBValueRef& list)
{
    // Each name costs one object even when the set already holds it. Loading stops at the first
    // name that does not fit.
    for (uint32_t i = 0; i < list.Count() && TakeDocumentObjects(1, "instantVariableList"); ++i)
        m_instantVariables.insert(list.Item(i).ToString());
}

bool MKinraPlayer::GetLayerPosition(const std::string& name, float* x, float* y)
{
    MotionShape shape;
    KPMotionPort& main = MainMotion();
    // Only a point shape yields a position.
    if (!main.FindLayerShape(name, &shape) || shape.type != kMotionShapePoint)
        return false;
    float px = shape.p[0];
    float py = shape.p[1];
    const float a = m_bodyRotation->Angle();
    // The point is rotated about the root by the body angle once the angle exceeds float epsilon.
    // With an angle of π/2 and the root at (0, 0), the point (1, 0) becomes (0, 1), and an inverse
    // scale of 0.5 then gives (0, 0.5).
    if (std::fabs(a) > 1.1920929e-07f) {
        const KPRootTransform root = main.GetRoot();
        const float c = static_cast<float>(std::cos(static_cast<double>(a)));
        const float s = static_cast<float>(std::sin(static_cast<double>(a)));
        const float dx = px - root.x;
        const float dy = py - root.y;
        px = root.x + dx * c - dy * s;
        py = root.y + dy * c + dx * s;
    }
    *x = m_inverseScale * px;
    *y = m_inverseScale * py;
    return true;
}

void MKinraPlayer::RegisterOwner(const std::string& name, int32_t kind, uint32_t index)
{
    // emplace leaves an existing name untouched, so the first owner wins.
    m_owners.emplace(name, Owner{kind, index});
}

void MKinraPlayer::Clear()
{
    // Clear keeps the motion players, the transform controls and the scalars. It only empties the
    // document-made controls and tables.
    m_owners.clear();
    ClearBust();
    ClearPendulums(kOwnerHair);
    ClearPendulums(kOwnerParts);
    m_eyes.clear();
    m_eyebrows.clear();
    m_mouths.clear();
    m_clamps.clear();
    m_transitions.clear();
    m_selectors.clear();
    m_loops.clear();
    m_mirrorPatterns.clear();
    m_mirroredNames.clear();
    m_unmirroredNames.clear();
    ClearTimelines();
    m_stereoMatches.clear();
    m_variableList.clear();
    m_instantVariables.clear();
    m_hasProfile = false;
    m_profileHeight = 0.0f;
    m_pixelMarkers.clear();
    m_documentObjects = 0;
}

void MKinraPlayer::DrawSelected()
{
    // The selection is clamped to the last player. With 2 players and a selection of 5, index 1
    // draws.
    const size_t index = std::min<size_t>(m_selectedMotionPlayer, m_motionPlayers.size() - 1);
    KPMotionPort& player = *m_motionPlayers[index];
    player.BuildDrawList(player.GetColor());
}
