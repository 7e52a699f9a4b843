#pragma once
// The views of the common dialogs: the framed box (MCommonFrame), a message in its box
// (MCommonMsg), a menu button made of one message box (MCommonMsgMenuItem) and the disc cursor
// that follows the touch point (MCommonCursor).

#include "src/core/dialog/MMenu.h"
#include "src/core/task/MView.h"

#include <cstdint>
#include <optional>
#include <string>

class MIndicator;

/// A box with a translucent fill, a white border of 6-unit strips and chamfered corners.
class MCommonFrame : public MView {
public:
    /// Fill colours, 0xAARRGGBB.
    static constexpr uint32_t kHighlightFill = 0xC0FF73BBu; // (255, 115, 187, 192)
    static constexpr uint32_t kNormalFill = 0xC02A5CC1u;    // (42, 92, 193, 192)
    static constexpr uint32_t kBorder = 0xFFFFFFFFu;

    void Draw(int arg) override;
    /// Moves the box and keeps its size.
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    void SetSize(float width, float height) override;
    void GetSize(float& width, float& height) override;

    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool highlight = false;
};

/// A text in a frame with 20 units of margin on every side. A text wider than the safe area
/// less 40 units is shrunk to fit when the asked scale is exactly 1.0. Created hidden.
class MCommonMsg : public MFixedSizeView {
public:
    static constexpr float kMargin = 20.0f;

    MCommonMsg(const std::string& text, float scale);

    /// The frame at (x, y), the text 20 units inside it.
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;

    MCommonFrame* GetFrame() const { return m_frame; }
    MIndicator* GetTextView() const { return m_textView; }
    /// The scale the text is drawn at (after fitting).
    float GetScale() const { return m_scale; }

private:
    MCommonFrame* m_frame;
    MIndicator* m_textView;
    float m_scale;
};

/// A menu button: one message box whose frame shows the focus.
class MCommonMsgMenuItem : public MMenuItem {
public:
    MCommonMsgMenuItem(const std::string& text, float scale);

    float* GetRect(float rect[4]) override;
    void SetFocus(bool focused) override;

    MCommonMsg* GetMessageView() const { return m_messageView; }

private:
    MCommonMsg* m_messageView;
};

/// The built-in cursor: a white disc of radius 12 under a blue one of radius 10, centred on
/// its position.
class MCommonCursor : public MFixedSizeView {
public:
    static constexpr float kOuterRadius = 12.0f;
    static constexpr float kInnerRadius = 10.0f;
    static constexpr uint32_t kOuterColor = 0xFFFFFFFFu; // 0xRRGGBBAA
    static constexpr uint32_t kInnerColor = 0x0000FFFFu; // 0xRRGGBBAA

    MCommonCursor() { Hide(); }
    void Draw(int arg) override;
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
};

/// Width of the display's safe area, when there is a display.
std::optional<float> GetSafeAreaWidth();
/// The scale that fits `width` into the safe area less `margin`: (S - margin) / width when it
/// is wider, else 1.0 (also 1.0 without a display or with no room left at all).
float FitToSafeArea(float width, float margin);
