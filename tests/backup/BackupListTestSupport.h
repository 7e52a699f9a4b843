#pragma once
// Shared pieces of the list screen tests: a list motion document made from a small description
// (slot template rectangles, slot frames on a grid, the base motion's label rectangles), and the
// dialog factory that records what the list asks and answers as told.
#include <memory>
#include <string>
#include <vector>

#include "src/core/app/MDialogFactory.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MProcess.h"

namespace backup_list_test {

struct ListMotionPlan {
    bool thumbnail = true;
    float thumbnailWidth = 160.0f;
    float thumbnailHeight = 90.0f;
    int slots = 6;               // nested-motion layers "frame_0" .. in a row of three
    bool shapeNamedFrame = true; // a SHAPE layer "frame_note", which is no slot
    bool actionLabels = true;
};

// The list motion document (chara "page"; no textures), as JSON and loaded.
std::string ListMotionJson(const ListMotionPlan& plan = {});
std::shared_ptr<PSBObject> ListMotionDocument(const ListMotionPlan& plan = {});

// A font whose printable ASCII characters are 4 wide in a cell 8 high. Without a glyph sheet
// nothing is drawn; with one (a white 4 x 8 sheet), every character draws a quad from it.
std::string ListFontJson(bool glyphSheet = false);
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
