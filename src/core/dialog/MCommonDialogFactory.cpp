#include "src/core/dialog/MCommonDialogFactory.h"

#include "src/core/dialog/M2DCameraRoot.h"
#include "src/core/dialog/MCommonDialogMenu.h"
#include "src/core/dialog/MCommonMsg.h"
#include "src/core/display/MDisplay.h"
#include "src/core/task/MCallTask0.h"

// --- MCommonSignalWaitDialog ---

MCommonSignalWaitDialog::MCommonSignalWaitDialog(std::string message, const bool* done)
    : m_message(std::move(message)),
      m_done(done)
{}

void MCommonSignalWaitDialog::Open()
{
    m_messageView = new MCommonMsg(m_message, 1.0f);
    float width = 0.0f, height = 0.0f;
    m_messageView->GetSize(width, height);
    m_messageView->SetPosition(-width / 2.0f, -height / 2.0f);
    m_messageView->Show();
    AppendChild(m_messageView);
    m_state = &MCommonSignalWaitDialog::WaitSignal;
}

void MCommonSignalWaitDialog::WaitSignal()
{
    // Without a flag nothing could ever close the dialog; it closes as if signalled.
    if (!m_done || *m_done)
        Finish();
}

void MCommonSignalWaitDialog::Draw(int arg)
{
    if (MDisplay* display = MDisplay::Instance())
        display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    if (m_messageView && !m_messageView->hidden && !m_messageView->IsFinished())
        m_messageView->Draw(arg);
}

// --- MCommonMenuDialog ---

MCommonMenuDialog::MCommonMenuDialog(MTask* cursor, MTask* inputTask) : m_cursor(cursor), m_input(inputTask) {}

MCommonMenuDialog::~MCommonMenuDialog()
{
    // A dialog deleted before its first update never handed these to a menu.
    delete m_cursor;
    delete m_input;
}

void MCommonMenuDialog::Main()
{
    // Main runs again whenever the chain is empty; the dialog opens once.
    if (m_opened)
        return;
    m_opened = true;
    // 1. The camera root, which finishes when the menu has gone.
    auto* root = new M2DCameraRoot(true);
    // 2. The factory's cursor, else the built-in disc (hidden, at the origin).
    MTask* cursor = m_cursor ? m_cursor : new MCommonCursor();
    // 3. The menu, owning the cursor and the input task from here on.
    m_menu = CreateMenu(cursor, m_input);
    m_cursor = nullptr;
    m_input = nullptr;
    root->Append(m_menu);
    // 4. Once the root has finished, the dialog finishes.
    AppendToChain(root);
    AppendToChain(MakeFinisher(this));
}

// --- The three menu dialogs ---

MCommonNoticeDialog::MCommonNoticeDialog(std::string message, std::string label, MTask* cursor, MTask* inputTask)
    : MCommonMenuDialog(cursor, inputTask),
      m_message(std::move(message)),
      m_label(std::move(label))
{}

MMenu* MCommonNoticeDialog::CreateMenu(MTask* cursor, MTask* inputTask)
{
    return new MCommonNoticeDialogMenu(m_message, m_label, cursor, inputTask);
}

MCommonYesNoDialog::MCommonYesNoDialog(std::string message, std::string yes, std::string no, int32_t* result,
                                       MTask* cursor, MTask* inputTask)
    : MCommonMenuDialog(cursor, inputTask),
      m_message(std::move(message)),
      m_yes(std::move(yes)),
      m_no(std::move(no)),
      m_result(result)
{}

MMenu* MCommonYesNoDialog::CreateMenu(MTask* cursor, MTask* inputTask)
{
    return new MCommonYesNoDialogMenu(m_message, m_yes, m_no, m_result, cursor, inputTask);
}

MCommonChoiceDialog::MCommonChoiceDialog(std::string message, std::vector<std::string> choices, int32_t* result,
                                         MTask* cursor, MTask* inputTask)
    : MCommonMenuDialog(cursor, inputTask),
      m_message(std::move(message)),
      m_choices(std::move(choices)),
      m_result(result)
{}

MMenu* MCommonChoiceDialog::CreateMenu(MTask* cursor, MTask* inputTask)
{
    return new MCommonChoiceDialogMenu(m_message, m_choices, m_result, cursor, inputTask);
}

// --- MCommonDialogFactory ---

MProcess* MCommonDialogFactory::SignalWait(const std::string& message, const bool* done)
{
    return new MCommonSignalWaitDialog(message, done);
}

MProcess* MCommonDialogFactory::Notice(const std::string& message, const std::string& button)
{
    MTask* input = CreateInput();
    MTask* cursor = CreateCursor();
    return new MCommonNoticeDialog(message, button, cursor, input);
}

MProcess* MCommonDialogFactory::YesNo(const std::string& message, const std::string& yes, const std::string& no,
                                      int* result)
{
    MTask* input = CreateInput();
    MTask* cursor = CreateCursor();
    return new MCommonYesNoDialog(message, yes, no, result, cursor, input);
}

MProcess* MCommonDialogFactory::Choice(const std::string& message, const std::vector<std::string>& choices, int* result)
{
    MTask* input = CreateInput();
    MTask* cursor = CreateCursor();
    return new MCommonChoiceDialog(message, choices, result, cursor, input);
}

std::unique_ptr<MDialogFactory> CreateCommonDialogFactory() { return std::make_unique<MCommonDialogFactory>(); }
