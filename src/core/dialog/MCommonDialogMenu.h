#pragma once
// The menus of the common dialogs: a message box above its buttons, centred on the screen,
// with the disc cursor shown while the screen is touched.

#include "src/core/dialog/MMenu.h"

#include <cstdint>
#include <string>
#include <vector>

class MCommonMsg;
class MCommonMsgMenuItem;
class MView;

/// What the three menus share: the message box, the cursor view and the adopted input task.
class MCommonDialogMenu : public MMenu {
public:
    /// Space between neighbouring boxes.
    static constexpr float kGap = 30.0f;

    /// Takes ownership of `cursor` and of `inputTask` (which may be null). The menu reads the
    /// input task's pad 0 when it is an input hub, else it makes its own hub.
    MCommonDialogMenu(std::string message, MTask* cursor, MTask* inputTask);
    ~MCommonDialogMenu() override;

    /// While the screen is touched the cursor shows at the touch point; otherwise it hides.
    void OnIdle() override;

    MCommonMsg* GetMessageView() const { return m_messageView; }
    MTask* GetCursor() const { return m_cursor; }

protected:
    /// Build steps shared by all three: the cursor last in the child set (drawn over
    /// everything), the shown message box first.
    void BuildCursorAndMessage();
    /// A new button that belongs to this menu, appended to the items set.
    MCommonMsgMenuItem* AddButton(const std::string& label, float scale);

    std::string m_message;
    MCommonMsg* m_messageView = nullptr;
    MTask* m_cursor;
    MView* m_cursorView;

private:
    bool m_cursorAdopted = false;
};

class MCommonNoticeDialogMenu : public MCommonDialogMenu {
public:
    MCommonNoticeDialogMenu(std::string message, std::string label, MTask* cursor, MTask* inputTask);
    void Build() override;
    void OnDecide(MMenuItem* item) override;

    MCommonMsgMenuItem* GetButton() const { return m_button; }

private:
    std::string m_label;
    MCommonMsgMenuItem* m_button = nullptr;
};

class MCommonYesNoDialogMenu : public MCommonDialogMenu {
public:
    MCommonYesNoDialogMenu(std::string message, std::string yes, std::string no, int32_t* result, MTask* cursor,
                           MTask* inputTask);
    void Build() override;
    void OnDecide(MMenuItem* item) override;

    MCommonMsgMenuItem* GetYesButton() const { return m_yesButton; }
    MCommonMsgMenuItem* GetNoButton() const { return m_noButton; }

private:
    std::string m_yes;
    std::string m_no;
    MCommonMsgMenuItem* m_yesButton = nullptr;
    MCommonMsgMenuItem* m_noButton = nullptr;
    int32_t* m_result;
};

class MCommonChoiceDialogMenu : public MCommonDialogMenu {
public:
    MCommonChoiceDialogMenu(std::string message, std::vector<std::string> choices, int32_t* result, MTask* cursor,
                            MTask* inputTask);
    void Build() override;
    void OnIdle() override;
    void OnDecide(MMenuItem* item) override;

    const std::vector<MCommonMsgMenuItem*>& GetButtons() const { return m_buttons; }

private:
    std::vector<std::string> m_choices;
    std::vector<MCommonMsgMenuItem*> m_buttons;
    int32_t* m_result;
};
