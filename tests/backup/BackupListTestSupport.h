#pragma once
// Shared pieces of the list screen tests: the list motion and font documents of
// tools/listgen/ListDocuments.h loaded, and the dialog factory that records what the list asks
// and answers as told.
#include <memory>
#include <string>
#include <vector>

#include "src/core/app/MDialogFactory.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MProcess.h"
#include "tools/listgen/ListDocuments.h"

namespace backup_list_test {

// The list motion document of a plan (chara "page"; no textures), as JSON (ListDocuments.h) and
// loaded.
using list_documents::ListMotionJson;
using list_documents::ListMotionPlan;
std::shared_ptr<PSBObject> ListMotionDocument(const ListMotionPlan& plan = {});

// A font whose printable ASCII characters are 4 wide in a cell 8 high (ListDocuments.h).
using list_documents::ListFontJson;
// The font without a glyph sheet, loaded.
std::shared_ptr<PSBObject> ListFontDocument();

// Records the dialogs asked for; a yes/no dialog answers `answer` on its first update, unless
// `keepOpen`, when it stays open until the test closes it.
class RecordingDialogs : public MDialogFactory {
public:
    class Dialog : public MProcess {
    public:
        Dialog(RecordingDialogs& owner, int* result) : m_owner(owner), m_result(result) {}
        ~Dialog() override;
        void Main() override;
        void Close() { m_closeNow = true; }

    private:
        RecordingDialogs& m_owner;
        int* m_result;
        bool m_closeNow = false;
    };

    MProcess* SignalWait(const std::string&, const bool*) override { return nullptr; }
    MProcess* Notice(const std::string& message, const std::string& button) override;
    MProcess* YesNo(const std::string& message, const std::string& yes, const std::string& no, int* result) override;
    MProcess* Choice(const std::string&, const std::vector<std::string>&, int*) override { return nullptr; }

    // "message|button" for a notice, "message|yes|no|focus" for a question.
    std::vector<std::string> asked;
    int answer = 0;
    bool keepOpen = false;
    Dialog* open = nullptr;
    int destroyed = 0;
};

} // namespace backup_list_test
