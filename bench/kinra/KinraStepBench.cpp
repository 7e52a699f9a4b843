// N and 2N characters stepped for 600 frames at a fixed step: on the recording fake motion player
// (the character runtime alone) and on real motion players of 30 layers, inline on the main
// thread and on the worker pool. Each character has eight eased transition variables retargeted
// every 30 frames (two of them taken over by a selector), an eye and an eyebrow routed across cuts
// of their strips with the eye blinking, a talking mouth, a breathing loop, a clamped pair,
// mirrored names, a coordinate and rotation in motion, a bust, two hair strands and a part swinging
// in the wind, and two looping timelines playing together (a main one driving two of the
// transition variables and a difference one adding onto two others).
// Reported: time per character-frame (the "us_per_chara_frame" counter); the cost of 2N over N
// shows whether characters contend for what they share.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "character_animation/KPMotionPlayerPort.h"
#include "character_animation/KPSharedRandom.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/task/MTask.h"
#include "src/core/task/MThreadPool.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/motion/MotionEvalFixture.h"

namespace {

constexpr int kFrames = 600;
constexpr int kVariables = 8;

std::string Vector(float x, float y)
{
    return "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"z\": 0}";
}

// A strand of two segments hanging from (x, 0), its variables named after `name`.
// A JSON list of the items given as one text. (Made from a named string: GCC 12 at -O3 warns of
// "[" + a temporary string, wrongly, inside the library.)
std::string JsonList(const std::string& items) { return "[" + items + "]"; }

std::string Strand(const std::string& name, float x)
{
    return "{\"enabled\": true, \"param\": {\"op\": " + Vector(x, 0) + ", \"ofs\": 0, \"bendR\": 0, \"bendS\": 0, " +
           "\"bp\": [" + Vector(x, 20) + ", " + Vector(x, 40) + "], \"p\": [" + Vector(x, 20) + ", " + Vector(x, 40) +
           "], \"pv\": [" + Vector(0, 0) + ", " + Vector(0, 0) +
           "]}, \"gravity\": 0.3, \"friction_x\": 0.1, \"friction_y\": 0.1, \"b_rate\": 0.5, " +
           "\"v_bound\": 0.5, \"ud_eft\": 1, \"bend_spd\": 0.2, \"bend_vol\": 3, \"length\": [20, 20], " +
           "\"scale_x\": [1, 1], \"scale_y\": [0.5, 0.5], \"baseLayer\": \"head\", \"var_lr\": \"" + name +
           "_lr\", \"var_lrm\": \"" + name + "_lrm\", \"var_ud\": \"" + name + "_ud\"}";
}

// A looping timeline over two variables with a key every 15 frames.
std::string LoopingTimeline(const std::string& label, bool difference, const std::string& a, const std::string& b)
{
    std::string json = "{\"label\": \"" + label + "\", \"diff\": " + (difference ? "true" : "false") +
                       ", \"loopBegin\": 0, \"loopEnd\": 120, \"lastTime\": -1, \"variableList\": [";
    for (const std::string& variable : {a, b}) {
        json += (variable == a ? "" : ", ") + std::string("{\"label\": \"") + variable + "\", \"frameList\": [";
        for (int key = 0; key <= 8; ++key)
            json += (key ? ", " : "") + std::string("{\"time\": ") + std::to_string(key * 15) +
                    ", \"type\": 1, \"content\": {\"value\": " + std::to_string(key % 2 ? 10 : -10) +
                    ", \"easing\": " + std::to_string(key % 3) + "}}";
        json += "]}";
    }
    return json + "]}";
}

const std::shared_ptr<PSBObject>& CharacterDocument()
{
    static std::shared_ptr<PSBObject> document = [] {
        std::string transitions = "[";
        for (int i = 0; i < kVariables; ++i)
            transitions += std::string(i ? ", " : "") + "{\"enabled\": true, \"label\": \"v" + std::to_string(i) +
                           (i % 2 ? "_lr" : "_ud") + "\"}";
        transitions += "]";
        return KinraDocument(KinraDocumentJson({
            {"base", R"({"chara": "c", "motion": "eval"})"},
            {"mirror", "true"},
            {"transitionControl", transitions},
            {"clampControl",
             R"([{"enabled": true, "type": 1, "var_lr": "v1_lr", "var_ud": "v0_ud", "min": -30, "max": 30}])"},
            {"mirrorControl", R"({"variableMatchList": ["_lr"]})"},
            {"eyeControl", R"([{"enabled": true, "beginFrame": 0, "endFrame": 8, "blinkIntervalMin": 60,
                                "blinkIntervalMax": 180, "blinkFrameCount": 10, "blinkEnabled": true,
                                "edge": [[0, 10], [20, 30], [40, 50]], "node": [[10, 20], [30, 40], [0, 45]],
                                "label": "eye"}])"},
            {"eyebrowControl", R"([{"enabled": true, "beginFrame": 0, "edge": [[0, 10], [20, 30]],
                                    "node": [[10, 20]], "label": "brow"}])"},
            {"mouthControl", R"([{"enabled": true, "beginFrame": 0, "label": "mouth", "talkLabel": "talk"}])"},
            {"selectorControl", R"([{"enabled": true, "label": "pose", "optionList": [
                                      {"offValue": 0, "onValue": 1, "label": "v0_ud"},
                                      {"offValue": 0, "onValue": 1, "label": "v2_ud"}]}])"},
            {"loopControl", R"([{"enabled": true, "transitionList": [[0, 1, 40], [1, 0, 50]], "var_loop": "breath"}])"},
            {"bustControl",
             R"([{"enabled": true, "param": {"op": {"x": 0, "y": 0, "z": 0}, "p": {"x": 0, "y": 2, "z": 0},
                                  "pv": {"x": 0, "y": 0, "z": 0}, "ofs": 0}, "gravity": 0.2, "spring": 0.3,
                                  "friction": 0.2, "scale_x": 2, "scale_y": 2, "baseLayer": "chest",
                                  "var_lr": "bust_lr", "var_ud": "bust_ud"}])"},
            {"hairControl", JsonList(Strand("hairL", -20) + ", " + Strand("hairR", 20))},
            {"partsControl", JsonList(Strand("ribbon", 0))},
            {"timelineControl", JsonList(LoopingTimeline("idle", false, "v3_lr", "v4_ud") + ", " +
                                         LoopingTimeline("sway", true, "v5_lr", "v6_ud"))},
        }));
    }();
    return document;
}

MotionPlayerScene& Scene()
{
    static MotionPlayerScene scene(MotionEvalDocument(30));
    return scene;
}

// A character on real motion players (which share the process-wide curve caches on any thread).
class RealCharacter : public MKinraPlayer {
public:
    explicit RealCharacter(MMotionManager* host) : MKinraPlayer(host, CharacterDocument().get()) { Setup(); }
    std::unique_ptr<kinra::KPMotionPort> CreateMotionPlayer(MMotionManager* host, const std::string& name) override
    {
        auto player = std::make_unique<MMotionPlayer>(host, name);
        return std::make_unique<kinra::KPMotionPlayerPort>(std::move(player));
    }
};

// One character as a pool job.
class Character : public MThreadTask {
public:
    Character(bool real, int index)
    {
        if (real)
            player = std::make_unique<RealCharacter>(&Scene().host);
        else
            player = std::make_unique<KPFakeKinraPlayer>(
                CharacterDocument().get(), [](kinra::KPFakeMotionPort& fake) { fake.recordWrites = false; });
        player->StartWind(-100, 100, 2 + index % 3, 1, 0.5f);
        player->PlayTimeline("idle", 1);
        player->PlayTimeline("sway", 3);
        phase = index;
    }
    void ThreadRun() override { Frame(); }
    void Frame()
    {
        if ((frame + phase) % 30 == 0) {
            const float sign = ((frame + phase) / 30) % 2 ? 1.0f : -1.0f;
            for (int i = 0; i < kVariables; ++i)
                player->SetVariable(player->m_transitions[i].label, sign * 25.0f, 20.0f, i % 3 - 1.0f);
            player->SetVariable("eye", sign > 0 ? 45.0f : 5.0f, 20.0f, 1.0f);
            player->SetVariable("brow", sign > 0 ? 25.0f : 0.0f, 15.0f, -1.0f);
            player->SetVariable("talk", sign > 0 ? 1.0f : 0.0f, 10.0f, 0.0f);
            player->SetVariable("pose", sign > 0 ? 1.0f : 0.0f, 20.0f, 0.0f);
            player->SetCoord(sign * 40.0f, 0.0f, 25.0f, 1.0f);
            player->SetRotation(sign * 0.3f, 25.0f, 0.0f);
        }
        player->Step(1.0f);
        ++frame;
    }
    std::unique_ptr<MKinraPlayer> player;
    int frame = 0;
    int phase = 0;
};

std::vector<std::unique_ptr<Character>> MakeCharacters(int count, bool real)
{
    std::vector<std::unique_ptr<Character>> characters;
    for (int i = 0; i < count; ++i)
        characters.push_back(std::make_unique<Character>(real, i));
    return characters;
}

void Run(benchmark::State& state, bool real, bool pool)
{
    if (pool) {
        static const bool installed = (InstallLinuxPlatform(), true); // one worker per processor
        (void)installed;
    }
    kinra::SharedRandom::Instance().SeedForTesting(1);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto characters = MakeCharacters(count, real);
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame) {
            if (pool) {
                for (auto& character : characters)
                    character->QueueOnPool();
                MThreadPool::Instance().RunAll();
            } else {
                for (auto& character : characters)
                    character->Frame();
            }
        }
        state.PauseTiming();
        characters.clear();
        state.ResumeTiming();
    }
    const double characterFrames = static_cast<double>(count) * kFrames;
    state.counters["us_per_chara_frame"] =
        benchmark::Counter(characterFrames * static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (pool)
        state.counters["workers"] = static_cast<double>(MThreadPool::Instance().GetWorkerCount());
}

void FakeInline(benchmark::State& state) { Run(state, false, false); }
void FakePool(benchmark::State& state) { Run(state, false, true); }
void RealInline(benchmark::State& state) { Run(state, true, false); }
void RealPool(benchmark::State& state) { Run(state, true, true); }

} // namespace

BENCHMARK(FakeInline)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(FakePool)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RealInline)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(RealPool)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
