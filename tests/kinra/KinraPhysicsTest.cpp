// Bust and pendulum physics and the wind on the recording fake motion player: loaded lists,
// sub-steps, the angle law, the bend sway, gusts and the shared random source's draws.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "character_animation/KPSharedRandom.h"
#include "src/core/random/MXorShift128.h"
#include "src/core/task/MTask.h"
#include "src/core/task/MThreadPool.h"
#include "tests/kinra/KinraTestSupport.h"

using kinra::KPFakeMotionPort;
using kinra::KPWindControl;
using Write = KPFakeMotionPort::Write;

namespace {

// Copies each recorded write's value in recording order, so comparing the result with a vector
// checks both the values and their sequence.
std::vector<float> Values(const std::vector<Write>& writes)
{
    std::vector<float> out;
    for (const Write& write : writes)
        out.push_back(write.value);
    return out;
}

// Builds a JSON point object; z defaults to 0, so two-argument calls give flat points.
std::string Vector(float x, float y, float z = 0)
{
    return "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"z\": " + std::to_string(z) + "}";
}

// One "bustControl" item at rest at the origin unless told otherwise.
std::string BustItem(const std::string& lr, const std::string& ud, float gravity, float spring = 0.5f,
                     float friction = 0.5f, bool enabled = true, const std::string& p = Vector(0, 0))
{
    // Both op and the velocity pv are zero and both scales 1; the anchor layer is named base,
    // which the anchor test fills in through the fake's shapes.
    return "{\"enabled\": " + std::string(enabled ? "true" : "false") + ", \"param\": {\"op\": " + Vector(0, 0) +
           ", \"p\": " + p + ", \"pv\": " + Vector(0, 0) + ", \"ofs\": 0}, \"gravity\": " + std::to_string(gravity) +
           ", \"spring\": " + std::to_string(spring) + ", \"friction\": " + std::to_string(friction) +
           ", \"scale_x\": 1, \"scale_y\": 1, \"baseLayer\": \"base\", \"var_lr\": \"" + lr + "\", \"var_ud\": \"" +
           ud + "\"}";
}

// Settings for PendulumItem. The defaults give a strand at rest, and prefix keeps the outputs of
// several items in one document apart (prefix_tip, prefix_mid, prefix_ud).
struct PendulumSpec {
    float ofs = 0.0f;
    float bendR = 1.0f;
    float bendS = 0.5f;
    int udEft = 0;
    std::string length = "[10, 10]";
    std::string prefix = "h";
};

// A strand hanging at rest from the origin (segments of 10, no gravity or friction); bend speed
// 0.5 and size 2.
std::string PendulumItem(const PendulumSpec& spec)
{
    const std::string& n = spec.prefix;
    // Both masses start on their base points bp, (0, 10) and (0, 20), with zero velocity, so only
    // the bend sway or a gust can move them; a length list under two entries makes the loader skip
    // the item.
    return "{\"enabled\": true, \"param\": {\"op\": " + Vector(0, 0) + ", \"ofs\": " + std::to_string(spec.ofs) +
           ", \"bendR\": " + std::to_string(spec.bendR) + ", \"bendS\": " + std::to_string(spec.bendS) + ", \"bp\": [" +
           Vector(0, 10) + ", " + Vector(0, 20) + "], \"p\": [" + Vector(0, 10) + ", " + Vector(0, 20) +
           "], \"pv\": [" + Vector(0, 0) + ", " + Vector(0, 0) +
           "]}, \"gravity\": 0, \"friction_x\": 0, \"friction_y\": 0, \"b_rate\": 0, \"v_bound\": 0, \"ud_eft\": " +
           std::to_string(spec.udEft) + ", \"bend_spd\": 0.5, \"bend_vol\": 2, \"length\": " + spec.length +
           ", \"scale_x\": [1, 1], \"scale_y\": [1, 1], \"baseLayer\": \"base\", \"var_lr\": \"" + n +
           "_tip\", \"var_lrm\": \"" + n + "_mid\", \"var_ud\": \"" + n + "_ud\"}";
}

// The seed word whose first draw has these low 23 bits (the state's x, y, z start fixed).
uint32_t SeedForFirstDraw(uint32_t low23)
{
    const uint32_t x = MXorShift128::kInitialX;
    const uint32_t t = x ^ (x << 11);
    // c is the wanted result with the fixed word's part xored out; the seed must satisfy seed ^
    // (seed >> 19) == c.
    const uint32_t c = low23 ^ t ^ (t >> 8);
    // Applying w ^ (w >> 19) twice returns w on 32 bits, because the second round adds w >> 38,
    // which is zero, so this recovers the seed from c.
    return c ^ (c >> 19);
}

} // namespace

// With gravity 0 and the mass on its anchor nothing moves it, so every step length keeps both
// outputs at exactly zero: the 3 is cut into sub-steps and 0.5 is a partial frame.
TEST(KinraBust, AtRestWritesZeros)
{
    auto document = KinraDocument(KinraDocumentJson({{"bustControl", "[" + BustItem("b_lr", "b_ud", 0) + "]"}}));
    KPFakeKinraPlayer player(document.get());
    KPFakeMotionPort& fake = player.Fake();
    for (float t : {1.0f, 3.0f, 0.5f, 1.0f}) {
        player.Step(t);
        EXPECT_EQ(player.m_values.at("b_lr"), 0.0f) << t;
        EXPECT_EQ(player.m_values.at("b_ud"), 0.0f) << t;
    }
    // The fake's last writes must be zero too, because outputs reach the motion player one step
    // after they are computed.
    EXPECT_EQ(fake.LastWritten("b_lr"), 0.0f);
    EXPECT_EQ(fake.LastWritten("b_ud"), 0.0f);
}

TEST(KinraBust, GravitySpringAndSkip)
{
    auto document = KinraDocument(KinraDocumentJson({{"bustControl", "[" + BustItem("b_lr", "b_ud", 1) + "]"}}));
    KPFakeKinraPlayer player(document.get());
    player.Step(0);
    EXPECT_EQ(player.m_values.count("b_ud"), 0u) << "a step of 0 runs no physics";
    // firstStep is still set after a zero-time step, so the next nonzero step is the one that
    // captures the anchor.
    EXPECT_TRUE(player.m_bust[0].firstStep);
    player.Step(1);
    EXPECT_EQ(player.m_values.at("b_ud"), 0.0f) << "the first step only captures the anchor";
    player.Step(1);
    // v = (0 + 1) * (1 - 0.5) = 0.5, p = 0.5: atan(0.5 * 1.15 * pi / 80) * 80 / pi.
    EXPECT_NEAR(player.m_values.at("b_ud"), 0.5749023f, 1e-4);
    player.Step(1);
    // v = (0.5 + 0.5 * (0 - 0.5) + 1) * 0.5 = 0.625, p = 1.125.
    EXPECT_NEAR(player.m_values.at("b_ud"), 1.2926385f, 1e-4);
    // LastWritten still holds 0.5749, the angle from the previous step, because each step writes
    // the values computed by the step before it.
    EXPECT_NEAR(player.Fake().LastWritten("b_ud"), 0.5749023f, 1e-4) << "written at the next step";
    EXPECT_EQ(player.m_values.at("b_lr"), 0.0f);

    // Skip returns the item to its loaded state and sets firstStep again. The next step only
    // recaptures the anchor, and the one after it repeats the first gravity value.
    player.Skip();
    EXPECT_TRUE(player.m_bust[0].firstStep);
    player.Step(1);
    EXPECT_EQ(player.m_values.at("b_ud"), 0.0f) << "back to the loaded state";
    player.Step(1);
    EXPECT_NEAR(player.m_values.at("b_ud"), 0.5749023f, 1e-4);
}

TEST(KinraBust, AnchorFollowsTheBaseLayerAndTheBodyOffset)
{
    // No spring, gravity or friction: the mass stays, the anchor moves away from it.
    auto document = KinraDocument(KinraDocumentJson({{"bustControl", "[" + BustItem("b_lr", "b_ud", 0, 0, 0) + "]"}}));
    MotionShape base;
    base.p[0] = 3; // where the base layer is first seen is where the document's anchor stays
    KPFakeKinraPlayer player(document.get(), [&](KPFakeMotionPort& fake) { fake.shapes["base"] = base; });
    // The first step captures the anchor at x = 3, with the mass level with it.
    player.Step(1);
    player.Fake().shapes["base"].p[0] = 13;
    // The layer jumps by 10 and nothing pulls the mass, so the angle law gives atan(-10 * 1.15 *
    // pi / 80) * 80 / pi ≈ -10.80.
    player.Step(2);
    EXPECT_NEAR(player.m_values.at("b_lr"), -10.8018322f, 1e-4) << "mass 10 left of the anchor";
    EXPECT_EQ(player.m_bust[0].previous[0], 13.0f);
    // With the layer gone the anchor stays at its last seen 13, and the offset of 5 widens the gap
    // to 15: atan(-15 * 1.15 * pi / 80) * 80 / pi ≈ -15.16.
    player.Fake().shapes.erase("base");
    player.m_bodyOffset[0][0] = 5;
    player.Step(1);
    EXPECT_NEAR(player.m_values.at("b_lr"), -15.1617537f, 1e-4) << "a missing layer keeps its place; the offset adds";
}

TEST(KinraBust, DisabledItemsKeepPositionsAndFirstNamesWin)
{
    auto document = KinraDocument(KinraDocumentJson(
        {{"bustControl", "[" + BustItem("x_lr", "x_ud", 0, 0.5f, 0.5f, false) + ", " + BustItem("a", "b", 1) + ", " +
                             BustItem("a", "c", 0, 0, 0, true, Vector(1, 0)) + "]"}}));
    KPFakeKinraPlayer player(document.get());
    // The disabled first entry is not loaded, yet owner indices count positions in the document,
    // so the two loaded items are entries 1 and 2.
    ASSERT_EQ(player.m_bust.size(), 2u);
    EXPECT_EQ(player.m_owners.count("x_lr"), 0u);
    // Owner a belongs to entry 1, the first entry to name it. Entry 2's claim is not registered,
    // but the value it computes still overwrites a.
    EXPECT_EQ(player.m_owners.at("a").index, 1u);
    EXPECT_EQ(player.m_owners.at("c").index, 2u);
    EXPECT_EQ(player.m_owners.at("a").kind, MKinraPlayer::kOwnerBust);
    // Entry 2 starts its mass 1 off the anchor and has no forces, so a reads atan(1.15 * pi / 80)
    // * 80 / pi ≈ 1.149, while b gets entry 1's gravity value.
    player.Step(1);
    player.Step(1);
    EXPECT_NEAR(player.m_values.at("b"), 0.5749023f, 1e-4);
    EXPECT_NEAR(player.m_values.at("a"), 1.1492192f, 1e-4) << "the later entry wins";
}

TEST(KinraPendulum, BendStrengthBuildsAndDecaysByOneThirtySecondPerFrame)
{
    const struct {
        const char* name;
        float ofs;
        float strengths[3]; // after the zero-time step, a step of 1, a step of 3
    } kCases[] = {
        {"|ud| within 28 decays", 0, {0.5f, 0.46875f, 0.375f}},
        {"|ud| above 28 builds", 100, {0.5f, 0.53125f, 0.625f}},
    };
    // The first step is zero-time, so the strength stays 0.5. After that a step of 1 moves it by
    // 1/32 and a step of 3 by 3/32, down when |ud| is within 28 (ofs 0) and up when it is above
    // (ofs 100).
    for (const auto& c : kCases) {
        PendulumSpec spec;
        spec.ofs = c.ofs;
        auto document = KinraDocument(KinraDocumentJson({{"hairControl", "[" + PendulumItem(spec) + "]"}}));
        KPFakeKinraPlayer player(document.get());
        // control points into the player's loaded item, so its bendS can be read after each step.
        const kinra::KPPendulumControl& control = *player.m_hair[0].control;
        const float times[3] = {1, 1, 3};
        for (int i = 0; i < 3; ++i) {
            player.Step(times[i]);
            EXPECT_NEAR(control.bendS, c.strengths[i], 1e-6) << c.name << " step " << i;
        }
    }

    // The loaded phase's sway is in the first outputs: sin(1) * 0.5 * 2 off the middle, onto the tip.
    auto document = KinraDocument(KinraDocumentJson({{"hairControl", "[" + PendulumItem({}) + "]"}}));
    KPFakeKinraPlayer player(document.get());
    player.Step(1);
    EXPECT_NEAR(player.m_values.at("h_tip"), 0.8414710f, 1e-4);
    EXPECT_NEAR(player.m_values.at("h_mid"), -0.8414710f, 1e-4);
    EXPECT_EQ(player.m_values.at("h_ud"), 0.0f);
    // The phase moves by bend_spd 0.5 times the decayed strength 0.46875 to 1.234375;
    // sin(1.234375) * 0.46875 * 2 ≈ 0.8850.
    player.Step(1);
    EXPECT_NEAR(player.m_values.at("h_tip"), 0.8849457f, 1e-4) << "phase 1 + 0.5 * 0.46875";
    // The step of 3 runs as three sub-steps, each advancing the phase and decaying the strength,
    // and ends at strength 0.375.
    player.Step(3);
    EXPECT_NEAR(player.m_values.at("h_tip"), 0.7223288f, 1e-4) << "sub-steps 1.1, 1.1, 0.8";
    EXPECT_EQ(player.m_owners.at("h_mid").kind, MKinraPlayer::kOwnerHair);
}

TEST(KinraPendulum, ShortListsAndUnknownMassesAreRefusedSoftly)
{
    PendulumSpec shortLength;
    shortLength.length = "[10]";
    shortLength.prefix = "s";
    PendulumSpec noMass;
    // udEft 2 names no mass of this two-mass strand.
    noMass.udEft = 2;
    noMass.ofs = 100;
    noMass.prefix = "p";
    auto document = KinraDocument(
        KinraDocumentJson({{"partsControl", "[" + PendulumItem(shortLength) + ", " + PendulumItem(noMass) + "]"}}));
    KPFakeKinraPlayer player(document.get());
    ASSERT_EQ(player.m_parts.size(), 1u) << "a list under two items skips its entry";
    EXPECT_EQ(player.m_owners.count("s_tip"), 0u);
    // The refused entry still counts toward owner indices, so the loaded strand is index 1, of
    // kind parts.
    EXPECT_EQ(player.m_owners.at("p_tip").index, 1u);
    EXPECT_EQ(player.m_owners.at("p_tip").kind, MKinraPlayer::kOwnerParts);
    player.Step(1);
    EXPECT_EQ(player.m_values.at("p_ud"), 0.0f) << "ud_eft naming no mass gives no up-down angle";
}

TEST(KinraPendulum, GustsPushTheMassesInTheirDirection)
{
    for (float speed : {1.0f, -1.0f}) {
        PendulumSpec spec;
        // bendS 0 removes the bend sway, so only the gust moves the middle mass.
        spec.bendS = 0;
        auto document = KinraDocument(KinraDocumentJson({{"hairControl", "[" + PendulumItem(spec) + "]"}}));
        KPFakeKinraPlayer player(document.get());
        // A gust parked over the strand (a wind that is not enabled does not move it).
        player.m_wind = std::make_unique<KPWindControl>(-1000, 1000);
        player.m_wind->speed = speed;
        // Slot 5 holds an active gust at position 0 with strength 1, so the strand at x 0 lies
        // within its reach.
        player.m_wind->gusts[5] = {true, 0, 1};
        player.Step(1);
        EXPECT_EQ(player.m_values.at("h_mid"), 0.0f) << "the zero-time step pushes but moves nothing";
        // The second step adds the push again. A side offset of 2 reads atan(2 * 1.15 * pi / 80) *
        // 80 / pi ≈ 2.294, through the same angle law as the bust.
        player.Step(1);
        // Velocity 1 (pushed on the zero-time step) + 1: the middle mass is 2 to the side.
        EXPECT_NEAR(player.m_values.at("h_mid"), speed * 2.2937760f, 1e-4) << speed;
        // Stepping gives each pendulum control the player's wind as a pointer to the same object.
        EXPECT_EQ(player.m_hair[0].control->wind, player.m_wind.get());
    }
}

TEST(KinraWind, StartStopAndPaths)
{
    auto document = KinraDocument(KinraDocumentJson({{"scale", "2"}}));
    KPFakeKinraPlayer player(document.get());
    // The numbers are StartWind's five arguments. With scale 2, both (100, 0, 2) and (0, 100, -2)
    // give a path from 50 to 0 at speed -1: a negative speed reverses the path, and the stored
    // speed's sign follows the direction of travel.
    const struct {
        float numbers[5];
        bool wind;
        float start = 0, end = 0, speed = 0;
    } kCases[] = {
        {{100, 0, 2, 1, 0}, true, 50, 0, -1},
        {{0, 100, -2, 1, 0}, true, 50, 0, -1},
        {{0, 100, 2, 0, 0.5f}, true, 0, 50, 1},
        {{5, 5, 2, 1, 0}, false},
        {{0, 100, 0, 1, 0}, false},
        {{0, 100, 2, 0, 0}, false},
        {{0, NAN, 2, 1, 0}, false},
        {{0, 100, INFINITY, 1, 0}, false},
    };
    // One player takes every case in turn. An accepted start replaces the wind, and a refused
    // start leaves no wind at all.
    for (const auto& c : kCases) {
        player.StartWind(c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3], c.numbers[4]);
        ASSERT_EQ(player.m_wind != nullptr, c.wind) << c.numbers[0] << " " << c.numbers[1] << " " << c.numbers[2];
        if (!c.wind)
            continue;
        EXPECT_EQ(player.m_wind->start, c.start);
        EXPECT_EQ(player.m_wind->end, c.end);
        EXPECT_EQ(player.m_wind->speed, c.speed);
        EXPECT_TRUE(player.m_wind->enabled);
    }

    // The same path keeps the gusts in flight at the new speed; another path starts afresh.
    player.StartWind(0, 100, 2, 1, 0);
    KPWindControl* wind = player.m_wind.get();
    // A gust in flight and a partly spent accumulator show what a restart on the same path keeps.
    wind->gusts[3] = {true, 10, 1};
    wind->accumulator = 0.5f;
    // Same ends, new speed 6: the wind object is reused, its gusts stay in flight, the speed
    // becomes 6 / 2 and the accumulator restarts at 0.
    player.StartWind(0, 100, 6, 1, 0);
    EXPECT_EQ(player.m_wind.get(), wind);
    EXPECT_TRUE(wind->gusts[3].active);
    EXPECT_EQ(wind->speed, 3.0f);
    EXPECT_EQ(wind->accumulator, 0.0f);
    // A different end replaces the wind and drops its gusts. m_windParameters holds the arguments
    // as given, before the scale of 2.
    player.StartWind(0, 50, 6, 1, 0);
    EXPECT_FALSE(player.m_wind->gusts[3].active);
    EXPECT_EQ(player.m_windParameters[1], 50.0f);
}

TEST(KinraWind, SpawnChanceIsStrictAndFullSlotsDrawOnce)
{
    kinra::SharedRandom& random = kinra::SharedRandom::Instance();
    const struct {
        uint32_t low23;
        bool gust;
    } kCases[] = {{0x080000, false}, {0x07ffff, true}}; // 0.0625 and the float below it
    for (const auto& c : kCases) {
        // The two seeds put the first draw exactly on 0.0625 and just below it, which shows that a
        // spawn needs r < 0.0625.
        const uint32_t seed = SeedForFirstDraw(c.low23);
        MXorShift128 reference(seed);
        // A reference generator with the same seed predicts the chance draw and then the strength
        // draw the shared source will give.
        const float r = reference.Next01();
        const float strengthDraw = reference.Next01();
        random.SeedForTesting(seed);
        KPWindControl wind(0, 100);
        wind.speed = 2;
        wind.strengthBound = 3;
        wind.strengthBase = 1;
        wind.accumulator = -1; // one attempt in the next whole frame
        wind.Step(1);
        EXPECT_EQ(r < 0.0625f, c.gust);
        EXPECT_EQ(wind.gusts[0].active, c.gust) << r;
        if (c.gust) {
            EXPECT_EQ(wind.gusts[0].position, 2.0f) << "starts at start and moves in the same step";
            // With base 1 and bound 3, the strength is 1 plus 2 times the second draw.
            EXPECT_FLOAT_EQ(wind.gusts[0].strength, 1 + 2 * strengthDraw);
        }
    }

    // All slots taken: the attempt draws its chance and nothing else.
    const uint32_t seed = SeedForFirstDraw(0x07ffff);
    MXorShift128 reference(seed);
    reference.Next01();
    random.SeedForTesting(seed);
    // An end of 1e9 keeps the filled gusts from reaching the end during the step.
    KPWindControl wind(0, 1e9f);
    wind.speed = 1;
    for (auto& gust : wind.gusts)
        gust.active = true;
    wind.accumulator = -1;
    wind.Step(1);
    // The shared source's next value equals the reference's second draw, so the attempt with every
    // slot full used exactly one draw.
    EXPECT_EQ(random.NextFloat(), reference.Next01());

    // A fresh wind makes two attempts in its first whole frame, one after that.
    KPWindControl fresh(0, 100);
    fresh.Step(1);
    EXPECT_EQ(fresh.accumulator, -1.0f);
    // The half-frame step raises the accumulator by 0.5, from -1 to -0.5.
    fresh.Step(0.5f);
    EXPECT_EQ(fresh.accumulator, -0.5f);
}

TEST(KinraWind, GustsEndOnlyPastTheEnd)
{
    for (float direction : {1.0f, -1.0f}) {
        // The path ends 2 away in the direction of travel, so a gust at 0 moving 1 per frame lands
        // exactly on the end after two steps.
        KPWindControl wind(0, 2 * direction);
        wind.speed = direction;
        wind.accumulator = -1000; // no spawn attempts
        wind.gusts[0] = {true, 0, 1};
        wind.Step(1);
        wind.Step(1);
        EXPECT_TRUE(wind.gusts[0].active) << "landing exactly on the end stays";
        // A point at 1.5 lies 0.5 from the gust at 2 and gets a push of strength 1, signed by
        // travel. A point at 4 lies 2 away and gets none.
        EXPECT_EQ(wind.PushAt(1.5f * direction), direction) << "reach is twice the strength, signed by travel";
        EXPECT_EQ(wind.PushAt(4.0f * direction), 0.0f);
        // The third step carries the gust to 3, past the end, and only then is it retired.
        wind.Step(1);
        EXPECT_FALSE(wind.gusts[0].active);
    }
}

namespace {
// A character with every physics list, wind and a looping timeline, as a pool job.
class WindyCharacter : public MThreadTask {
public:
    // Wraps one player as a pool task. ThreadRun and the inline loop both call Frame, so both run
    // modes do the same work each frame.
    explicit WindyCharacter(const PSBObject* document) : player(document) {}
    void ThreadRun() override { Frame(); }
    void Frame()
    {
        // Every 40 frames the body offset flips between -8 and +8, starting at -8 on frame 0.
        if (frame % 40 == 0)
            player.m_bodyOffset[1][0] = (frame / 40) % 2 ? 8.0f : -8.0f;
        // Frames divisible by 3 (frame 0 included) step 1.5, cut into two sub-steps; the rest step
        // 1.
        player.Step(frame % 3 ? 1.0f : 1.5f);
        ++frame;
    }
    KPFakeKinraPlayer player;
    int frame = 0;
};

std::vector<std::vector<KPFakeMotionPort::Write>> WindTrace(bool pool)
{
    // The hair has no sway, so only the wind moves it. The parts item uses ofs 60 and prefix p, so
    // both pendulum lists run with distinct outputs.
    PendulumSpec hair;
    hair.bendS = 0;
    PendulumSpec parts;
    parts.prefix = "p";
    parts.ofs = 60;
    auto document = KinraDocument(KinraDocumentJson({
        {"bustControl", "[" + BustItem("b_lr", "b_ud", 1) + "]"},
        {"hairControl", "[" + PendulumItem(hair) + "]"},
        {"partsControl", "[" + PendulumItem(parts) + "]"},
    }));
    // Seeding before any wind starts fixes every draw the first character's wind will make.
    kinra::SharedRandom::Instance().SeedForTesting(12345);
    // One character draws from the shared source; the others step beside it on the pool without
    // drawing (several drawing characters would share the sequence in a thread-dependent order).
    std::vector<std::unique_ptr<WindyCharacter>> characters;
    for (int i = 0; i < 4; ++i)
        characters.push_back(std::make_unique<WindyCharacter>(document.get()));
    // Only the first character gets wind. The others share its document and its frame schedule, so
    // their traces differ from its trace only by the wind.
    characters[0]->player.StartWind(-30, 30, 0.5f, 0.4f, 0.1f);
    for (int frame = 0; frame < 600; ++frame) {
        if (pool) {
            for (auto& character : characters)
                character->QueueOnPool();
            MThreadPool::Instance().RunAll();
        } else {
            for (auto& character : characters)
                character->Frame();
        }
    }
    std::vector<std::vector<KPFakeMotionPort::Write>> trace;
    // Only variable writes are traced; they carry each character's physics outputs.
    for (auto& character : characters)
        trace.push_back(character->player.Fake().WritesOf(KPFakeMotionPort::Write::kVariable));
    return trace;
}
} // namespace

TEST(KinraWind, FixedSeedGivesTheSameTraceInlineAndOnThePool)
{
    const auto first = WindTrace(false);
    ASSERT_EQ(first.size(), 4u);
    // Over 600 frames the first character must make more than 4000 variable writes, so the
    // comparisons below are not made on a near-empty trace.
    EXPECT_GT(first[0].size(), 4000u);
    EXPECT_FALSE(first[0] == first[1]) << "the wind moves the first character's strands";
    EXPECT_TRUE(WindTrace(false) == first) << "run to run";
    EXPECT_TRUE(WindTrace(true) == first) << "on the pool";
}

TEST(KinraStep, HugeAndNonFiniteStepsDoBoundedWork)
{
    const std::string document = KinraDocumentJson(
        {{"bustControl", "[" + BustItem("b_lr", "b_ud", 0.5f) + "]"}, {"hairControl", "[" + PendulumItem({}) + "]"}});
    const float kHuge = std::numeric_limits<float>::max();
    const struct {
        float dt;
        size_t subSteps; // colour writes: one per sub-step
        float progress;
    } kCases[] = {
        {1099.0f, 1000, 1099.0f},         // the longest step still cut into sub-steps of 1.1
        {16777216.0f, 1000, 16777216.0f}, // 2^24: 1.1 no longer shortens the rest by 1.1
        {33554432.0f, 1000, 33554432.0f}, // 2^25: 1.1 no longer shortens the rest at all
        {1e30f, 1000, 1e30f},
        {kHuge, 1000, kHuge},
        {INFINITY, 1, 0.0f}, // non-finite steps read 0: one forced pass
        {-INFINITY, 1, 0.0f},
        {NAN, 1, 0.0f},
    };
    for (const auto& c : kCases) {
        auto doc = KinraDocument(document);
        KPFakeKinraPlayer player(doc.get());
        KPFakeMotionPort& fake = player.Fake();
        // The wind is started so its gusts are stepped by the huge step too, and Step(1) gets past
        // the step that only captures the anchor.
        player.StartWind(-30, 30, 0.5f, 0.4f, 0.1f);
        player.Step(1);
        // The root eases to x 100 over a million frames, so x shows how much of a huge step was
        // actually played.
        player.SetCoord(100, 0, 1e6f, 0);
        fake.writes.clear();
        player.Step(c.dt);
        EXPECT_EQ(fake.WritesOf(Write::kColor).size(), c.subSteps) << c.dt;
        EXPECT_EQ(Values(fake.WritesOf(Write::kProgress)), std::vector<float>{c.progress}) << c.dt;
        // The coordinate eased over a million frames lands whenever the step is longer.
        const float expectedX = c.progress >= 1e6f ? 100.0f : 100.0f * c.progress / 1e6f;
        EXPECT_NEAR(fake.root.x, expectedX, 1e-3) << c.dt;
        for (const char* name : {"b_lr", "b_ud", "h_tip", "h_mid", "h_ud"})
            EXPECT_TRUE(std::isfinite(player.m_values.at(name))) << c.dt << " " << name;
        // Every gust position must also stay finite after the huge step.
        for (const KPWindControl::Gust& gust : player.m_wind->gusts)
            EXPECT_TRUE(std::isfinite(gust.position)) << c.dt;
    }

    // Two huge steps summed by the round robin stay the largest float.
    auto doc = KinraDocument(document);
    KPFakeKinraPlayer player(doc.get());
    KPFakeMotionPort& fake = player.Fake();
    // A count of 2 steps on one call in two, so the two calls produce a single progress write
    // carrying the pooled time.
    player.SetRoundRobin(2, 0);
    fake.writes.clear();
    player.Step(kHuge);
    player.Step(kHuge);
    EXPECT_EQ(Values(fake.WritesOf(Write::kProgress)), std::vector<float>{kHuge});
}
