#pragma once
// A process: a task with a serial chain of sub-processes and a parallel set of child tasks.
// While the chain is empty, Main runs every frame before anything else of the process.
// A process never finishes by itself: Main or another party sets its state.

#include "src/core/task/MTaskSet.h"

class MProcess : public MTask {
public:
    MProcess();
    /// Destroys the children, then the chain (each deletes its own tasks).
    ~MProcess() override;

    /// Main (when the chain is empty), then the chain, then the children (each when active).
    void Update() override;
    /// The children, then the chain, each when not hidden and not finished.
    void Draw(int arg) override;
    /// Runs every frame while the chain is empty. Empty by default.
    virtual void Main() {}

    MSerialTaskSet& GetChain() { return m_chain; }
    const MSerialTaskSet& GetChain() const { return m_chain; }
    MParallelTaskSet& GetChildren() { return m_children; }
    /// Appends a sub-process (or any task) to the chain; it runs when its predecessors ended.
    void AppendToChain(MTask* task) { m_chain.Append(task); }
    /// Appends a child task to the parallel children.
    void AppendChild(MTask* task) { m_children.Append(task); }

private:
    // Declared in this order so that the children are destroyed before the chain.
    MSerialTaskSet m_chain{false};
    MParallelTaskSet m_children{false};
};
