// The places of the core and game registrations: steps that later subsystems add run in the
// place of their class, whatever order they were added in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/host/GameGlobals.h"
#include "bind/core/host/GameHost.h"
#include "bind/core/host/GameHostState.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// Function-local static shared by both tests and by every step; each test clears it before
// building its host, so only that test's lines are compared.
std::vector<std::string>& Seen()
{
    static std::vector<std::string> seen;
    return seen;
}

// Records which of the probed root names exist when a step runs.
std::string Probe(HSQUIRRELVM v, std::initializer_list<const char*> names)
{
    // The text reads "Name+ " or "Name- " for each probed name in order, e.g. "PSBValue+ Struct-
    // ".
    std::string text;
    // The root table sits on the stack for the whole loop; each key is pushed above it, so
    // sq_rawget looks it up at -2.
    sq_pushroottable(v);
    for (const char* name : names) {
        sq_pushstring(v, name, -1);
        const bool has = SQ_SUCCEEDED(sq_rawget(v, -2));
        // On success sq_rawget replaces the key with the value, which is popped here; on failure
        // it pops the key itself, so popping again would take the root table.
        if (has)
            sq_pop(v, 1);
        text += std::string(name) + (has ? "+ " : "- ");
    }
    // Removes the root table, leaving the stack as the step found it.
    sq_pop(v, 1);
    return text;
}

// Root names bound at different points of the core registration; which of them exist when a step
// runs tells where in that sequence the step was called.
const std::initializer_list<const char*> kCoreNames = {"PSBValue", "Resource",   "Struct",
                                                       "FileInfo", "EditDialog", "Leaderboard"};
void AtMedalSystem(HSQUIRRELVM v) { Seen().push_back("MedalSystem: " + Probe(v, kCoreNames)); }
void AtLayerBase(HSQUIRRELVM v) { Seen().push_back("LayerBase: " + Probe(v, kCoreNames)); }
void AtSystem(HSQUIRRELVM v) { Seen().push_back("System: " + Probe(v, kCoreNames)); }

const std::initializer_list<const char*> kGameNames = {"PSBFile", "TextRender", "AffineMatrix", "AffineLayer",
                                                       "Random",  "Region",     "calcPitch"};
void AtKinra(HSQUIRRELVM v) { Seen().push_back("Kinra: " + Probe(v, kGameNames)); }
void AtLayerDraw(HSQUIRRELVM v) { Seen().push_back("LayerDraw: " + Probe(v, kGameNames)); }
void AtBitFlag(HSQUIRRELVM v) { Seen().push_back("BitFlag: " + Probe(v, kGameNames)); }
void AtWWW(HSQUIRRELVM v) { Seen().push_back("WWW: " + Probe(v, kGameNames)); }

TEST(RegistrationOrder, CoreStepsRunInTheirPlaces)
{
    Seen().clear();
    // Added out of order (MedalSystem, System, LayerBase) and LayerBase twice. The expected list
    // has one LayerBase line and follows the slots, not the order of the Add calls.
    AddCoreScriptRegistration(CoreScriptSlot::MedalSystem, &AtMedalSystem);
    AddCoreScriptRegistration(CoreScriptSlot::System, &AtSystem);
    AddCoreScriptRegistration(CoreScriptSlot::LayerBase, &AtLayerBase);
    AddCoreScriptRegistration(CoreScriptSlot::LayerBase, &AtLayerBase); // once only
    // Building the host runs the core registration, and with it the added steps.
    ScriptHost host;
    // At LayerBase only PSBValue and Resource exist, at System Struct has joined them, and at
    // MedalSystem all six are bound, so each step ran after the classes of the slots before it.
    const std::vector<std::string> expected = {
        "LayerBase: PSBValue+ Resource+ Struct- FileInfo- EditDialog- Leaderboard- ",
        "System: PSBValue+ Resource+ Struct+ FileInfo- EditDialog- Leaderboard- ",
        "MedalSystem: PSBValue+ Resource+ Struct+ FileInfo+ EditDialog+ Leaderboard+ ",
    };
    EXPECT_EQ(Seen(), expected);
}

TEST(RegistrationOrder, GameStepsRunInTheirPlaces)
{
    Seen().clear();
    // Added in the reverse of their slots' order: WWW first, LayerDraw last.
    AddGameClassRegistration(GameScriptSlot::WWW, &AtWWW);
    AddGameClassRegistration(GameScriptSlot::BitFlag, &AtBitFlag);
    AddGameClassRegistration(GameScriptSlot::Kinra, &AtKinra);
    AddGameClassRegistration(GameScriptSlot::LayerDraw, &AtLayerDraw);
    ScriptHost host;
    Seen().clear(); // the core steps of another test of this process may have run
    // Seen was cleared after the host was built, so the game steps compared below run during these
    // calls.
    ResetHostState(nullptr);
    RegisterGameScriptGlobals();
    DisconnectSoundResourceCache();
    const std::vector<std::string> expected = {
        "Kinra: PSBFile- TextRender- AffineMatrix- AffineLayer- Random- Region- calcPitch- ",
        "LayerDraw: PSBFile+ TextRender+ AffineMatrix+ AffineLayer+ Random- Region- calcPitch- ",
        "BitFlag: PSBFile+ TextRender+ AffineMatrix+ AffineLayer+ Random+ Region+ calcPitch- ",
        "WWW: PSBFile+ TextRender+ AffineMatrix+ AffineLayer+ Random+ Region+ calcPitch+ ",
    };
    EXPECT_EQ(Seen(), expected);
}

} // namespace
