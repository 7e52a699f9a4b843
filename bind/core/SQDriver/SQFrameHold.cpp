/*
 * Holds script values in a one-shot task in the driver's game task set: the task finishes at its
 * first update, and the values go with it when the set deletes it. Holder and task clear each
 * other's pointer, so either may be destroyed first.
 */
#include "bind/core/SQDriver/SQFrameHold.h"

#include <utility>

#include "bind/core/SQDriver/SQDriver.h"
#include "src/core/task/MTask.h"
#include "src/core/task/MTaskSet.h"

class SQFrameHold::Task : public MTask {
public:
    Task(SQFrameHold* holder, std::vector<sqobject::ObjectInfo> held) : m_holder(holder), m_held(std::move(held)) {}
    // The holder is told before the held values go: releasing them may delete the holder.
    ~Task() override
    {
        if (m_holder)
            m_holder->m_task = nullptr;
    }
    void Update() override { Finish(); }
    void Draw(int) override {}

    SQFrameHold* m_holder; // null once the holder has gone first

private:
    std::vector<sqobject::ObjectInfo> m_held;
};

SQFrameHold::~SQFrameHold()
{
    // Leaves a pending task running, but it will not write back into this freed holder.
    if (m_task)
        m_task->m_holder = nullptr;
}

void SQFrameHold::Hold(const std::vector<sqobject::ObjectInfo>& values)
{
    SQDriver* driver = SQDriver::Peek();
    // A second call while the first hold is pending adds nothing to it.
    if (m_task || !driver || !driver->GetGameTaskSet())
        return;
    std::vector<sqobject::ObjectInfo> held;
    for (const sqobject::ObjectInfo& value : values) {
        sqobject::ObjectInfo strong = value.Resolved();
        if (!strong.IsNull())
            held.push_back(std::move(strong));
    }
    m_task = new Task(this, std::move(held));
    driver->GetGameTaskSet()->Append(m_task);
}
