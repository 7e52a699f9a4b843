#pragma once
// A task that draws another task a second time, in another place of the tree: its draw calls the
// source's draw with the same argument while the source is neither hidden nor finished. It
// updates nothing; the source is updated (and drawn) where it lives.
//
// The link to the source is weak: a source that goes tells its proxies
// (MDrawingProxy::SourceDestroyed; every layer does so as it is destroyed) and they draw
// nothing from then on. Main thread only.
#include "src/core/task/MTask.h"

class MDrawingProxy : public MTask {
public:
    explicit MDrawingProxy(MTask* source);
    ~MDrawingProxy() override;

    void Update() override {}
    void Draw(int arg) override;

    // The source, or null once it has gone.
    MTask* GetSource() const { return m_source; }

    // Clears the link of every proxy drawing `source`; a task that may be a source calls it
    // from its destructor.
    static void SourceDestroyed(const MTask* source);

private:
    MTask* m_source;
};
