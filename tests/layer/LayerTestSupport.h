#pragma once
// A layer that writes its updates and draws into a shared log ("u:name", "d:name"), and a
// display with the fake device for the tests that look at transforms, clips and targets.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/layer/MLayerBase.h"

class LoggingLayer : public MLayerBase {
public:
    LoggingLayer(std::string name, std::vector<std::string>& log, float priority = 0.0f)
        : m_name(std::move(name)),
          m_log(log)
    {
        SetPriority(priority);
    }
    void Main() override
    {
        m_log.push_back("u:" + m_name);
        if (onUpdate)
            onUpdate();
    }
    void Draw(int arg) override
    {
        m_log.push_back("d:" + m_name);
        lastDrawArg = arg;
        if (MDisplay* display = MDisplay::Instance())
            seenTransform = display->CurrentTransform();
        MLayerBase::Draw(arg);
    }

    std::function<void()> onUpdate;
    int lastDrawArg = -1;
    Matrix3x4 seenTransform;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// A task that calls back when drawn.
class ProbeTask : public MTask {
public:
    explicit ProbeTask(std::function<void()> draw, bool* deleted = nullptr)
        : m_draw(std::move(draw)),
          m_deleted(deleted)
    {}
    ~ProbeTask() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    void Update() override { ++updates; }
    void Draw(int) override
    {
        if (m_draw)
            m_draw();
    }
    int updates = 0;

private:
    std::function<void()> m_draw;
    bool* m_deleted;
};

class FakeDisplayFixture {
public:
    explicit FakeDisplayFixture(int width = 640, int height = 480, bool depthStencil = false)
    {
        config.screenWidth = width;
        config.screenHeight = height;
        config.useDepthStencil = depthStencil;
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
    }
    // The transform that the root reset sets on top of the stack.
    Matrix3x4 NeutralCamera()
    {
        display->PushTransform();
        display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
        const Matrix3x4 m = display->CurrentTransform();
        display->PopTransform();
        return m;
    }

    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
};
