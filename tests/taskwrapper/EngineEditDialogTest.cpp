// End to end: the engine runs a script archive packed at test time, headless with
// ORVEK_TEST_FRAMES, whose main script opens an entry window, cancels it and prints what it saw.
#include "tests/host/EngineRunSupport.h"

namespace {

class WrappersEngine : public EngineRun {};

TEST_F(WrappersEngine, ScriptOpensAndCancelsAnEntryWindow)
{
    Pack({{"main.nut",
           "local d = EditDialog();\n"
           "d.setText(\"名前\");\n"
           "d.setTextMaxLength(4);\n"
           "print(\"t:\" + d.isShowing() + \" \" + d.getRunning() + \"\\n\");\n"
           "d.start();\n"
           "print(\"t:\" + d.isShowing() + \" \" + d.getRunning() + \" \" + d.getText() + \"\\n\");\n"
           "wait(2);\n"
           "d.cancel();\n"
           "local frames = 0;\n"
           "while (d.getRunning()) { frames++; wait(0); }\n"
           "print(\"t:\" + d.isCanceled() + \" \" + d.isShowing() + \" \" + d.getText() + \" \" + (frames > 0) + "
           "\"\\n\");\n"
           "print(\"t:\" + Leaderboard().getReadResult() + \" \" + (OnlineHelp.show(2.9) == null) + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(300);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:false false\nt:true true 名前\nt:true false 名前 true\nt:-1 true\n") << r.err;
}

} // namespace
