#pragma once
// The save and load list screen: the save slots of one segment page by page, where the player
// picks a slot to save into, load from or delete. A state-machine process whose look comes from
// the segment's list motion document (chara "page"); texts use the list font document and slots
// without a thumbnail show the list icon document.
//
// Modes: 0 measures the slot record layout only (run once by the manager's init on worker 2,
// touching neither the device nor the main thread's objects), 1 save, 2 load, 3 delete. The
// script methods "listsave", "listload" and "listdelete" append a list to the manager's
// operations set; when it ends the script reads the outcome from the segment (success, file id,
// script data).
//
// States run by Main while the sub-process chain is empty: a state that needs dialogs, timers,
// animations or background work appends them to the chain and names the next state, which runs
// once all of them have finished. The pages and the slot loader are MBackupListPages.h.
//
// Ownership: the segment and the three documents are borrowed (the manager keeps them alive).
// The child set owns the loader, the camera (with the page views, the base motion and the labels)
// and the input hub; the chain owns the dialogs. Main thread only, except the layout-only run.
//
// The library (orvek_win_backup_list) also holds the layout-only measure (MBackupListLayout.h),
// the page view (MBackupListPanel.h), one slot (MBackupListItem.h), the queue of slot reads
// (MBackupListLoadManager.h) and what the pages read of their list (MBackupListPageHost.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/input/MPressesSinceOpen.h"
#include "src/core/task/MProcess.h"
#include "src/win/Backup/MBackupSegment.h"
#include "src/win/Backup/MBackupListLayout.h"
#include "src/win/Backup/MBackupListPageHost.h"

class M2DCameraLocator;
class MBackupListLoader;
class MBackupListPageView;
class MBackupSegment;
enum class MBackupOperation : uint8_t;
class MDialogFactory;
class MIndicator;
class MInput;
class MMotion;
class MMotionLayer;
class MMotionPlayer;
class PSBObject;

// Pad bits read by the list.
inline constexpr uint32_t kListButtonA = 0x1;
inline constexpr uint32_t kListButtonB = 0x2;
inline constexpr uint32_t kListDirections = 0xF0;
inline constexpr uint32_t kListButtonR = 0x100;
inline constexpr uint32_t kListButtonL = 0x200;
inline constexpr uint32_t kListButtonX = 0x400;
inline constexpr uint32_t kListButtonY = 0x800;

class MBackupList : public MProcess, public MBackupListPageHost {
public:
    enum Mode : int32_t { kLayoutOnly = 0, kSave = 1, kLoad = 2, kDelete = 3 };
    // Frames of a page turn and of the pause before an automatic close.
    static constexpr uint32_t kPageTurnFrames = 15;
    static constexpr float kAutoCloseFrames = 30.0f;

    MBackupList(MBackupSegment* segment, PSBObject* motion, PSBObject* font, PSBObject* icon, int32_t mode);
    // Deletes the chain (an open dialog) before anything else, then gives the segment its kept
    // file id back.
    ~MBackupList() override;

    void Main() override;

    // Dialogs and texts. Each returns a task for the chain (null without a dialog factory).
    virtual MTask* AskYesNo(int32_t title, int32_t* answer);
    virtual MTask* ShowMessage(int32_t message);
    std::string ActionName(int32_t index) const override;
    virtual MTask* AskReset(int32_t* answer);
    virtual bool IsResetRequested() const { return m_resetRequested; }
    virtual bool IsCloseRequested() const { return m_closeRequested; }
    virtual bool LoadNeedsNoConfirmation() const { return true; }
    // The buttons of the mask newly pressed on input 0 in this frame's reading; 0 without input.
    // A button held when the list started reading (the press that opened it) counts only once it
    // has been let go and pressed again.
    virtual uint32_t NewlyPressed(uint32_t mask) const;
    // A notification point (codes below); nothing here.
    virtual void OnListEvent(int32_t code) { (void)code; }

    // OnListEvent codes.
    static constexpr int32_t kEventDecide = 0;
    static constexpr int32_t kEventClose = 1;
    static constexpr int32_t kEventCursor = 2;
    static constexpr int32_t kEventNextPage = 3;
    static constexpr int32_t kEventPreviousPage = 4;
    static constexpr int32_t kEventDelete = 5;
    static constexpr int32_t kEventReset = 6;
    static constexpr int32_t kEventRefused = 7;

    // What the layout-only run gives the segment: valid after the first update.
    MBackupListLayout Layout() const { return m_pageLayout.PrefixLayout(); }
    bool LayoutRefused() const { return m_refused; }
    uint32_t SlotsPerPage() const { return m_pageLayout.SlotsPerPage(); }
    uint32_t PageCount() const { return m_pageLayout.pageCount; }
    int32_t MaxFileNumber() const;
    int32_t ListMode() const { return m_mode; }

    // What the pages read.
    const MBackupListPageLayout& PageLayout() const override { return m_pageLayout; }
    MBackupSegment* Segment() const override { return m_segment; }
    PSBObject* MotionResource() const override { return m_motion; }
    PSBObject* FontResource() const override { return m_font; }
    PSBObject* IconResource() const override { return m_icon; }
    MBackupListLoader* Loader() const override { return m_loader; }

    // The state seen from outside (tests, the pages).
    uint32_t CurrentPage() const { return m_page; }
    int32_t Cursor() const { return m_cursor; }
    int32_t KeptFileId() const { return m_keptFileId; }
    MBackupListPageView* Panel(uint32_t page) const;
    MMotion* BaseMotion() const { return m_baseMotion; }
    // Scales the screen to the display and draws the pages and labels in the order appended.
    M2DCameraLocator* Camera() const { return m_camera; }
    MIndicator* PageTitle() const { return m_pageTitle; }
    // The action labels made by setup ("decide", "cancel", "delete", "reset" when found).
    const std::vector<MIndicator*>& ActionLabels() const { return m_actionLabels; }
    bool InInput() const;

    // Where the yes/no and notice dialogs come from; the application driver's by default.
    void SetDialogFactory(MDialogFactory* factory) { m_dialogs = factory; }
    // The input record the list reads (input 0 of its hub by default).
    void SetInput(MInput* input)
    {
        m_input = input;
        m_inputOverridden = input != nullptr;
        m_presses.Open();
    }

protected:
    // The pages of this variant (MBackupListParts.cpp); null refuses the list.
    virtual MBackupListPageView* NewPanel();
    // Hands the save, load or delete of the chosen slot to the save queue. One whose task could not
    // be made has failed already (its flag, one line): the done state reads it as any failure.
    virtual void Ask(MBackupOperation operation);

private:
    using State = void (MBackupList::*)();

    void BuildState();
    void SetupState();
    void InputState();
    void RequestCloseState();
    void ClosingState();
    void SaveConfirmState();
    void SaveAnswerState();
    void SaveRunState();
    void SaveStoreState();
    void SaveDoneState();
    void LoadConfirmState();
    void LoadRunState();
    void LoadStartState();
    void LoadDoneState();
    void DeleteConfirmState();
    void DeleteAnswerState();
    void DeleteRunState();
    void DeleteStartState();
    void DeleteDoneState();
    void ResetConfirmState();
    void ResetAnswerState();
    void FinishedState() {}

    // Builds on the page motions and the base motion.
    bool MeasureLayout();
    void TurnPage(bool next);
    void MakeBaseMotion();
    MIndicator* MakeLabel(const MBackupListRect& rect, const std::string& text, bool narrow);
    void Append(MTask* task);
    MBackupListPageView* CurrentPanel() const { return Panel(m_page); }
    int32_t CurrentFileNumber() const;
    int32_t CurrentStatus() const;
    void AppendSuspend();
    void SelectCurrentFile();
    void RestoreScriptData();
    void FinishList();
    void ResumeLoads();
    void AppendResumeLoads();
    bool EndIfFailed(int32_t message);
    void NoticeDone(int32_t message);
    void CloseOrResume(bool autoClose);
    void Refuse(const char* why);

    MBackupSegment* m_segment;
    PSBObject* m_motion;
    PSBObject* m_font;
    PSBObject* m_icon;
    int32_t m_mode;
    State m_state = &MBackupList::BuildState;
    M2DCameraLocator* m_camera = nullptr;
    MInput* m_input = nullptr;
    // The presses of the input that count, and those of the frame being read.
    MPressesSinceOpen m_presses;
    uint32_t m_pressed = 0;
    MBackupListPageLayout m_pageLayout;
    // The rectangles only the list itself uses.
    MBackupListRect m_pageTitleFrame;
    bool m_refused = false;
    MMotionLayer* m_baseLayer = nullptr;
    MMotion* m_baseMotion = nullptr;
    MIndicator* m_pageTitle = nullptr;
    std::vector<MIndicator*> m_actionLabels;
    MBackupListPageView* m_panels[5] = {};
    uint32_t m_page = 0;
    int32_t m_cursor = 0;
    int32_t m_keptFileId = 0;
    std::vector<uint8_t> m_scriptDataCopy;
    MBackupListLoader* m_loader = nullptr;
    // What the list's own save, load or delete did, handed to it when the operation's task goes:
    // a script's operation of the segment asked for meanwhile changes the segment's flags, not this.
    std::shared_ptr<MBackupOutcome> m_outcome = std::make_shared<MBackupOutcome>();
    int32_t m_answer = 0;
    bool m_resetRequested = false;
    bool m_closeRequested = false;
    MDialogFactory* m_dialogs = nullptr;
    bool m_inputOverridden = false;
};

// The slot record layout of a list-mode segment, measured by a layout-only list of the segment's
// variant. Installed on the managers; runs on worker 2 during init.
class MBackupListLayoutMeasure : public MBackupListLayoutSource {
public:
    MBackupListLayout Measure(const MBackupSegment& segment, const MBackupListDocuments& documents) override;

protected:
    virtual std::unique_ptr<MBackupList> NewList(MBackupSegment& segment, const MBackupListDocuments& documents);
};
