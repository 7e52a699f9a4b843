#pragma once
// The engine's own modal dialogs (a message that waits for a signal, a notice with one button,
// a yes/no question, a choice from a list) and the factory that the application driver hands
// out. Each dialog is a process that the caller appends to a task set; it draws on top of the
// game in the plain 2D camera and finishes itself when it closes.

#include "src/core/app/MDialogFactory.h"
#include "src/core/task/MProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MCommonMsg;
class MMenu;

/// Shows a centred message until the caller's done flag is set.
class MCommonSignalWaitDialog : public MProcess {
public:
    MCommonSignalWaitDialog(std::string message, const bool* done);

    void Main() override { (this->*m_state)(); }
    /// The message alone, under the plain 2D camera.
    void Draw(int arg) override;

    MCommonMsg* GetMessageView() const { return m_messageView; }

private:
    using State = void (MCommonSignalWaitDialog::*)();
    void Open();
    void WaitSignal();

    State m_state = &MCommonSignalWaitDialog::Open;
    std::string m_message;
    MCommonMsg* m_messageView = nullptr;
    const bool* m_done;
};

/// What the three menu dialogs share: on the first update the menu goes into a camera root in
/// the chain, followed by a task that finishes the dialog once the menu has finished.
class MCommonMenuDialog : public MProcess {
public:
    /// Takes ownership of `cursor` and `inputTask`; either may be null.
    MCommonMenuDialog(MTask* cursor, MTask* inputTask);
    ~MCommonMenuDialog() override;

    void Main() override;

    /// The menu, once the first update has made it (it is owned by the chain).
    MMenu* GetMenu() const { return m_menu; }

protected:
    virtual MMenu* CreateMenu(MTask* cursor, MTask* inputTask) = 0;

private:
    MTask* m_cursor;
    MTask* m_input;
    MMenu* m_menu = nullptr;
    bool m_opened = false;
};

class MCommonNoticeDialog : public MCommonMenuDialog {
public:
    MCommonNoticeDialog(std::string message, std::string label, MTask* cursor, MTask* inputTask);

protected:
    MMenu* CreateMenu(MTask* cursor, MTask* inputTask) override;

private:
    std::string m_message;
    std::string m_label;
};

class MCommonYesNoDialog : public MCommonMenuDialog {
public:
    MCommonYesNoDialog(std::string message, std::string yes, std::string no, int32_t* result, MTask* cursor,
                       MTask* inputTask);

protected:
    MMenu* CreateMenu(MTask* cursor, MTask* inputTask) override;

private:
    std::string m_message;
    std::string m_yes;
    std::string m_no;
    int32_t* m_result;
};

class MCommonChoiceDialog : public MCommonMenuDialog {
public:
    MCommonChoiceDialog(std::string message, std::vector<std::string> choices, int32_t* result, MTask* cursor,
                        MTask* inputTask);

protected:
    MMenu* CreateMenu(MTask* cursor, MTask* inputTask) override;

private:
    std::string m_message;
    std::vector<std::string> m_choices;
    int32_t* m_result;
};

/// The dialog factory of the engine. The done flag and the result integer belong to the
/// caller and must outlive the dialog.
class MCommonDialogFactory : public MDialogFactory {
public:
    MProcess* SignalWait(const std::string& message, const bool* done) override;
    MProcess* Notice(const std::string& message, const std::string& button) override;
    MProcess* YesNo(const std::string& message, const std::string& yes, const std::string& no, int* result) override;
    MProcess* Choice(const std::string& message, const std::vector<std::string>& choices, int* result) override;
};

/// The factory the game host gives the application driver.
std::unique_ptr<MDialogFactory> CreateCommonDialogFactory();
