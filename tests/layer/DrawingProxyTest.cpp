// The drawing proxy: it draws its source a second time with the same draw argument, never when
// the source is hidden or finished, never updates it, and forgets a source that goes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/core/layer/MDrawingProxy.h"
#include "tests/layer/LayerTestSupport.h"

namespace {

class ArgTask : public MTask {
public:
    void Update() override { ++updates; }
    void Draw(int arg) override { args.push_back(arg); }
    std::vector<int> args;
    int updates = 0;
};

TEST(DrawingProxy, DrawsTheSourceWithTheSameArgumentUnlessHiddenOrFinished)
{
    ArgTask source;
    MDrawingProxy proxy(&source);
    proxy.Draw(7);
    proxy.Update();
    EXPECT_EQ(source.args, std::vector<int>{7});
    EXPECT_EQ(source.updates, 0);

    source.Hide();
    proxy.Draw(1);
    source.Show();
    source.Deactivate(); // inactive, not finished: still drawn
    proxy.Draw(2);
    source.Finish();
    proxy.Draw(3);
    EXPECT_EQ(source.args, (std::vector<int>{7, 2}));
}

TEST(DrawingProxy, DrawsItsSourceASecondTimeElsewhereInTheTree)
{
    std::vector<std::string> log;
    MParallelTaskSet tree;
    auto* layer = new LoggingLayer("source", log);
    tree.Append(layer);
    auto* elsewhere = new MParallelTaskSet();
    tree.Append(elsewhere);
    elsewhere->Append(new MDrawingProxy(layer));
    tree.Draw(0);
    EXPECT_EQ(log, (std::vector<std::string>{"d:source", "d:source"}));
}

TEST(DrawingProxy, ASourceThatGoesIsForgotten)
{
    std::vector<std::string> log;
    auto layer = std::make_unique<LoggingLayer>("source", log);
    MDrawingProxy first(layer.get()), second(layer.get());
    ArgTask other;
    MDrawingProxy third(&other);
    layer.reset(); // a layer tells its proxies as it goes
    EXPECT_EQ(first.GetSource(), nullptr);
    EXPECT_EQ(second.GetSource(), nullptr);
    EXPECT_EQ(third.GetSource(), &other);
    first.Draw(0);
    EXPECT_TRUE(log.empty());

    // Any other task that goes says so itself.
    MDrawingProxy::SourceDestroyed(&other);
    EXPECT_EQ(third.GetSource(), nullptr);
    third.Draw(0);
    EXPECT_TRUE(other.args.empty());
}

} // namespace
