#include "src/core/dialog/MCommonDialogMenu.h"

#include "src/core/dialog/MCommonMsg.h"
#include "src/core/font/MEmbedFont.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MInputKeys.h"

#include <algorithm>

namespace {

// The pad record a given input task offers: pad 0 of an input hub.
MInput* InputOf(MTask* inputTask)
{
    auto* hub = dynamic_cast<MInputHub*>(inputTask);
    return hub ? hub->InputAt(0) : nullptr;
}

float LabelWidth(const std::string& label) { return MEmbedFont(1.0f).MeasureTextUtf8(label, 0.0f, 4.0f).width; }

void SizeOf(MCommonMsg& view, float& width, float& height) { view.GetSize(width, height); }

} // namespace

// --- MCommonDialogMenu ---

MCommonDialogMenu::MCommonDialogMenu(std::string message, MTask* cursor, MTask* inputTask)
    : MMenu(InputOf(inputTask)),
      m_message(std::move(message)),
      m_cursor(cursor),
      m_cursorView(dynamic_cast<MView*>(cursor))
{
    if (inputTask)
        AppendChild(inputTask);
}

MCommonDialogMenu::~MCommonDialogMenu()
{
    // A menu deleted before it was built still owns its cursor.
    if (!m_cursorAdopted)
        delete m_cursor;
}

void MCommonDialogMenu::BuildCursorAndMessage()
{
    if (m_cursor)
        AppendChild(m_cursor);
    m_cursorAdopted = true;
    m_messageView = new MCommonMsg(m_message, 1.0f);
    m_messageView->Show();
    InsertChildAtHead(m_messageView);
}

MCommonMsgMenuItem* MCommonDialogMenu::AddButton(const std::string& label, float scale)
{
    auto* button = new MCommonMsgMenuItem(label, scale);
    button->owner = this;
    GetItems()->Append(button);
    return button;
}

void MCommonDialogMenu::OnIdle()
{
    if (!m_cursor)
        return;
    const MInput* input = GetInput();
    if (input && (input->buttons & InputKey::TOUCH) != 0) {
        float x = 0.0f, y = 0.0f;
        TouchPoint(x, y);
        if (m_cursorView)
            m_cursorView->SetPosition(x, y);
        m_cursor->Show();
    } else {
        m_cursor->Hide();
    }
}

// --- MCommonNoticeDialogMenu ---

MCommonNoticeDialogMenu::MCommonNoticeDialogMenu(std::string message, std::string label, MTask* cursor,
                                                 MTask* inputTask)
    : MCommonDialogMenu(std::move(message), cursor, inputTask),
      m_label(std::move(label))
{}

void MCommonNoticeDialogMenu::Build()
{
    BuildCursorAndMessage();
    m_button = AddButton(m_label, FitToSafeArea(LabelWidth(m_label), 110.0f));
    // One column centred on the origin: the message, then the button.
    float wm = 0, hm = 0, wb = 0, hb = 0;
    SizeOf(*m_messageView, wm, hm);
    SizeOf(*m_button->GetMessageView(), wb, hb);
    const float y0 = -(hm + kGap + hb) / 2.0f;
    m_messageView->SetPosition(-wm / 2.0f, y0);
    m_button->GetMessageView()->SetPosition(-wb / 2.0f, y0 + hm + kGap);
    SetFocusedItem(m_button);
}

void MCommonNoticeDialogMenu::OnDecide(MMenuItem*) { Finish(); }

// --- MCommonYesNoDialogMenu ---

MCommonYesNoDialogMenu::MCommonYesNoDialogMenu(std::string message, std::string yes, std::string no, int32_t* result,
                                               MTask* cursor, MTask* inputTask)
    : MCommonDialogMenu(std::move(message), cursor, inputTask),
      m_yes(std::move(yes)),
      m_no(std::move(no)),
      m_result(result)
{}

void MCommonYesNoDialogMenu::Build()
{
    BuildCursorAndMessage();
    // Both labels shrink by the same factor when together they are too wide for one row.
    const float scale = FitToSafeArea(LabelWidth(m_yes) + LabelWidth(m_no), 110.0f);
    m_yesButton = AddButton(m_yes, scale);
    m_noButton = AddButton(m_no, scale);
    m_noButton->keyMask = InputKey::B; // B answers no at any time
    // The message above a row of the two buttons, everything centred on the origin.
    float wm = 0, hm = 0, wy = 0, hy = 0, wn = 0, hn = 0;
    SizeOf(*m_messageView, wm, hm);
    SizeOf(*m_yesButton->GetMessageView(), wy, hy);
    SizeOf(*m_noButton->GetMessageView(), wn, hn);
    const float y0 = -(hm + kGap + std::max(hy, hn)) / 2.0f;
    m_messageView->SetPosition(-wm / 2.0f, y0);
    const float rowY = y0 + hm + kGap;
    const float yesX = -(wy + kGap + wn) / 2.0f;
    m_yesButton->GetMessageView()->SetPosition(yesX, rowY);
    m_noButton->GetMessageView()->SetPosition(yesX + wy + kGap, rowY);
    if (m_result && *m_result == 1)
        SetFocusedItem(m_yesButton);
    if (m_result && *m_result == 0)
        SetFocusedItem(m_noButton);
}

void MCommonYesNoDialogMenu::OnDecide(MMenuItem* item)
{
    if (item != m_yesButton && item != m_noButton)
        return;
    if (m_result)
        *m_result = item == m_yesButton ? 1 : 0;
    Finish();
}

// --- MCommonChoiceDialogMenu ---

MCommonChoiceDialogMenu::MCommonChoiceDialogMenu(std::string message, std::vector<std::string> choices, int32_t* result,
                                                 MTask* cursor, MTask* inputTask)
    : MCommonDialogMenu(std::move(message), cursor, inputTask),
      m_choices(std::move(choices)),
      m_result(result)
{}

void MCommonChoiceDialogMenu::Build()
{
    BuildCursorAndMessage();
    // Each label is fitted by the message box's own rule.
    for (const std::string& choice : m_choices)
        m_buttons.push_back(AddButton(choice, 1.0f));
    // One centred column: the message, then every entry, 30 units apart.
    float wm = 0, hm = 0;
    SizeOf(*m_messageView, wm, hm);
    float total = hm;
    for (MCommonMsgMenuItem* button : m_buttons) {
        float w = 0, h = 0;
        SizeOf(*button->GetMessageView(), w, h);
        total += kGap + h;
    }
    float y = -total / 2.0f;
    m_messageView->SetPosition(-wm / 2.0f, y);
    y += hm + kGap;
    for (MCommonMsgMenuItem* button : m_buttons) {
        float w = 0, h = 0;
        SizeOf(*button->GetMessageView(), w, h);
        button->GetMessageView()->SetPosition(-w / 2.0f, y);
        y += h + kGap;
    }
    if (m_result && static_cast<uint32_t>(*m_result) < m_buttons.size()) {
        SetFocusedItem(m_buttons[static_cast<uint32_t>(*m_result)]);
    }
}

void MCommonChoiceDialogMenu::OnIdle()
{
    MCommonDialogMenu::OnIdle();
    // A list without entries has nothing to decide: A or B closes it with no valid index, so
    // the dialog cannot stay open for ever.
    const MInput* input = GetInput();
    if (!m_buttons.empty() || !input)
        return;
    const uint32_t pressed = (input->previousButtons ^ input->buttons) & input->buttons;
    if ((pressed & (InputKey::A | InputKey::B)) == 0)
        return;
    if (m_result)
        *m_result = -1;
    Finish();
}

void MCommonChoiceDialogMenu::OnDecide(MMenuItem* item)
{
    const auto it = std::find(m_buttons.begin(), m_buttons.end(), item);
    if (m_result)
        *m_result = static_cast<int32_t>(it - m_buttons.begin());
    Finish();
}
