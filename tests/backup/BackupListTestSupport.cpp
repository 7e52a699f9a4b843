/*
 * Builds the loaded list documents and fakes dialogs: Notice and YesNo log their arguments, return
 * a new Dialog tracked as open, and that Dialog writes the factory's answer on update unless held
 * open.
 */
#include "tests/backup/BackupListTestSupport.h"

#include "tests/motion/MotionClipBuilder.h"

namespace backup_list_test {

std::shared_ptr<PSBObject> ListMotionDocument(const ListMotionPlan& plan)
{
    return MotionSharedDocument(ListMotionJson(plan));
}

std::shared_ptr<PSBObject> ListFontDocument() { return MotionSharedDocument(ListFontJson()); }

RecordingDialogs::Dialog::~Dialog()
{
    // Clears the open pointer only if it still names this dialog, so a newer dialog stays tracked.
    ++m_owner.destroyed;
    if (m_owner.open == this)
        m_owner.open = nullptr;
}

void RecordingDialogs::Dialog::Main()
{
    // While held open, nothing is written until the test calls Close.
    if (m_owner.keepOpen && !m_closeNow)
        return;
    if (m_result)
        *m_result = m_owner.answer;
    Finish();
}

MProcess* RecordingDialogs::Notice(const std::string& message, const std::string& button)
{
    asked.push_back(message + "|" + button);
    auto* dialog = new Dialog(*this, nullptr);
    open = dialog;
    return dialog;
}

MProcess* RecordingDialogs::YesNo(const std::string& message, const std::string& yes, const std::string& no,
                                  int* result)
{
    // Logs the incoming focus, or -1 for a null result, e.g. "msg|Yes|No|1".
    asked.push_back(message + "|" + yes + "|" + no + "|" + std::to_string(result ? *result : -1));
    auto* dialog = new Dialog(*this, result);
    open = dialog;
    return dialog;
}

} // namespace backup_list_test
