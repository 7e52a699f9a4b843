// The medal service: the native process's medal table (copied, checked, looked up by id) and
// the script class "MedalSystem" driven by scripts on a script driver stepped by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/taskwrapper/SQMedalSystem.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/medal/MMedalSystem.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/psb/PSBTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Encodes the JSON to PSB bytes and loads them with kPSBCopied. The returned object is used after
// the local bytes vector is gone.
std::unique_ptr<PSBObject> Document(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

// The "score" of the entry found for `id`, -1 for none.
int FoundScore(const MMedalSystem& medal, const std::string& id)
{
    const PSBValueRef entry = medal.FindMedal(id);
    PSBValueRef score;
    // Also gives -1 when the entry is found but has no "score" key.
    return entry.FindKey("score", &score) ? score.ToInt() : -1;
}

TEST(MedalTable, LooksMedalsUpByTheirWholeName)
{
    MMedalSystemWin medal;
    // Looking up a medal before any Init finds nothing rather than failing.
    EXPECT_EQ(FoundScore(medal, "gold"), -1) << "no table before Init";
    // The table holds a duplicate "gold" and an entry with an empty name, which lets the cases
    // tell first-match from last-match and whole-name matching from prefix matching.
    const auto document = Document(R"({"medal_table": [
        {"name": "gold", "score": 1}, {"name": "silver", "score": 2}, {"name": "gold", "score": 3},
        {"name": "", "score": 4}]})");
    medal.Init(document.get());
    struct Case {
        const char* id;
        int score;
    };
    const Case kCases[] = {
        {"silver", 2},  // found
        {"gold", 1},    // two entries of one name: the first
        {"gol", -1},    // a proper prefix of a name
        {"golden", -1}, // a name plus more bytes
        {"", 4},        // the empty name is a name like any other
        {"bronze", -1}, // absent
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FoundScore(medal, c.id), c.score) << c.id;
    // The id is "gold", a zero byte and "x", six bytes in all. It matches nothing, so the whole
    // std::string length is compared, not just the part before the zero.
    EXPECT_EQ(FoundScore(medal, std::string("gold\0x", 6)), -1) << "bytes after an embedded zero count";
    medal.Exit();
    // Exit drops the table, and later lookups find nothing.
    EXPECT_EQ(medal.GetMedalTable(), nullptr);
    EXPECT_EQ(FoundScore(medal, "silver"), -1) << "no table after Exit";
}

TEST(MedalTable, NoTableOrAnEmptyOneFindsNothing)
{
    // The three documents are an empty table, a document without "medal_table", and a root that is
    // an array. Each still leaves a non-null table, yet FindMedal returns a default PSBValueRef.
    for (const char* json : {R"({"medal_table": []})", R"({"other": [{"name": "gold"}]})", R"([1, 2])"}) {
        MMedalSystemWin medal;
        const auto document = Document(json);
        medal.Init(document.get());
        ASSERT_NE(medal.GetMedalTable(), nullptr) << json;
        EXPECT_EQ(medal.FindMedal("gold").Kind(), PSBValueRef().Kind()) << json;
    }
}

TEST(MedalTable, InitKeepsItsOwnCopyAndReplacesIt)
{
    MMedalSystemWin medal;
    auto first = Document(R"({"medal_table": [{"name": "gold", "score": 1}]})");
    medal.Init(first.get());
    // Destroying the caller's document does not affect lookups, so Init keeps its own copy.
    first.reset(); // the caller's document goes: the copy stays
    EXPECT_EQ(FoundScore(medal, "gold"), 1);
    const auto second = Document(R"({"medal_table": [{"name": "gold", "score": 7}]})");
    medal.Init(second.get());
    EXPECT_EQ(FoundScore(medal, "gold"), 7);
    // A null document leaves the table from the previous Init in place.
    medal.Init(nullptr); // nothing happens
    EXPECT_EQ(FoundScore(medal, "gold"), 7);
}

TEST(MedalTable, DamagedCopyIsRefusedAndAnEntryWithoutNameIsFatal)
{
    // A document damaged after its own check (the script's buffer changed under it) must not be
    // read out of bounds: the copy is checked again and refused.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(R"({"medal_table": [{"name": "gold"}]})", ".", &bytes, &error));
    // kPSBBorrowed reads the bytes in place, so overwriting them after IsValid (everything from
    // byte 8 on becomes 0xFF) damages a document that has already been checked. Init checks its
    // copy again, refuses it, and leaves no table.
    PSBObject document(bytes.data(), bytes.size(), kPSBBorrowed);
    ASSERT_TRUE(document.IsValid());
    std::fill(bytes.begin() + 8, bytes.end(), uint8_t{0xFF});
    MMedalSystemWin medal;
    medal.Init(&document);
    EXPECT_EQ(medal.GetMedalTable(), nullptr);
    EXPECT_EQ(FoundScore(medal, "gold"), -1);

    const auto nameless = Document(R"({"medal_table": [{"id": "gold"}]})");
    medal.Init(nameless.get());
    // An entry without "name" does not simply fail to match: FindMedal raises the fatal PSB error
    // for the missing key, which FatalMessageOf captures.
    EXPECT_EQ(FatalMessageOf([&] { medal.FindMedal("gold"); }), "psb: undefined object key 'name' is referenced.");
}

TEST(MedalTable, EveryRequestIsAOneFrameTask)
{
    MMedalSystemWin medal;
    int32_t size = 5;
    std::vector<std::unique_ptr<MTask>> tasks;
    tasks.emplace_back(medal.Install({}, 0));
    // CheckRequiredSize writes 0 through the pointer when it is called, before its task is
    // updated, which the check of size after the calls shows. A null pointer is also accepted.
    tasks.emplace_back(medal.CheckRequiredSize(&size));
    tasks.emplace_back(medal.CheckRequiredSize(nullptr));
    tasks.emplace_back(medal.Give(1, {}, nullptr));
    tasks.emplace_back(medal.SetContext({}));
    tasks.emplace_back(medal.SetAward({}));
    tasks.emplace_back(medal.ShowProfile(-1));
    EXPECT_EQ(size, 0);
    // Each request task stays unfinished after its first Update and finishes on its second,
    // regardless of its arguments.
    for (auto& task : tasks) {
        ASSERT_NE(task, nullptr);
        task->Update();
        EXPECT_FALSE(task->IsFinished());
        task->Update();
        EXPECT_TRUE(task->IsFinished());
    }
    // IsInitialized is true although Init was never called.
    EXPECT_TRUE(medal.IsInitialized());
}

// A request is a timer of one frame: the first update of the medal process counts it down to
// zero, the second finishes it and the chain lets it go.
constexpr int kUpdatesPerRequest = 2;

// Each test gets a fresh ScriptHost whose root slot "m" holds a MedalSystem, built through
// whatever medal factory is set at that time.
class MedalScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host = std::make_unique<ScriptHost>();
        ASSERT_EQ(Run("::m <- MedalSystem();"), "");
    }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    // Updates of the medal process (one driver frame each) until "getRunning" turns false.
    int UpdatesUntilIdle(int limit = 8)
    {
        // Counts the driver frames stepped before "getRunning" reads false, checking up to limit +
        // 1 times. A single request gives 2; -1 means the object was still running after limit
        // frames.
        for (int n = 0; n <= limit; ++n) {
            if (Eval("m.getRunning()") == "false")
                return n;
            m_host->Frames(1);
        }
        return -1;
    }
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(MedalScripts, AnswersWithoutAService)
{
    EXPECT_EQ(Eval("m instanceof TaskWrapper"), "true");
    EXPECT_EQ(Eval("m.isAvailable()"), "true");
    EXPECT_EQ(Eval("m.getInitialized()"), "true");
    EXPECT_EQ(Eval("m.getRunning()"), "false");
    EXPECT_EQ(Eval("m.getRequiredSize()"), "0");
    EXPECT_EQ(Eval("m.getLastGiveResult()"), "0");
    EXPECT_EQ(Eval("m.setNotifyPosition(3)"), "null");
    EXPECT_EQ(Eval("m.checkRequiredSize()"), "null");
    // checkRequiredSize returns null but still queues a request, which takes the usual two updates
    // to clear.
    EXPECT_EQ(UpdatesUntilIdle(), kUpdatesPerRequest);
    EXPECT_EQ(Eval("m.getRequiredSize()"), "0");
    EXPECT_EQ(Eval("m.exit()"), "null");
    // "exit" does not leave getRunning true the way a queued request does.
    EXPECT_EQ(Eval("m.getRunning()"), "false") << "exit runs at once, not queued";
}

TEST_F(MedalScripts, EachRequestHoldsRunningWhileItsTimerRuns)
{
    // Each request returns null and holds "getRunning" while its one-frame timer runs; requests
    // of one frame run one after another.
    const char* kRequests[] = {
        "m.install()",          "m.install(false)",        "m.give(\"gold\")",           "m.give(\"gold\", 2, 3.7)",
        "m.setGameMode(\"x\")", "m.setPresence(\"p\", 1)", "m.setContext(\"a\", \"b\")", "m.setAward(\"w\")",
        "m.showProfile()",      "m.showProfile(4)",
    };
    for (const char* request : kRequests) {
        EXPECT_EQ(Eval(request), "null") << request;
        EXPECT_EQ(Eval("m.getRunning()"), "true") << request;
        EXPECT_EQ(UpdatesUntilIdle(), kUpdatesPerRequest) << request;
    }
    ASSERT_EQ(Run("m.setGameMode(\"x\"); m.setAward(\"y\");"), "");
    // The chain starts the second request in the update that lets the first go.
    EXPECT_EQ(UpdatesUntilIdle(), kUpdatesPerRequest + 1);
}

TEST_F(MedalScripts, ArgumentsThatMakeNoRequestQueueNothing)
{
    // Each of these argument shapes leaves getRunning false afterwards, so the call queued no
    // request.
    const char* kNoRequests[] = {
        "m.give(1)",       "m.give(null, \"gold\")", "m.setGameMode(3)",       "m.setPresence(null)",
        "m.setAward(1.5)", "m.setContext(\"a\")",    "m.setContext(1, \"b\")",
    };
    for (const char* call : kNoRequests) {
        EXPECT_EQ(Eval(call), "null") << call;
        EXPECT_EQ(Eval("m.getRunning()"), "false") << call;
    }
}

// Records the requests the script class builds.
class RecordingMedalSystem : public MMedalSystemWin {
public:
    MTask* Install(const MMedalInstallRecord& record, int32_t value) override
    {
        log.push_back("install " + std::to_string(record.flag) + " " + std::to_string(value));
        return MMedalSystemWin::Install(record, value);
    }
    MTask* Give(int32_t kind, const MMedalGiveRecord& record, int32_t* result) override
    {
        log.push_back("give " + std::to_string(kind) + " " + record.medalId + " " + std::to_string(record.first) + " " +
                      std::to_string(record.second) + (result ? "" : " no-slot"));
        return MMedalSystemWin::Give(kind, record, result);
    }
    MTask* SetContext(const MMedalContext& context) override
    {
        log.push_back("context " + context.key + " " + context.text + "|" + context.secondText + " " +
                      std::to_string(context.value));
        return MMedalSystemWin::SetContext(context);
    }
    MTask* SetAward(const MMedalAwardRecord& record) override
    {
        log.push_back("award " + record.awardId + " " + std::to_string(record.value));
        return MMedalSystemWin::SetAward(record);
    }
    MTask* ShowProfile(int32_t value) override
    {
        log.push_back("profile " + std::to_string(value));
        return MMedalSystemWin::ShowProfile(value);
    }
    static inline std::vector<std::string> log;
};

TEST_F(MedalScripts, RecordsCarryTheArgumentsOrTheirDefaults)
{
    struct Case {
        const char* call;
        const char* request;
    };
    // Worked defaults: install's flag is 1 when the argument is absent, 2 or a string, and 0 for
    // false, 0 or 0.5. give defaults to kind 1, first -1 and second 1. Floats are truncated toward
    // zero, so 2.9 gives 2 and -7.8 gives -7. showProfile takes -1 for no argument or null, and 1
    // for true.
    const Case kCases[] = {
        {"m.install()", "install 1 0"},
        {"m.install(false)", "install 0 0"},
        {"m.install(0)", "install 0 0"},
        {"m.install(0.5)", "install 0 0"}, // a float is truncated first
        {"m.install(2)", "install 1 0"},
        {"m.install(\"no\")", "install 1 0"},
        {"m.give(\"gold\")", "give 1 gold -1 1"},
        {"m.give(\"gold\", 5)", "give 1 gold 5 1"},
        {"m.give(\"gold\", 2.9, true)", "give 1 gold 2 1"},
        {"m.give(\"gold\", \"x\", [1])", "give 1 gold -1 1"},
        {"m.setGameMode(\"story\")", "context game_mode story| -1"},
        {"m.setPresence(\"menu\", false)", "context presence menu| 0"},
        {"m.setContext(\"a\", \"b\", 9)", "context context a|b 9"},
        {"m.setAward(\"w\", -7.8)", "award w -7"},
        {"m.showProfile()", "profile -1"},
        {"m.showProfile(true)", "profile 1"},
        {"m.showProfile(null)", "profile -1"},
    };
    // Objects made after this call are RecordingMedalSystem instances; "m" was made in SetUp
    // before it. The factory is reset at the end so later tests get the default.
    SQMedalSystem::SetMedalFactory([]() -> MMedalSystem* { return new RecordingMedalSystem(); });
    for (const Case& c : kCases) {
        RecordingMedalSystem::log.clear();
        ASSERT_EQ(Run("::r <- MedalSystem();"), "");
        // c.call + 1 skips the leading "m", so "m.install()" is evaluated as "r.install()" on the
        // recording instance.
        EXPECT_EQ(Eval(std::string("r").append(c.call + 1)), "null") << c.call;
        ASSERT_EQ(RecordingMedalSystem::log.size(), 1u) << c.call;
        EXPECT_EQ(RecordingMedalSystem::log[0], c.request) << c.call;
    }
    SQMedalSystem::SetMedalFactory(nullptr);
}

TEST_F(MedalScripts, InitTakesACopyOfAPSBObjectsDocument)
{
    SQMedalSystem::SetMedalFactory([]() -> MMedalSystem* { return new MMedalSystemWin(); });
    // Reads the named root slot, gets its native SQMedalSystem by the class's type tag, restores
    // the stack top and returns the wrapped medal system.
    auto medalOf = [this](const char* name) {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_get(v, -2);
        auto* self =
            static_cast<SQMedalSystem*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQMedalSystem>::Tag()));
        sq_settop(v, top);
        return self->Medal();
    };
    // Stores a PSBObject owning a fresh Document in the named root slot, then restores the stack
    // top.
    auto setDocument = [](const char* name, const std::string& json) {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQPSBObject::PushOwned(v, Document(json));
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
    };
    SQMedalSystem::SetMedalFactory(nullptr);
    setDocument("first", R"({"medal_table": [{"name": "gold", "score": 1}]})");
    setDocument("second", R"({"medal_table": [{"name": "gold", "score": 2}]})");

    // A table argument is not a PSBObject, so init ignores it and leaves no table.
    EXPECT_EQ(Eval("m.init({})"), "null");
    EXPECT_EQ(medalOf("m")->GetMedalTable(), nullptr) << "a value that is not a PSBObject is ignored";
    ASSERT_EQ(Run("m.init(first); ::first <- null;"), "");
    // The script drops its only reference to the document and a frame runs; the lookup still finds
    // score 1, so init copied the document.
    m_host->Frames(1);
    EXPECT_EQ(FoundScore(*medalOf("m"), "gold"), 1) << "the copy outlives the script's document";
    ASSERT_EQ(Run("m.init(second);"), "");
    EXPECT_EQ(FoundScore(*medalOf("m"), "gold"), 2) << "init again replaces the table";
    ASSERT_EQ(Run("m.exit();"), "");
    EXPECT_EQ(FoundScore(*medalOf("m"), "gold"), -1);
}

TEST_F(MedalScripts, WrongReceiversAreToldApart)
{
    // The two messages tell apart a receiver that is no class instance and an instance of another
    // class (a Leaderboard) whose type tag does not match.
    EXPECT_EQ(Eval("MedalSystem.isAvailable.call(1)"), "error: the object is not a class instance");
    EXPECT_EQ(Eval("MedalSystem.give.call(Leaderboard(), \"gold\")"), "error: invalid type tag");
}

TEST_F(MedalScripts, ReleasedWithRequestsQueuedRunsNothingMore)
{
    // "m" is released with three requests queued. After two frames the game task set has fewer
    // children than before, so the queued requests are not kept running.
    ASSERT_EQ(Run("m.setGameMode(\"x\"); m.give(\"g\"); m.setAward(\"a\"); ::m <- null;"), "");
    const size_t before = m_host->Driver().GetGameTaskSet()->CountChildren();
    m_host->Frames(2);
    EXPECT_LT(m_host->Driver().GetGameTaskSet()->CountChildren(), before);
}

} // namespace
