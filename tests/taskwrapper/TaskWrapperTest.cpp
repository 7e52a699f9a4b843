// The task-wrapper script classes driven by scripts on a script driver stepped by hand: the
// entry window through the application's entry box, the task sets in the driver's game task
// set, the fixed answers of the platform services without a backend, and the wrong calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/taskwrapper/SQEditDialog.h"
#include "bind/core/taskwrapper/SQLeaderboard.h"
#include "src/core/app/MEditDialog.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

class Wrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditSession().Reset();
        m_host = std::make_unique<ScriptHost>(); // at the ticking state: the game task set exists
        m_driver = &m_host->Driver();
        ASSERT_NE(m_driver->GetGameTaskSet(), nullptr);
    }
    void TearDown() override
    {
        m_host.reset();
        EXPECT_EQ(CurrentEditTask(), nullptr);
        EditSession().Reset();
    }

    // Runs `source`; returns the error text or "".
    std::string Run(const std::string& source) { return m_host->Run(source); }
    // The value of a script expression as text ("null" for null), or "error: ..." when it raised.
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            m_driver->Update();
    }
    // The native of the root variable `name`.
    template <class T>
    T* Native(const char* name)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_get(v, -2);
        T* native = static_cast<T*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<T>::Tag()));
        sq_settop(v, top);
        return native;
    }
    size_t GameSetCount() const { return m_driver->GetGameTaskSet()->CountChildren(); }
    // Steps frames until the dialog's getRunning turns false (at most `limit`); returns the count.
    int FramesUntilStopped(const char* name, int limit = 5)
    {
        for (int i = 0; i <= limit; ++i) {
            if (Eval(std::string(name) + ".getRunning()") == "false")
                return i;
            Frames(1);
        }
        return -1;
    }

    std::unique_ptr<ScriptHost> m_host;
    SQDriver* m_driver = nullptr;
};

TEST_F(Wrappers, EditDialogBeforeStartDoesNothing)
{
    ASSERT_EQ(Run("::d <- EditDialog();"), "");
    SQEditDialog* d = Native<SQEditDialog>("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Status(), 2);
    EXPECT_EQ(Eval("d.init()"), "true");
    EXPECT_EQ(Eval("d.cancel()"), "null");
    EXPECT_EQ(Eval("d.close()"), "null");
    EXPECT_EQ(Eval("d.isModified()"), "false");
    EXPECT_EQ(Eval("d.isShowing()"), "false");
    EXPECT_EQ(Eval("d.isCanceled()"), "false");
    EXPECT_EQ(Eval("d.getRunning()"), "false");
    EXPECT_EQ(Eval("d.getText()"), "");
    EXPECT_EQ(d->GetEditProcess()->State().maxLength, 255);
    EXPECT_FALSE(EditSession().BoxExists());
    EXPECT_EQ(d->Status(), 2);
}

TEST_F(Wrappers, EditDialogDecidedHandsBackTheTypedJapaneseName)
{
    ASSERT_EQ(Run("::d <- EditDialog(); d.setText(\"仮\"); d.setTextMaxLength(8); d.start();"), "");
    SQEditDialog* d = Native<SQEditDialog>("d");
    EXPECT_EQ(d->Status(), 0);
    EXPECT_EQ(Eval("d.isShowing()"), "true");
    EXPECT_EQ(Eval("d.getRunning()"), "true");
    MEditSession& box = EditSession();
    ASSERT_TRUE(box.BoxExists());
    EXPECT_EQ(box.text, "仮");
    EXPECT_EQ(box.maxLength, 8);

    Frames(1);
    box.OnBackspace();
    box.OnTextInput("山田太郎");
    EXPECT_EQ(Eval("d.isModified()"), "true");
    EXPECT_EQ(Eval("d.getText()"), "山田太郎");
    EXPECT_EQ(Eval("d.getText()"), "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"); // UTF-8 bytes
    EXPECT_EQ(Eval("d.isModified()"), "false");
    box.OnTextInput("花子"); // 山田太郎花子: 6 of 8
    box.OnEnter();
    Frames(1);
    EXPECT_EQ(d->Status(), 1);
    EXPECT_EQ(Eval("d.isShowing()"), "true"); // not forgotten until getRunning sees the end
    EXPECT_EQ(Eval("d.getRunning()"), "true");
    EXPECT_EQ(Eval("d.isShowing()"), "false");
    EXPECT_GE(FramesUntilStopped("d"), 1);
    EXPECT_EQ(d->Status(), 1);
    EXPECT_EQ(Eval("d.isCanceled()"), "false");
    EXPECT_EQ(Eval("d.getText()"), "山田太郎花子");
    EXPECT_FALSE(box.BoxExists());
    EXPECT_EQ(CurrentEditTask(), nullptr);
    // The process itself stays in the wrapper's set for the next entry.
    EXPECT_EQ(Eval("TaskWrapper.getRunning.call(d)"), "true");
}

TEST_F(Wrappers, EditDialogCancelledByThePlayerAndByTheScript)
{
    // Escape after typing: cancelled, and the edited text is still handed back.
    ASSERT_EQ(Run("::d <- EditDialog(); d.setText(\"abc\"); d.start();"), "");
    SQEditDialog* d = Native<SQEditDialog>("d");
    EditSession().OnTextInput("d");
    EditSession().OnEscape();
    Frames(1);
    EXPECT_EQ(d->Status(), 3);
    EXPECT_EQ(Eval("d.isCanceled()"), "true");
    EXPECT_EQ(Eval("d.getRunning()"), "true");
    EXPECT_EQ(Eval("d.isShowing()"), "false");
    EXPECT_GE(FramesUntilStopped("d"), 1);
    EXPECT_EQ(Eval("d.getText()"), "abcd");

    // The script cancels; no getRunning comes in between: once the task is gone every method
    // acts as without a task, and nothing points at the deleted task.
    ASSERT_EQ(Run("d.setText(\"keep\"); d.start();"), "");
    EXPECT_EQ(d->Status(), 0);
    EXPECT_EQ(Eval("d.isCanceled()"), "false");
    ASSERT_EQ(Run("d.cancel();"), "");
    EXPECT_FALSE(EditSession().BoxExists());
    Frames(4);
    EXPECT_EQ(d->Status(), 3);
    EXPECT_EQ(d->GetEditProcess()->GetChildren().CountChildren(), 0u);
    EXPECT_EQ(Eval("d.isShowing()"), "false");
    EXPECT_EQ(Eval("d.isModified()"), "false");
    EXPECT_EQ(Eval("d.cancel()"), "null");
    EXPECT_EQ(Eval("d.close()"), "null");
    EXPECT_EQ(Eval("d.getRunning()"), "false");
    EXPECT_EQ(Eval("d.getText()"), "keep");
    EXPECT_EQ(d->Status(), 3); // stays until the next start
}

TEST_F(Wrappers, EditDialogMaximumLengthIsTakenWhenTheWindowOpens)
{
    ASSERT_EQ(Run("::d <- EditDialog(); d.setText(\"\"); d.setTextMaxLength(4); d.start(); d.setTextMaxLength(10);"),
              "");
    SQEditDialog* d = Native<SQEditDialog>("d");
    EXPECT_EQ(d->GetEditProcess()->State().maxLength, 10);
    EXPECT_EQ(EditSession().maxLength, 4);
    EditSession().OnTextInput("あいうえおか");
    EditSession().OnTextInput("x");
    EXPECT_EQ(EditSession().text, "あいうえ");
    ASSERT_EQ(Run("d.close();"), "");
    Frames(1);
    EXPECT_EQ(d->Status(), 1);
    EXPECT_GE(FramesUntilStopped("d"), 0);
    EXPECT_EQ(Eval("d.getText()"), "あいうえ");

    // The integer rule of the length argument.
    const struct {
        const char* arg;
        int expected;
    } cases[] = {{"8.9", 8}, {"-2.7", -2}, {"true", 1}, {"false", 0}, {"\"12\"", 0}, {"null", 0}, {"[]", 0}, {"", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Run(std::string("d.setTextMaxLength(") + c.arg + ");"), "") << c.arg;
        EXPECT_EQ(d->GetEditProcess()->State().maxLength, c.expected) << c.arg;
    }
    // A text argument takes the string form of any value.
    EXPECT_EQ(Eval("(d.setText(42), d.getText())"), "42");
}

TEST_F(Wrappers, SecondEditDialogWaitsForTheFirst)
{
    ASSERT_EQ(
        Run("::a <- EditDialog(); a.setText(\"一\"); a.start(); ::b <- EditDialog(); b.setText(\"二\"); b.start();"),
        "");
    SQEditDialog* a = Native<SQEditDialog>("a");
    SQEditDialog* b = Native<SQEditDialog>("b");
    EXPECT_EQ(a->Status(), 0);
    EXPECT_EQ(b->Status(), 0);
    EXPECT_EQ(CurrentEditTask(), a->CurrentTask());
    Frames(2);
    EXPECT_EQ(EditSession().text, "一");
    EXPECT_EQ(CurrentEditTask(), a->CurrentTask());
    EXPECT_EQ(Eval("b.isShowing()"), "true"); // started, waiting for the box
    // "init" of another dialog leaves the running entry its box.
    EditSession().OnTextInput("x");
    EXPECT_EQ(Eval("EditDialog().init()"), "true");
    EXPECT_EQ(Eval("b.init()"), "true");
    Frames(1);
    EXPECT_EQ(CurrentEditTask(), a->CurrentTask());
    EXPECT_EQ(EditSession().text, "一x");
    EditSession().OnBackspace();
    EditSession().OnEnter();
    Frames(1);
    EXPECT_EQ(a->Status(), 1);
    EXPECT_EQ(b->Status(), 0); // the first one's outcome is not the second one's
    EXPECT_GE(FramesUntilStopped("a"), 1);
    Frames(1);
    EXPECT_EQ(CurrentEditTask(), b->CurrentTask());
    EXPECT_TRUE(EditSession().BoxExists());
    EXPECT_EQ(EditSession().text, "二");
    EditSession().OnTextInput("三");
    EditSession().OnEnter();
    EXPECT_GE(FramesUntilStopped("b"), 1);
    EXPECT_EQ(b->Status(), 1);
    EXPECT_EQ(Eval("b.getText()"), "二三");
    EXPECT_EQ(Eval("a.getText()"), "一");
}

TEST_F(Wrappers, EditDialogStartedAgainWhileItsEntryRunsKeepsTheNewStatus)
{
    ASSERT_EQ(Run("::d <- EditDialog(); d.setText(\"x\"); d.start(); d.start();"), "");
    SQEditDialog* d = Native<SQEditDialog>("d");
    EditSession().OnEnter(); // ends the first entry, which holds the box
    Frames(3);
    EXPECT_EQ(d->Status(), 0); // the second entry is still running
    EXPECT_EQ(Eval("d.getRunning()"), "true");
    EXPECT_EQ(Eval("d.isShowing()"), "true");
    EXPECT_EQ(CurrentEditTask(), d->CurrentTask());
    ASSERT_EQ(Run("d.cancel();"), "");
    EXPECT_GE(FramesUntilStopped("d"), 1);
    EXPECT_EQ(Eval("d.isCanceled()"), "true");
    EXPECT_EQ(Eval("d.getText()"), "x");
}

TEST_F(Wrappers, ReleasingAnInstanceEndsItsTaskSetInTheGameTaskSet)
{
    const size_t before = GameSetCount();
    ASSERT_EQ(Run("::d <- EditDialog(); d.start(); ::l <- Leaderboard();"), "");
    EXPECT_EQ(GameSetCount(), before + 2);
    SQEditDialog* d = Native<SQEditDialog>("d");
    MParallelTaskSet* set = d->GetTaskSet();
    EXPECT_EQ(set->GetHead(), d->GetEditProcess());
    EditSession().OnTextInput("途中");
    Frames(1);
    // Released while the entry runs: the box goes with the task, nothing else points at it.
    ASSERT_EQ(Run("::d <- null;"), "");
    EXPECT_EQ(set->GetState(), MTask::kFinished);
    Frames(1);
    EXPECT_EQ(GameSetCount(), before + 1);
    EXPECT_EQ(CurrentEditTask(), nullptr);
    EXPECT_FALSE(EditSession().BoxExists());
    // A new entry gets the box at once.
    ASSERT_EQ(Run("::e <- EditDialog(); e.start();"), "");
    EXPECT_TRUE(EditSession().BoxExists());
    EXPECT_EQ(EditSession().text, "");
    ASSERT_EQ(Run("::e <- null; ::l <- null;"), "");
    Frames(1);
    EXPECT_EQ(GameSetCount(), before);
}

TEST_F(Wrappers, TaskWrapperGetRunningFollowsItsNativeTask)
{
    EXPECT_EQ(Eval("TaskWrapper()"), "error: can't create instance");
    ASSERT_EQ(Run("::l <- Leaderboard();"), "");
    // The leaderboard's own answer is fixed; the base's follows its one-frame timer.
    EXPECT_EQ(Eval("l.getRunning()"), "false");
    EXPECT_EQ(Eval("TaskWrapper.getRunning.call(l)"), "true");
    int frames = 0;
    while (Eval("TaskWrapper.getRunning.call(l)") == "true" && frames < 5) {
        Frames(1);
        ++frames;
    }
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2);
    EXPECT_TRUE(Native<SQLeaderboard>("l")->GetTaskSet()->IsEmpty());
    EXPECT_EQ(Eval("l.getRunning()"), "false");
    EXPECT_EQ(Eval("EditDialog() instanceof TaskWrapper"), "true");
    EXPECT_EQ(Eval("Leaderboard() instanceof TaskWrapper"), "true");
    EXPECT_EQ(Eval("Leaderboard() instanceof Object"), "true");
    EXPECT_EQ(Eval("OnlineHelp() instanceof Object"), "false");
}

TEST_F(Wrappers, ScriptSubclassRunsItsDestructorAndLetsGoOfTheTask)
{
    const size_t before = GameSetCount();
    ASSERT_EQ(Run("class NameEntry extends EditDialog { function destructor() { ::gone <- getText(); } }"
                  "::n <- NameEntry(); n.setText(\"名\"); n.start();"),
              "");
    EXPECT_EQ(Eval("n.isShowing()"), "true");
    ASSERT_EQ(Run("::n <- null;"), "");
    EXPECT_EQ(Eval("::gone"), "名");
    Frames(1);
    EXPECT_EQ(GameSetCount(), before);
    EXPECT_EQ(CurrentEditTask(), nullptr);
}

TEST_F(Wrappers, LeaderboardAndOnlineHelpGiveFixedAnswers)
{
    ASSERT_EQ(Run("::l <- Leaderboard();"), "");
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"l.isAvailable()", "false"},
        {"l.init(null)", "true"},
        {"l.init(42)", "true"},
        {"l.init(EditDialog())", "true"},
        {"l.init()", "true"},
        {"l.exit()", "null"},
        {"l.cancel()", "null"},
        {"l.getInitialized()", "true"},
        {"l.getRunning()", "false"},
        {"l.startRecordRanking(1, 2, 3)", "null"},
        {"l.startReadRanking()", "null"},
        {"l.startReadFriendsRanking(\"x\")", "null"},
        {"l.startReadMyRanking(1)", "null"},
        {"l.getRecordRankingResult()", "-1"},
        {"l.getRecordAttachmentDataResult(1, 2)", "-1"},
        {"l.getReadResult()", "-1"},
        {"l.getReadResult(\"any\", {})", "-1"},
        {"l.getDownloadResult()", "-1"},
        {"l.startRecordAttachmentData(\"name\", 3, null)", "null"},
        {"l.startRecordAttachmentData(5, \"x\", {})", "null"},
        {"l.startRecordAttachmentData()", "null"},
        {"l.showPlayerProfile(1)", "null"},
        {"l.isAttachmentDataDownloadable(3)", "false"},
        {"OnlineHelp.show(2.9)", "null"},
        {"OnlineHelp.show(\"page\")", "null"},
        {"OnlineHelp.show()", "null"},
        {"typeof OnlineHelp()", "instance"},
        {"OnlineHelp().show(true)", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    SQLeaderboard* l = Native<SQLeaderboard>("l");
    EXPECT_EQ(l->GetResult().attachmentId, 0);
    EXPECT_EQ(Eval("l.startDownloadAttachmentData(7.8, null)"), "null");
    EXPECT_EQ(l->GetResult().attachmentId, 7);
    EXPECT_EQ(l->GetResult().first, 1);
    EXPECT_EQ(l->GetResult().second, -1);
    EXPECT_TRUE(l->GetResult().rankings.empty());
    EXPECT_EQ(Eval("l.getReadResult()"), "-1");
}

TEST_F(Wrappers, WrongCallsRaiseTheBindingMessages)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"EditDialog.getText.call(1)", "the object is not a class instance"},
        {"EditDialog.start.call({})", "the object is not a class instance"},
        {"EditDialog.getText.call(EditDialog)", "the object is not a class instance"},
        {"EditDialog.getText.call(Leaderboard())", "invalid type tag"},
        {"Leaderboard.getReadResult.call(EditDialog())", "invalid type tag"},
        {"Leaderboard.init.call(Object())", "invalid type tag"},
        {"TaskWrapper.getRunning.call(OnlineHelp())", "invalid type tag"},
        {"class Plain {} EditDialog.isShowing.call(Plain())", "invalid type tag"},
        {"local d = EditDialog(); local c = clone d; c.getText()", "bad instance"},
        {"class Bare extends EditDialog { constructor() {} } Bare().start()", "bad instance"},
        {"TaskWrapper()", "can't create instance"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.script), c.error) << c.script;
    EXPECT_FALSE(EditSession().BoxExists());
}

} // namespace

namespace {

// Without a script driver (or before it has its game task set) a wrapper keeps its task set and
// frees it, with the native task, when it goes.
TEST(WrappersWithoutDriver, WrapperKeepsAndFreesItsOwnTaskSet)
{
    ASSERT_EQ(SQDriver::Peek(), nullptr);
    {
        SQLeaderboard board;
        EXPECT_TRUE(board.GetRunning() == false);
        EXPECT_FALSE(board.GetTaskSet()->IsEmpty());
        SQEditDialog dialog;
        dialog.Start();
        EXPECT_TRUE(dialog.IsShowing());
        EXPECT_TRUE(EditSession().BoxExists());
    }
    EXPECT_EQ(CurrentEditTask(), nullptr);
    EXPECT_FALSE(EditSession().BoxExists());
    EditSession().Reset();
}

} // namespace
