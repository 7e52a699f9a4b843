#include "src/core/dialog/MCommonMsg.h"

#include "src/core/font/MEmbedFont.h"
#include "src/core/font/MIndicator.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MPrimitives.h"

#include <cmath>
#include <memory>

namespace {

MDisplayDevice* Device()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}

MDrawVertex Vertex(float x, float y, uint32_t argb) { return MDrawVertex{x, y, 0.0f, argb, 0.0f, 0.0f}; }

// The frame's colours are kept as the device takes them (0xAARRGGBB); the shared rectangle
// primitive takes them as scripts write them.
void FillRect(float l, float t, float r, float b, uint32_t argb)
{
    FillRectColor((argb << 8) | (argb >> 24), 0.0f, l, t, r, b);
}

void FillTriangle(MDisplayDevice& device, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t argb)
{
    MDrawVertex triangle[3] = {Vertex(x0, y0, argb), Vertex(x1, y1, argb), Vertex(x2, y2, argb)};
    device.DrawUntexturedFan(triangle, 3);
}

} // namespace

std::optional<float> GetSafeAreaWidth()
{
    MDisplay* display = MDisplay::Instance();
    if (!display)
        return std::nullopt;
    const MRectF& safe = display->GetSafeExtents();
    return safe.right - safe.left;
}

float FitToSafeArea(float width, float margin)
{
    const std::optional<float> safeWidth = GetSafeAreaWidth();
    if (!safeWidth)
        return 1.0f;
    const float room = *safeWidth - margin;
    // A safe area narrower than the margin would give a zero or negative scale: the text is
    // then left at its size rather than mirrored or made to vanish.
    if (room <= 0.0f || width <= room)
        return 1.0f;
    return room / width;
}

// --- MCommonFrame ---

void MCommonFrame::Draw(int)
{
    MDisplayDevice* device = Device();
    if (!device)
        return;
    const float l = left, t = top, r = right, b = bottom;
    // 1. The fill, inside the border.
    FillRect(l + 6, t + 6, r - 6, b - 6, highlight ? kHighlightFill : kNormalFill);
    // 2. The four border strips, each stopping 3 units short of the corners.
    FillRect(l, t + 3, l + 6, b - 3, kBorder);
    FillRect(r - 6, t + 3, r, b - 3, kBorder);
    FillRect(l + 3, t, r - 3, t + 6, kBorder);
    FillRect(l + 3, b - 6, r - 3, b, kBorder);
    // 3. The corners, closed with a 3-unit chamfer.
    FillTriangle(*device, l + 3, t, l + 3, t + 3, l, t + 3, kBorder);
    FillTriangle(*device, r - 3, t, r, t + 3, r - 3, t + 3, kBorder);
    FillTriangle(*device, l, b - 3, l + 3, b - 3, l + 3, b, kBorder);
    FillTriangle(*device, r, b - 3, r - 3, b, r - 3, b - 3, kBorder);
}

void MCommonFrame::SetPosition(float x, float y)
{
    const float width = right - left, height = bottom - top;
    left = x;
    top = y;
    right = x + width;
    bottom = y + height;
}

void MCommonFrame::GetPosition(float& x, float& y)
{
    x = left;
    y = top;
}

void MCommonFrame::SetSize(float width, float height)
{
    right = left + width;
    bottom = top + height;
}

void MCommonFrame::GetSize(float& width, float& height)
{
    width = right - left;
    height = bottom - top;
}

// --- MCommonMsg ---

MCommonMsg::MCommonMsg(const std::string& text, float scale)
{
    // 1. and 2. Measure at scale 1; only the default scale is fitted to the safe area.
    auto font = std::make_unique<MEmbedFont>(1.0f);
    font->PrepareText(text);
    const float textWidth = font->MeasureTextUtf8(text, 0.0f, 4.0f).width;
    if (scale == 1.0f)
        scale = FitToSafeArea(textWidth, 2.0f * kMargin);
    m_scale = scale;
    // 3. The text view at that scale.
    font->SetSize(scale);
    m_textView = new MIndicator(std::move(font), 0.0f * scale, 4.0f * scale);
    m_textView->Print(text);
    m_textView->Show();
    // 4. The frame around it.
    float textW = 0.0f, textH = 0.0f;
    m_textView->GetSize(textW, textH);
    m_frame = new MCommonFrame();
    m_frame->SetSize(textW + 2.0f * kMargin, textH + 2.0f * kMargin);
    float frameW = 0.0f, frameH = 0.0f;
    m_frame->GetSize(frameW, frameH);
    SetFixedSize(frameW, frameH);
    // 5. Frame first, so the text is drawn over the box.
    AppendChild(m_frame);
    AppendChild(m_textView);
    Hide();
}

void MCommonMsg::SetPosition(float x, float y)
{
    m_frame->SetPosition(x, y);
    m_textView->SetPosition(x + kMargin, y + kMargin);
}

void MCommonMsg::GetPosition(float& x, float& y) { m_frame->GetPosition(x, y); }

// --- MCommonMsgMenuItem ---

MCommonMsgMenuItem::MCommonMsgMenuItem(const std::string& text, float scale)
    : m_messageView(new MCommonMsg(text, scale))
{
    m_messageView->Show();
    AppendChild(m_messageView);
}

float* MCommonMsgMenuItem::GetRect(float rect[4])
{
    m_messageView->GetRect(rect[0], rect[1], rect[2], rect[3]);
    return rect;
}

void MCommonMsgMenuItem::SetFocus(bool focused) { m_messageView->GetFrame()->highlight = focused; }

// --- MCommonCursor ---

void MCommonCursor::Draw(int)
{
    DrawEllipse(kOuterColor, m_x - kOuterRadius, m_y - kOuterRadius, m_x + kOuterRadius, m_y + kOuterRadius, 0.0f);
    DrawEllipse(kInnerColor, m_x - kInnerRadius, m_y - kInnerRadius, m_x + kInnerRadius, m_y + kInnerRadius, 0.0f);
}

void MCommonCursor::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MCommonCursor::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}
