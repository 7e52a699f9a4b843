/*
 * Runs the save, load and delete list as a chain of member-function states. Main calls whatever
 * m_state names, and each state appends dialogs, timers, animations or loader suspends to the
 * process chain, then names the state that follows. BuildState measures the slot layout from the
 * list motion with a host that draws nothing. SetupState builds the loader, the camera, five
 * recycled page views, the base motion and the labels, and InputState turns pad presses into
 * cursor moves, page turns or the confirm, run and done steps of each operation. Those steps share
 * m_answer for dialog replies and m_outcome for the save queue's result, and they suspend slot
 * reads before touching the segment.
 */
#include "src/win/Backup/MBackupList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/core/app/MApplicationDriver.h"
#include "src/core/base/DebugLog.h"
#include "src/core/display/MDisplay.h"
#include "src/core/font/MIndicator.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/input/MInput.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionAnime.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/motion/MMotionLayerNode.h"
#include "src/core/task/MCallTask0.h"
#include "src/core/task/MTimer.h"
#include "src/win/Backup/MBackupListLoadManager.h"
#include "src/win/Backup/MBackupListPages.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MBackupSegment.h"

namespace {

// Panel maps page p to view p % 5, so a window of five consecutive pages never shares a view:
// pages 3 to 7 use views 3, 4, 0, 1, 2.
constexpr uint32_t kPanelCount = 5;
// A thumbnail side beyond this is a damaged document, not a layout (it would not fit a record).
constexpr float kMaxThumbnailSide = 4096.0f;
// The easing of the page-turn animations (ease-out, power 1).
constexpr int32_t kPageTurnEasing = -1;

// A motion host for measuring: it makes no texture and draws nothing, so a layout-only list
// never reaches the display device and may run on a background worker.
class MeasureHost : public MMotionManager {
public:
    // Hands back -1 instead of making a texture, so measuring never reaches the device.
    int32_t CreateTexture(const PSBValueRef&) override { return -1; }
    void ReleaseTexture(int32_t) override {}
    void DrawList() override {}
    // A fixed step of 1 makes PlayAndSettle advance exactly one step, and a fixed random value of
    // 0 keeps every measure alike.
    float GetFrameDelta() override { return 1.0f; }
    float Random01() override { return 0.0f; }
};

// Sets the visible and changed flags of the player's first node; a player with no nodes is left as
// it is.
void Reveal(MMotionPlayer& player)
{
    if (!player.Nodes().empty()) {
        player.Nodes()[0].script.visible = true;
        player.Nodes()[0].script.changed = true;
    }
}

// Plays `motion` and stands its layers at their first frame.
void PlayAndSettle(MMotionPlayer& player, const char* motion)
{
    player.Play(motion, 0);
    Reveal(player);
    // Advances by the host's frame delta, which is 1 for MeasureHost, so rectangles are read after
    // one step; FlushEvents then drains what that step raised.
    player.Progress(player.Host()->GetFrameDelta());
    player.FlushEvents();
}

// "page_slider" of page p of n, 0 to 100 (integer division, in 64 bits for very long lists). With
// one page the slider has nowhere to go: it stands at 0.
float SliderPosition(uint32_t page, uint32_t count)
{
    // Page 3 of 7 gives 3 * 100 / 6 = 50, and page 1 of 4 gives 100 / 3 = 33.
    return count > 1 ? static_cast<float>(uint64_t(page) * 100 / (count - 1)) : 0.0f;
}

// Zero for NaN, zero or negative sides, because the negated test is also true for NaN; larger
// sides are capped at kMaxThumbnailSide and truncated, so 160.7 gives 160.
uint32_t ThumbnailSide(float extent)
{
    if (!(extent > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::min(extent, kMaxThumbnailSide));
}

// Indexed by AskYesNo's title number 0 to 3, which that method range-checks.
const char* const kTitles[] = {"Overwrite a file?", "Overwrite a broken file?", "Delete a file?", "Cancel this menu?"};
// Indexed by ShowMessage's number 0 to 6: 0 for no space, 1 to 3 after a done save, load or
// delete, and 4 to 6 after a failed one.
const char* const kMessages[] = {"No enough space on disk.",
                                 "Save Complated.",
                                 "Load Complated.",
                                 "Delete Complated.",
                                 "Save Failed.",
                                 "Load Failed.",
                                 "Delete Failed."};
// Indexed by ActionName 0 to 9: setup asks for mode - 1 for the decide label, 3 to 5 for the other
// labels and 5 + mode for the page title, so a save list is titled from entry 6.
const char* const kActionNames[] = {"DECIDE", "DECIDE", "DECIDE", "CANCEL", "DELETE",
                                    "RESET",  "SAVE",   "LOAD",   "DELETE", "BROKEN"};

} // namespace

// Only stores the borrowed pointers. The segment's file id at construction is kept for the
// destructor to give back, unless a done save or load with recordFileId replaces it.
MBackupList::MBackupList(MBackupSegment* segment, PSBObject* motion, PSBObject* font, PSBObject* icon, int32_t mode)
    : m_segment(segment),
      m_motion(motion),
      m_font(font),
      m_icon(icon),
      m_mode(mode)
{
    // Without a segment the kept id stays 0.
    if (m_segment)
        m_keptFileId = m_segment->fileId;
}

MBackupList::~MBackupList()
{
    // A dialog still open writes its answer into this list when it closes: it goes first, while
    // the list is whole. The loader's read (if one runs) is waited for with the children.
    GetChain().DeleteAll();
    // The children include the loader, the camera with its views and labels, and the input hub.
    GetChildren().DeleteAll();
    // A layout-only list leaves the segment untouched; Measure hands it a segment cast from const.
    if (m_segment && m_mode != kLayoutOnly)
        m_segment->fileId = m_keptFileId;
}

// The state is copied before it is called because the call writes the next state into m_state, and
// that next state runs on a later Main.
void MBackupList::Main()
{
    const State state = m_state;
    (this->*state)();
}

// A list without a segment counts no files, which BuildState turns into a refusal.
int32_t MBackupList::MaxFileNumber() const { return m_segment ? m_segment->MaxFileNumber() : 0; }

MBackupListPageView* MBackupList::Panel(uint32_t page) const { return m_panels[page % kPanelCount]; }

// True only while the input state waits with nothing on the chain: no dialog, page turn or loader
// task pending.
bool MBackupList::InInput() const { return m_state == &MBackupList::InputState && GetChain().IsEmpty(); }

// Null tasks are dropped, so a dialog or message that could not be made lets the next state run at
// once.
void MBackupList::Append(MTask* task)
{
    if (task)
        AppendToChain(task);
}

// ---- Dialogs and texts ---------------------------------------------------------------------

namespace {

// Used whenever no factory was set on the list; null when there is no driver.
MDialogFactory* DriverDialogs()
{
    MDiskApplicationDriver* driver = MDiskApplicationDriver::Instance();
    return driver ? driver->GetDialogFactory() : nullptr;
}

} // namespace

// Null for an unknown title or no factory. The callers set m_answer to 0 beforehand, so the answer
// states read a missing dialog as no.
MTask* MBackupList::AskYesNo(int32_t title, int32_t* answer)
{
    MDialogFactory* dialogs = m_dialogs ? m_dialogs : DriverDialogs();
    if (!dialogs || title < 0 || title > 3)
        return nullptr;
    return dialogs->YesNo(kTitles[title], "YES", "NO", answer);
}

// Null outside 0 to 6 or without a factory, and Append ignores a null task.
MTask* MBackupList::ShowMessage(int32_t message)
{
    MDialogFactory* dialogs = m_dialogs ? m_dialogs : DriverDialogs();
    if (!dialogs || message < 0 || message > 6)
        return nullptr;
    return dialogs->Notice(kMessages[message], "OK");
}

// Empty text outside 0 to 9.
std::string MBackupList::ActionName(int32_t index) const { return index >= 0 && index <= 9 ? kActionNames[index] : ""; }

MTask* MBackupList::AskReset(int32_t* answer)
{
    MDialogFactory* dialogs = m_dialogs ? m_dialogs : DriverDialogs();
    return dialogs ? dialogs->YesNo("Reset?", "YES", "NO", answer) : nullptr;
}

// Masks the reading InputState took this frame. With no input every query is 0, so the list only
// leaves input through a close or reset request.
uint32_t MBackupList::NewlyPressed(uint32_t mask) const { return m_input ? m_pressed & mask : 0; }

// ---- Layout ----------------------------------------------------------------------------------

bool MBackupList::MeasureLayout()
{
    // Without the list motion there is nothing to measure, and BuildState refuses the list.
    if (!m_motion)
        return false;
    // The host and player live only for this call; what survives is what is written into
    // m_pageLayout and m_pageTitleFrame.
    MeasureHost host;
    host.LoadMotionFile(m_motion);
    MMotionPlayer player(&host, "");
    player.SetChara("page", 0);
    Reveal(player);

    MBackupListPageLayout& layout = m_pageLayout;
    // Each motion is played and advanced one step before its frames are read. Only the thumbnail
    // lookup's result is checked.
    PlayAndSettle(player, "frame_param");
    MBackupListRect thumbnail;
    const bool thumbnailFound = FindFrameRect(player, "thumbnail_frame", &thumbnail);
    FindFrameRect(player, "comment_frame", &layout.commentFrame);
    FindFrameRect(player, "date_frame", &layout.dateFrame);
    FindFrameRect(player, "datanumber_frame", &layout.datanumberFrame);
    // The thumbnail size is written only when its frame exists.
    if (thumbnailFound) {
        layout.thumbnailWidth = static_cast<int32_t>(ThumbnailSide(thumbnail.Width()));
        layout.thumbnailHeight = static_cast<int32_t>(ThumbnailSide(thumbnail.Height()));
    }

    // The top page motion gives the detail frame and the slots: each layer from the "frame_" name
    // filter that resolves to an index and is itself a motion layer.
    PlayAndSettle(player, "page_motion_top");
    FindFrameRect(player, "detail_frame", &layout.detailFrame);
    std::vector<std::string> names;
    player.GetLayerNames(&names, "frame_", false);
    layout.slotFrameNames.clear();
    for (const std::string& name : names) {
        int32_t index = 0;
        // Names that resolve to no layer index are skipped.
        if (!player.FindLayerIndex(name.c_str(), &index, false))
            continue;
        const MMotionLayerNode* node = player.GetLayer(static_cast<uint32_t>(index), nullptr);
        if (node && node->type == kMotionLayerMotion)
            layout.slotFrameNames.push_back(name);
    }

    // The base layer motion supplies the page title frame used in setup.
    PlayAndSettle(player, "base_layer");
    FindFrameRect(player, "page_title_frame", &m_pageTitleFrame);

    const int32_t maxFiles = MaxFileNumber();
    const uint32_t slots = SlotsPerPage();
    // Pages round up: 25 files at 6 slots a page give (25 + 5) / 6 = 5 pages. Zero slots or no
    // files give 0 pages.
    layout.pageCount = slots && maxFiles > 0 ? (static_cast<uint32_t>(maxFiles) + slots - 1) / slots : 0;
    return true;
}

// Logs the reason, marks the list refused and ends it through FinishList, which restores the
// script data and reports failure on the segment.
void MBackupList::Refuse(const char* why)
{
    DebugLog(0, __FILE__, __LINE__, __func__, "backup list: %s; the list closes\n", why);
    m_refused = true;
    FinishList();
}

void MBackupList::BuildState()
{
    // A layout-only list only records the refusal for LayoutRefused; the other modes also log and
    // close.
    if (!MeasureLayout()) {
        m_refused = true;
        if (m_mode != kLayoutOnly)
            Refuse("no list motion document");
        return;
    }
    // The layout-only run stops after measuring, having built nothing and written nothing to the
    // segment.
    if (m_mode == kLayoutOnly) {
        m_state = &MBackupList::FinishedState;
        return;
    }
    // The pages divide by the slots a page holds, and the slot reads need the laid-out record.
    if (SlotsPerPage() == 0) {
        Refuse("the list motion has no slot frame");
        return;
    }
    if (!m_segment || m_segment->MaxFileNumber() < 1) {
        Refuse("the segment has no slot");
        return;
    }
    if (!m_segment->IsListPrepared()) {
        Refuse("the segment has no list record (list resources before init)");
        return;
    }
    // The copy is taken before any slot read can write over the script data. RestoreScriptData
    // puts it back before a save and when the list ends through FinishList.
    if (const uint8_t* data = m_segment->ScriptData())
        m_scriptDataCopy.assign(data, data + m_segment->ScriptDataSize());
    m_state = &MBackupList::SetupState;
}

// ---- Setup -------------------------------------------------------------------------------------

MIndicator* MBackupList::MakeLabel(const MBackupListRect& rect, const std::string& text, bool narrow)
{
    // No font means no label, and callers skip a null label.
    if (!m_font)
        return nullptr;
    // The font is made from the rectangle's height, and the label stands at the rectangle's
    // top-left corner.
    auto* label = new MIndicator(NewListFont(*m_font, rect.Height()), 0.0f, 0.0f);
    label->SetPosition(rect.left, rect.top);
    // Only narrow labels pass the rectangle's width to PrintNarrowed; others pass 0.
    PrintNarrowed(*label, text, narrow ? rect.Width() : 0.0f);
    label->Show();
    return label;
}

void MBackupList::MakeBaseMotion()
{
    // Both objects end up on the camera, which SetupState appends them to.
    m_baseLayer = new MMotionLayer();
    m_baseLayer->SetSmoothing(1, 1);
    m_baseLayer->LoadMotionFile(m_motion);
    m_baseMotion = new MMotion(m_baseLayer, "");
    m_baseMotion->SetChara("page", 0);
    m_baseMotion->Play("base_layer", 0);
    Reveal(*m_baseMotion);
    m_baseMotion->Show();
}

void MBackupList::SetupState()
{
    // 1. A reset builds everything again.
    GetChildren().DeleteAll();
    // The pointers go null with the children they pointed into, so nothing stale is used until
    // they are rebuilt.
    m_camera = nullptr;
    m_loader = nullptr;
    m_baseLayer = nullptr;
    m_baseMotion = nullptr;
    m_pageTitle = nullptr;
    m_actionLabels.clear();
    std::fill(std::begin(m_panels), std::end(m_panels), nullptr);
    // An input set from outside survives a reset; only the hub's own input is dropped with the
    // children.
    if (!m_inputOverridden)
        m_input = nullptr;

    // 2. The loader.
    m_loader = new MBackupListLoadManager(*this);
    AppendChild(m_loader);

    // 3. The camera scales the motion's screen to the display.
    m_camera = new M2DCameraLocator();
    AppendChild(m_camera);
    // The screen stays zero when the document gives no size, and the camera then keeps its own
    // scale.
    float screen[4] = {};
    MMotionManager::ReadScreenSize(m_motion, screen);
    if (MDisplay* display = MDisplay::Instance(); display && screen[0] > 0.0f && screen[1] > 0.0f) {
        const MRectF& extents = display->GetExtents();
        // The larger ratio fills the display: a 1280x720 screen on a 1920x1200 display gives
        // max(1.5, 1.667) = 1.667.
        const float scale =
            std::max((extents.right - extents.left) / screen[0], (extents.bottom - extents.top) / screen[1]);
        m_camera->scaleX = m_camera->scaleY = scale;
    }

    // 4. Five page views serve every page.
    for (MBackupListPageView*& panel : m_panels) {
        panel = NewPanel();
        if (!panel) {
            Refuse("no page view");
            return;
        }
        MTask::Run(*panel);
        m_camera->Append(panel);
    }

    // 5. The page and slot of the segment's file id, clamped into the slots the segment has.
    const int32_t maxFiles = MaxFileNumber();
    // An id past the end lands on the last slot and a negative one on slot 0. With 25 files and 6
    // slots, id 30 becomes 24, which is page 4, cursor 0.
    const int32_t fileId = std::clamp(m_segment->fileId, 0, maxFiles - 1);
    const uint32_t slots = SlotsPerPage();
    const uint32_t p = static_cast<uint32_t>(fileId) / slots;
    m_page = p;
    m_cursor = static_cast<int32_t>(static_cast<uint32_t>(fileId) % slots);

    // 6. The pages around the current one.
    std::vector<uint32_t> shown;
    // Page 0 shows itself and page 1. A later page shows itself, the next page and up to two
    // before it, so p = 3 shows 3, 4, 1 and 2. Pages past the end are skipped below.
    if (p == 0) {
        shown = {0, 1};
    } else {
        shown = {p, p + 1};
        if (p >= 2)
            shown.push_back(p - 2);
        shown.push_back(p - 1);
    }
    for (uint32_t q : shown) {
        if (q >= PageCount())
            continue;
        MBackupListPageView* panel = Panel(q);
        panel->Show();
        // Each view learns its page and the current one, then queues reads of its slot records.
        panel->ShowPage(q, p);
        panel->RequestPageRecords();
    }
    // 7.
    CurrentPanel()->SetCursorItem(m_cursor);

    // 8, 9. The base motion and its page variables.
    MakeBaseMotion();
    // Page numbers go to the motion as digits: 12 pages give ones 2 and tens 1. The current page
    // is shown one-based, so index 0 shows as 1.
    const uint32_t n = PageCount();
    m_baseMotion->SetVariable("param_page_num_all_one", 0, static_cast<float>(n % 10));
    m_baseMotion->SetVariable("param_page_num_all_ten", 0, static_cast<float>(n / 10));
    m_baseMotion->SetVariable("param_page_num_one", 0, static_cast<float>((p + 1) % 10));
    m_baseMotion->SetVariable("param_page_num_ten", 0, static_cast<float>((p + 1) / 10));
    m_baseMotion->SetVariable("page_slider", 0, SliderPosition(p, n));
    // An arrow is set only when a page lies that way; otherwise it keeps the motion's own value.
    if (p > 0)
        m_baseMotion->SetVariable("arrow_l", 0, 1.0f);
    if (p + 1 < n)
        m_baseMotion->SetVariable("arrow_r", 0, 1.0f);

    // 10, 11. The page title, then everything in drawing order.
    m_pageTitle = MakeLabel(m_pageTitleFrame, ActionName(5 + m_mode), false);
    m_camera->Append(m_baseMotion);
    m_camera->Append(m_baseLayer);
    if (m_pageTitle)
        m_camera->Append(m_pageTitle);
    // The labels below stand on the base motion's rectangles, so its first update runs here and
    // now, also where motions update on the worker pool (queued, it would run only at the frame's
    // join, after the labels had read rectangles not yet placed).
    m_baseMotion->Update();

    // 12. The action labels found in the base motion.
    const char* const labelNames[] = {"decide", "cancel", "delete", "reset"};
    // The decide label reads entry mode - 1, which is DECIDE for every mode; the cancel, delete
    // and reset labels read entries 3, 4 and 5.
    const int32_t labelActions[] = {m_mode - 1, 3, 4, 5};
    // A label whose frame the base motion lacks is skipped, so ActionLabels can hold fewer than
    // four.
    for (int i = 0; i < 4; ++i) {
        MBackupListRect rect;
        if (!FindFrameRect(*m_baseMotion, labelNames[i], &rect))
            continue;
        if (MIndicator* label = MakeLabel(rect, ActionName(labelActions[i]), true)) {
            m_actionLabels.push_back(label);
            m_camera->Append(label);
        }
    }

    // 13. Input. Whatever the player still holds (the press that opened the list, or that said
    // yes to a reset) is not a press for the list.
    if (!m_inputOverridden) {
        // The hub has four inputs, and the list reads only input 0.
        auto* hub = new MSingleInputHub(4);
        m_input = hub->InputAt(0);
        AppendChild(hub);
    }
    m_presses.Open();
    m_state = &MBackupList::InputState;
}

// ---- Input and paging --------------------------------------------------------------------------

int32_t MBackupList::CurrentFileNumber() const { return static_cast<int32_t>(m_page * SlotsPerPage()) + m_cursor; }

// The status the current page's view holds for the cursor's slot.
int32_t MBackupList::CurrentStatus() const { return CurrentPanel()->SlotStatus(m_cursor); }

// Reads the presses once, then acts on at most one, in this order: close or reset request,
// directions, R, L, A, X, Y, B. Each branch that acts returns, so a later button waits for a later
// frame.
void MBackupList::InputState()
{
    m_pressed = m_input ? m_presses.Read(*m_input) : 0;
    if (IsCloseRequested()) {
        m_state = &MBackupList::RequestCloseState;
        return;
    }
    if (IsResetRequested()) {
        m_state = &MBackupList::ResetConfirmState;
        return;
    }
    if (const uint32_t directions = NewlyPressed(kListDirections)) {
        // A negative result means no slot lies that way: the cursor stays and no event is raised.
        const int32_t slot = CurrentPanel()->FindNeighbourItem(m_cursor, directions);
        if (slot >= 0) {
            OnListEvent(kEventCursor);
            m_cursor = slot;
            CurrentPanel()->SetCursorItem(m_cursor);
        }
        return;
    }
    if (NewlyPressed(kListButtonR) && m_page + 1 < PageCount()) {
        TurnPage(true);
        return;
    }
    if (NewlyPressed(kListButtonL) && m_page > 0) {
        TurnPage(false);
        return;
    }
    // A slot past the last file, on a partly filled last page, or a slot still being read can be
    // neither decided nor deleted. With 25 files and 6 slots, page 4 cursor 1 is file 25, which is
    // not below 25.
    const bool usable = CurrentFileNumber() < MaxFileNumber() && CurrentStatus() != MBackupListPageView::kSlotReading;
    if (NewlyPressed(kListButtonA) && usable) {
        const State confirm[] = {nullptr, &MBackupList::SaveConfirmState, &MBackupList::LoadConfirmState,
                                 &MBackupList::DeleteConfirmState};
        // m_mode is 1 to 3 here, since a layout-only list never reaches input, so entry 0 is never
        // taken.
        m_state = confirm[m_mode];
        return;
    }
    // X deletes from a save or load list; a delete list does that with A.
    if (NewlyPressed(kListButtonX) && usable && (m_mode == kSave || m_mode == kLoad)) {
        m_state = &MBackupList::DeleteConfirmState;
        return;
    }
    if (NewlyPressed(kListButtonY)) {
        OnListEvent(kEventReset);
        m_state = &MBackupList::ResetConfirmState;
        return;
    }
    if (NewlyPressed(kListButtonB)) {
        OnListEvent(kEventClose);
        m_state = &MBackupList::RequestCloseState;
    }
}

// Only queues the turn and returns: InputState resumes once every slide and animation on the chain
// has ended, while m_page and the page digits change at once.
void MBackupList::TurnPage(bool next)
{
    const uint32_t p = m_page;
    const uint32_t n = PageCount();
    OnListEvent(next ? kEventNextPage : kEventPreviousPage);
    uint32_t lo, hi;
    if (next) {
        // lo..hi is the window around the old page that slides. Turning next from p = 3 of 10
        // slides pages 2 to 5 and brings in page 5; turning back slides 1 to 4 and brings in page
        // 1. InputState turns only toward an existing page, so n is at least 2 here.
        lo = p >= 1 ? p - 1 : 0;
        hi = std::min(p + 2, n - 1);
        // Page p + 2 is brought in only when the last page does not cut it off.
        if (hi == p + 2) {
            Panel(p + 2)->Show();
            Panel(p + 2)->ShowPage(p + 2, p);
            Panel(p + 2)->RequestPageRecords();
        }
    } else {
        lo = p >= 2 ? p - 2 : 0;
        hi = std::min(p + 1, n - 1);
        if (p >= 2) {
            Panel(p - 2)->Show();
            Panel(p - 2)->ShowPage(p - 2, p);
            Panel(p - 2)->RequestPageRecords();
        }
    }
    const uint32_t target = next ? p + 1 : p - 1;
    auto* turn = new MParallelTaskSet(true);
    // The old page drops its cursor and the new page takes the same slot index, with its record
    // reads moved to the front.
    Panel(p)->SetCursorItem(-1);
    m_page = target;
    CurrentPanel()->SetCursorItem(m_cursor);
    CurrentPanel()->PrioritizePageRecords();
    m_baseMotion->SetVariable("param_page_num_one", 0, static_cast<float>((target + 1) % 10));
    m_baseMotion->SetVariable("param_page_num_ten", 0, static_cast<float>((target + 1) / 10));
    for (uint32_t q = lo; q <= hi; ++q) {
        // A view with nothing to slide returns null and is left out of the set.
        if (MTask* slide = Panel(q)->SlideToPage(target))
            turn->Append(slide);
    }

    MMotionPlayer* base = m_baseMotion;
    const float slider = SliderPosition(target, n);
    // The slider runs from its current value to the target page's position over kPageTurnFrames.
    turn->Append(new MMotionVariableAnime(base->GetVariable("page_slider"), slider, "page_slider", base,
                                          kPageTurnFrames, kPageTurnEasing));
    const char* flash = next ? "page_arrow_right::param" : "page_arrow_left::param";
    auto* flashes = new MSerialTaskSet(true);
    // The arrow on the turning side flashes: up to 1 in one frame, held through a 13 timer, then
    // back to 0.
    flashes->Append(new MMotionVariableAnime(0.0f, 1.0f, flash, base, 1, kPageTurnEasing));
    flashes->Append(new MTimer(13.0f));
    flashes->Append(new MMotionVariableAnime(1.0f, 0.0f, flash, base, 1, kPageTurnEasing));
    turn->Append(flashes);
    // Each arrow fades to 1 while a page remains that way and to 0 at an end. Turning next onto
    // the last page hides arrow_r, and turning back onto page 0 hides arrow_l.
    const float arrowR = next ? (target + 1 < n ? 1.0f : 0.0f) : 1.0f;
    const float arrowL = next ? 1.0f : (target > 0 ? 1.0f : 0.0f);
    turn->Append(new MMotionVariableAnime(base->GetVariable("arrow_r"), arrowR, "arrow_r", base, kPageTurnFrames,
                                          kPageTurnEasing));
    turn->Append(new MMotionVariableAnime(base->GetVariable("arrow_l"), arrowL, "arrow_l", base, kPageTurnFrames,
                                          kPageTurnEasing));
    AppendToChain(turn);
}

// ---- Runs ------------------------------------------------------------------------------------

void MBackupList::AppendSuspend()
{
    // Queues the loader's suspend so no slot read writes the script data while the next state
    // works on the segment; without a loader nothing is queued.
    if (m_loader)
        Append(m_loader->NewSuspendTask());
}

void MBackupList::ResumeLoads()
{
    if (m_loader)
        m_loader->ResumeLoads();
}

// Queued on the chain rather than called, so reads resume in order with the tasks appended around
// it.
void MBackupList::AppendResumeLoads() { AppendToChain(new MCallTask0<MBackupList>(this, &MBackupList::ResumeLoads)); }

// The shared outcome is cleared first, so the done state reads only this operation's flags.
void MBackupList::Ask(MBackupOperation operation)
{
    *m_outcome = MBackupOutcome{};
    if (MTask* task = m_segment->Manager()->QueueOrFail(operation, m_segment, m_outcome))
        Append(task);
}

// The operation queued next acts on the segment's file id, taken here from the cursor's slot.
void MBackupList::SelectCurrentFile() { m_segment->fileId = CurrentPanel()->SlotFileId(m_cursor); }

// Copies back at most the smaller of the kept copy and the segment's current size; without a
// segment, data or copy nothing is written.
void MBackupList::RestoreScriptData()
{
    uint8_t* data = m_segment ? m_segment->ScriptData() : nullptr;
    const size_t size = std::min<size_t>(m_scriptDataCopy.size(), m_segment ? m_segment->ScriptDataSize() : 0);
    if (data && size)
        std::memcpy(data, m_scriptDataCopy.data(), size);
}

// Ends the list as not succeeded: restores the script data, clears the segment's success flag,
// then finishes the process.
void MBackupList::FinishList()
{
    RestoreScriptData();
    if (m_segment)
        m_segment->success = false;
    m_state = &MBackupList::FinishedState;
    Finish();
}

// Both the B button and an outside close request pass through here on their way to ClosingState.
void MBackupList::RequestCloseState()
{
    m_answer = 1;
    m_state = &MBackupList::ClosingState;
}

void MBackupList::ClosingState()
{
    // The suspend goes ahead of FinishList, so no read writes over the script data after it is
    // restored. FinishedState then idles while the chain runs.
    AppendSuspend();
    AppendToChain(new MCallTask0<MBackupList>(this, &MBackupList::FinishList));
    m_state = &MBackupList::FinishedState;
}

// A failed save, load or delete tells the player (where asked to) and ends the list as failed.
bool MBackupList::EndIfFailed(int32_t message)
{
    // Any failure shows message 4 to 6 when the segment asks for notices, including a task that
    // could not be queued. Once that closes, FinishList runs as the next state.
    if (m_outcome->flags.success)
        return false;
    if (m_segment->noticeComplete)
        Append(ShowMessage(message));
    m_state = &MBackupList::FinishList;
    return true;
}

void MBackupList::NoticeDone(int32_t message)
{
    if (m_segment->noticeComplete)
        Append(ShowMessage(message));
}

// After a done save or delete: the list closes by itself after a pause, or takes input again.
void MBackupList::CloseOrResume(bool autoClose)
{
    // Auto close waits kAutoCloseFrames, then finishes through MakeFinisher. Otherwise slot reads
    // resume and input returns.
    if (autoClose) {
        AppendToChain(new MTimer(kAutoCloseFrames));
        AppendToChain(MakeFinisher(this));
        m_state = &MBackupList::FinishedState;
        return;
    }
    AppendResumeLoads();
    m_state = &MBackupList::InputState;
}

void MBackupList::SaveConfirmState()
{
    OnListEvent(kEventDecide);
    const int32_t status = CurrentStatus();
    // Overwriting a valid slot asks with title 0 and a broken one with title 1; an empty slot
    // saves at once.
    if (status == MBackupListPageView::kSlotValid || status == MBackupListPageView::kSlotBroken) {
        m_answer = 0;
        Append(AskYesNo(status == MBackupListPageView::kSlotValid ? 0 : 1, &m_answer));
        m_state = &MBackupList::SaveAnswerState;
        return;
    }
    m_state = &MBackupList::SaveRunState;
}

// Yes saves; no, or a missing dialog, returns to input. No reads were suspended on this path, so
// none need resuming.
void MBackupList::SaveAnswerState() { m_state = m_answer ? &MBackupList::SaveRunState : &MBackupList::InputState; }

void MBackupList::SaveRunState()
{
    // The suspend must end before SaveStoreState runs, because that state restores the data reads
    // write into.
    AppendSuspend();
    m_state = &MBackupList::SaveStoreState;
}

// The save takes its bytes when it is queued, so the script data is restored (a slot read wrote
// over it) and the slot chosen before the task is made, once no slot read runs.
void MBackupList::SaveStoreState()
{
    RestoreScriptData();
    SelectCurrentFile();
    Ask(MBackupOperation::kSave);
    m_state = &MBackupList::SaveDoneState;
}

void MBackupList::SaveDoneState()
{
    // No space keeps the list open: reads resume and message 0 shows instead of ending the list as
    // failed.
    if (m_outcome->flags.nospace) {
        AppendResumeLoads();
        Append(ShowMessage(0));
        m_state = &MBackupList::InputState;
        return;
    }
    if (EndIfFailed(4))
        return;
    const std::vector<uint8_t>& saved = m_outcome->record;
    // The view gets the saved record only when its size equals the segment's record size, and null
    // otherwise.
    CurrentPanel()->UpdateItemAfterSave(m_cursor, saved.size() == m_segment->RecordSize() ? saved.data() : nullptr);
    // With recordFileId set, the saved slot's id becomes the one the destructor leaves on the
    // segment.
    if (m_segment->recordFileId)
        m_keptFileId = m_segment->fileId;
    NoticeDone(1);
    CloseOrResume(m_segment->listAutoClose);
}

void MBackupList::LoadConfirmState()
{
    // Only a valid slot loads; any other status raises the refused event and returns to input.
    if (CurrentStatus() != MBackupListPageView::kSlotValid) {
        OnListEvent(kEventRefused);
        m_state = &MBackupList::InputState;
        return;
    }
    OnListEvent(kEventDecide);
    m_state = LoadNeedsNoConfirmation() ? &MBackupList::LoadRunState : &MBackupList::InputState;
}

void MBackupList::LoadRunState()
{
    AppendSuspend();
    m_state = &MBackupList::LoadStartState;
}

void MBackupList::LoadStartState()
{
    SelectCurrentFile();
    Ask(MBackupOperation::kLoad);
    m_state = &MBackupList::LoadDoneState;
}

void MBackupList::LoadDoneState()
{
    // A done load always closes the list, after the notice when one is shown.
    if (EndIfFailed(5))
        return;
    if (m_segment->recordFileId)
        m_keptFileId = m_segment->fileId;
    NoticeDone(2);
    AppendToChain(MakeFinisher(this));
    m_state = &MBackupList::FinishedState;
}

void MBackupList::DeleteConfirmState()
{
    const int32_t status = CurrentStatus();
    // Only valid or broken slots can be deleted.
    if (status != MBackupListPageView::kSlotValid && status != MBackupListPageView::kSlotBroken) {
        OnListEvent(kEventRefused);
        m_state = &MBackupList::InputState;
        return;
    }
    OnListEvent(kEventDelete);
    m_answer = 0;
    // The question the answer is about: "yes" deletes the slot.
    Append(AskYesNo(2, &m_answer));
    m_state = &MBackupList::DeleteAnswerState;
}

void MBackupList::DeleteAnswerState() { m_state = m_answer ? &MBackupList::DeleteRunState : &MBackupList::InputState; }

void MBackupList::DeleteRunState()
{
    AppendSuspend();
    m_state = &MBackupList::DeleteStartState;
}

void MBackupList::DeleteStartState()
{
    SelectCurrentFile();
    Ask(MBackupOperation::kDelete);
    m_state = &MBackupList::DeleteDoneState;
}

void MBackupList::DeleteDoneState()
{
    if (EndIfFailed(6))
        return;
    // The view empties the slot. Only a delete list may close by itself; save and load lists
    // always return to input.
    CurrentPanel()->ClearSlot(m_cursor);
    NoticeDone(3);
    CloseOrResume(m_mode == kDelete && m_segment->listAutoClose);
}

void MBackupList::ResetConfirmState()
{
    // Reads are suspended before the question, so a yes rebuilds with nothing reading and a no
    // resumes them explicitly.
    m_answer = 0;
    AppendSuspend();
    Append(AskReset(&m_answer));
    m_state = &MBackupList::ResetAnswerState;
}

void MBackupList::ResetAnswerState()
{
    // Yes reruns SetupState, which deletes the loader, views and hub and rebuilds them, clamping
    // the segment's file id again.
    if (m_answer) {
        m_state = &MBackupList::SetupState;
        return;
    }
    // A no while an outside reset request stands ends the list; a no to the player's own Y resumes
    // reads and input.
    if (IsResetRequested()) {
        FinishList();
        return;
    }
    AppendResumeLoads();
    m_state = &MBackupList::InputState;
}

// ---- Layout measure --------------------------------------------------------------------------

std::unique_ptr<MBackupList> MBackupListLayoutMeasure::NewList(MBackupSegment& segment,
                                                               const MBackupListDocuments& documents)
{
    // The segment is handed over mutable, but the layout-only mode writes nothing to it:
    // BuildState stops after measuring and the destructor skips the file id.
    return std::make_unique<MBackupList>(&segment, documents.motion, documents.font, documents.icon,
                                         MBackupList::kLayoutOnly);
}

MBackupListLayout MBackupListLayoutMeasure::Measure(const MBackupSegment& segment,
                                                    const MBackupListDocuments& documents)
{
    // The layout-only list reads the documents it is given and the segment's number of slots.
    std::unique_ptr<MBackupList> list = NewList(const_cast<MBackupSegment&>(segment), documents);
    // The layout is read after the first update, which is when the header says it becomes valid.
    list->Update();
    return list->Layout();
}
