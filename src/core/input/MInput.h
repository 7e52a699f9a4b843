#pragma once
// One pad as the game sees it: engine button mask, sticks, triggers, touch point, key repeat
// and rumble; and the hubs that read up to four pads once per displayed frame.

#include "src/core/input/MSoftKeyPad.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTask.h"

#include <cstdint>
#include <memory>

// One pad's reading of a frame, in engine terms.
struct MRawPadRecord {
    uint32_t buttons = 0;
    float touchX = 0.0f;
    float touchY = 0.0f;
    float leftStickX = 0.0f;
    float leftStickY = 0.0f;
    float rightStickX = 0.0f;
    float rightStickY = 0.0f;
    float leftTrigger = 0.0f;
    float rightTrigger = 0.0f;
};

class MInput {
public:
    virtual ~MInput() = default;

    // Takes the frame's reading; key repeat makes held repeat buttons read as newly pressed
    // after the delay and then every interval.
    void Update(const MRawPadRecord& raw);

    // Starts key repeat for the buttons of the mask (frame counts).
    void SetKeyRepeat(uint32_t mask, uint32_t delay, uint32_t interval);

    uint32_t buttons = 0;
    uint32_t previousButtons = 0;
    uint32_t repeatMask = 0;
    uint32_t repeatDelay = 0;
    uint32_t repeatInterval = 0;
    float repeatTimer = 0.0f;
    // Pad 0's touch point, in screen units from the screen's top-left corner (MDisplay's
    // CentreOnScreen moves it to the plane of layers and dialogs).
    float touchX = 0.0f;
    float touchY = 0.0f;
    float leftStickX = 0.0f;
    float leftStickY = 0.0f;
    float rightStickX = 0.0f;
    float rightStickY = 0.0f;
    float leftTrigger = 0.0f;
    float rightTrigger = 0.0f;
    float rumbleTime = 0.0f; // frames; the pad vibrates while above 0
};

class MInputHub : public MTask, public MLooperVSyncHook {
public:
    // The first hub ever made starts the input devices.
    MInputHub();
    ~MInputHub() override = default;

    // All work happens in the v-sync hook.
    void Update() override {}

    virtual int GetInputNum() const = 0;
    virtual MInput* InputAt(int index) = 0;
    // Whether a pad takes part in the hub's reading.
    virtual bool IsPadUsed(int index) const = 0;
    // Hubs that share pads over a link report it here; a local hub never does.
    virtual bool IsLinked() const { return false; }
    // A hub may carry a task of its own for its owner to run; a local hub has none.
    virtual MTask* GetLinkTask() { return nullptr; }
    // Runs after each pad has been read, before its record is updated.
    virtual void OnPadRead(int pad, MRawPadRecord& raw) = 0;
};

class MSingleInputHub : public MInputHub {
public:
    static constexpr int kMaxPads = 4;

    // A count above four is four; zero or less is one, so InputAt always has a record.
    explicit MSingleInputHub(int padCount);
    // Stops every pad it left vibrating.
    ~MSingleInputHub() override;

    void OnVSync() override;

    int GetInputNum() const override { return m_padCount; }
    MInput* InputAt(int index) override;
    bool IsPadUsed(int) const override { return true; }
    void OnPadRead(int, MRawPadRecord&) override {}

    // One pad's reading (public so that the conversion rules can be checked in isolation).
    void ReadPad(int pad, MRawPadRecord& raw);

    bool transferLeftStick = false;
    bool transferRightStick = false;

private:
    void UpdateRumble(uint32_t connectedMask);

    int m_padCount;
    std::unique_ptr<MInput> m_inputs[kMaxPads];
    MSoftKeyPad* m_touchPad = nullptr;
    bool m_firstFrame = true;
    bool m_rumbleOn[kMaxPads] = {};
};

// Pad stick conversion: dead zone, scaling to -1..1 with y positive downwards, and the square's
// corners pulled onto the unit circle.
void ConvertStick(int16_t rawX, int16_t rawY, int deadZone, float& x, float& y);
// Direction bits for a stick deflection of at least 0.6 (0 otherwise); `right` selects the R_ bits.
uint32_t StickToDirection(float x, float y, bool right);
