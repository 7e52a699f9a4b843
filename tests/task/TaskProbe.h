/*
 * Test helpers that record task events as names in order, so a test can compare the expected
 * behaviour as one space-joined string.
 */
#pragma once
// A task that records what happens to it, for the task-tree and loop tests.

#include <functional>
#include <string>
#include <vector>

#include "src/core/task/MTask.h"

struct EventLog {
    std::vector<std::string> events;
    void Add(std::string e) { events.push_back(std::move(e)); }
    // Joins the events with single spaces and adds none at the end; an empty log gives an empty
    // string.
    std::string Joined() const
    {
        std::string out;
        for (const auto& e : events) {
            if (!out.empty())
                out += ' ';
            out += e;
        }
        return out;
    }
};

class ProbeTask : public MTask {
public:
    ProbeTask(EventLog& log, std::string name, std::function<void(ProbeTask&)> onUpdate = {})
        : log(log),
          name(std::move(name)),
          onUpdate(std::move(onUpdate))
    {}
    ~ProbeTask() override { log.Add(name + ".deleted"); }
    // updates is raised before onUpdate runs, so a callback sees 1 on the first update.
    void Update() override
    {
        ++updates;
        log.Add(name + ".update");
        if (onUpdate)
            onUpdate(*this);
    }
    void Draw(int arg) override { log.Add(name + ".draw" + (arg ? std::to_string(arg) : "")); }

    EventLog& log;
    std::string name;
    std::function<void(ProbeTask&)> onUpdate;
    int updates = 0;
};
