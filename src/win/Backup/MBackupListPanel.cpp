/*
 * Draws one page of the save and load list from two page motions on their own layers, one item per
 * slot frame and an optional detail console. Update runs the selection animations, the motions and
 * their layers, then places the slots and console on the motions; Draw places them again and
 * paints back to front. ShowPage clears and numbers the slots and sets "page_position_param",
 * which SlideToPage animates, while SetCursorItem moves the selection with frame animations and
 * the console text. Every per-slot call goes through Slot, which gives null for an index outside
 * the page, so such calls do nothing or return a default.
 */
#include "src/win/Backup/MBackupListPanel.h"

#include <cfloat>
#include <cmath>

#include "src/core/font/MConsole.h"
#include "src/core/font/MIndicator.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionAnime.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MRawTex.h"
#include "src/win/Backup/MBackupListItem.h"
#include "src/win/Backup/MBackupListPages.h"
#include "src/win/Backup/MBackupListPageHost.h"
#include "src/win/Backup/MBackupSegment.h"

namespace {

// A page motion on its own plane: chara "page" playing `name`, shown.
std::unique_ptr<MMotion> MakePageMotion(MMotionLayer& layer, PSBObject* document, const char* name)
{
    layer.SetSmoothing(1, 1);
    if (document)
        layer.LoadMotionFile(document);
    auto motion = std::make_unique<MMotion>(&layer, "");
    motion->SetChara("page", 0);
    motion->Play(name, 0);
    motion->Show();
    // The root node's script transform is forced visible and flagged changed, so the page shows
    // even when the motion's first frame hides it.
    MMotionLayerTransform& root = motion->Nodes()[0].script;
    if (!root.visible) {
        root.visible = true;
        root.changed = true;
    }
    return motion;
}

void RunIfActive(MTask& task)
{
    if (task.IsActive())
        MTask::Run(task);
}

void DrawIfShown(MTask& task, int arg)
{
    if (!task.hidden && !task.IsFinished())
        task.Draw(arg);
}

int32_t MaxFileNumber(const MBackupListPageHost& list)
{
    const MBackupSegment* segment = list.Segment();
    return segment ? segment->MaxFileNumber() : 0;
}

// Whether slot `index` of `page` has a file number below the max file number.
bool HasFile(const MBackupListPageHost& list, uint32_t page, size_t index)
{
    // The file number counts slots across pages: with 12 slots per page, slot 3 of page 2 is file
    // number 27, and it has a file only when the max file number is above 27.
    const uint64_t fileNumber = uint64_t(page) * list.PageLayout().SlotsPerPage() + index;
    // A negative max file number clamps to 0, as does a missing segment, so then no slot of any
    // page has a file.
    return fileNumber < uint64_t(std::max(MaxFileNumber(list), 0));
}

// The console shows `text` alone: what it typed and what still waits to be typed go first.
void ShowInConsole(MConsole& console, const std::string& text)
{
    console.Clear();
    console.MakeEmpty();
    console.Print(text);
}

float Distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

} // namespace

MBackupListPanel::MBackupListPanel(MBackupListPageHost& list)
    : m_list(list),
      m_upperLayer(std::make_unique<MMotionLayer>()),
      m_lowerLayer(std::make_unique<MMotionLayer>())
{
    // 1. The page motions.
    m_upperMotion = MakePageMotion(*m_upperLayer, list.MotionResource(), "page_motion_top");
    m_lowerMotion = MakePageMotion(*m_lowerLayer, list.MotionResource(), "page_motion_bottom");
    // 2. One item per slot frame.
    const uint32_t slots = list.PageLayout().SlotsPerPage();
    m_items.reserve(slots);
    for (uint32_t index = 0; index < slots; ++index)
        m_items.push_back(std::make_unique<MBackupListItem>(this, index));
    // 3. The detail console: four and a bit lines of the detail rectangle.
    if (PSBObject* fontDocument = list.FontResource()) {
        const MBackupListRect& frame = list.PageLayout().detailFrame;
        // Dividing by 4.6 fits a little over four lines of text in the frame: a frame 92 high
        // gives a font size of 20.
        const float fontSize = frame.Height() / 4.6f;
        m_console = std::make_unique<MConsole>(NewListFont(*fontDocument, fontSize), frame.Width(), frame.Height(),
                                               0.0f, 0.2f * fontSize, 0.0f);
        m_console->Show();
    }
    // 4. Hidden until a page is shown.
    Hide();
}

MBackupListPanel::~MBackupListPanel()
{
    // The selection animations drive slot players of the upper motion: they go first.
    m_animations.DeleteAll();
}

void MBackupListPanel::Update()
{
    RunIfActive(m_animations);
    RunIfActive(*m_lowerMotion);
    RunIfActive(*m_upperMotion);
    RunIfActive(*m_lowerLayer);
    RunIfActive(*m_upperLayer);
    // Placement follows the motions and layers so the slots and the console sit where this frame's
    // motions put them.
    PlaceOnPage();
    if (m_console)
        RunIfActive(*m_console);
}

void MBackupListPanel::PlaceOnPage()
{
    for (const std::unique_ptr<MBackupListItem>& item : m_items)
        item->LayoutSlot();
    MBackupListRect detail;
    if (m_console && FindFrameRect(*m_upperMotion, "detail_frame", &detail))
        m_console->SetPosition(detail.left, detail.top);
}

void MBackupListPanel::Draw(int arg)
{
    // Where the page motions are evaluated on the worker pool, they have moved since the update
    // (the frame's join comes between): the thumbnails and texts are placed again on the frame
    // they are drawn with, or they trail a sliding page by a frame.
    PlaceOnPage();
    // The thumbnails lie between the two page motions, the texts above both.
    DrawIfShown(*m_lowerMotion, arg);
    DrawIfShown(*m_lowerLayer, arg);
    for (const std::unique_ptr<MBackupListItem>& item : m_items)
        DrawIfShown(item->ThumbnailView(), arg);
    DrawIfShown(*m_upperMotion, arg);
    DrawIfShown(*m_upperLayer, arg);
    for (const std::unique_ptr<MBackupListItem>& item : m_items)
        for (MIndicator* label : {item->CommentLabel(), item->DateLabel(), item->NumberLabel()})
            if (label)
                DrawIfShown(*label, arg);
    if (m_console)
        DrawIfShown(*m_console, arg);
}

void MBackupListPanel::SetPageVariables(MMotion& motion, float position) const
{
    // Page numbers shown are 1-based: page 13 shows as 14, giving ones digit 4 and tens digit 1.
    const uint32_t number = m_page + 1;
    motion.SetVariable("page_position_param", 0, position);
    motion.SetVariable("param_page_num_one", 0, static_cast<float>(number % 10));
    motion.SetVariable("param_page_num_ten", 0, static_cast<float>(number / 10));
}

void MBackupListPanel::ShowPage(uint32_t page, uint32_t currentPage)
{
    Show();
    m_page = page;
    const uint32_t slots = m_list.PageLayout().SlotsPerPage();
    // Every item is cleared, but only those below the max file number get a number, which is the
    // file number plus one: slot 0 of page 2 with 12 slots per page is numbered 25.
    for (size_t index = 0; index < m_items.size(); ++index) {
        m_items[index]->ClearSlot();
        if (HasFile(m_list, page, index))
            m_items[index]->SetSlotNumber(static_cast<int32_t>(uint64_t(page) * slots + index + 1));
    }
    // The position is the page's offset from the current page: page 4 while the list is on page 5
    // gives -1, the current page gives 0.
    const float position = static_cast<float>(int64_t(page) - int64_t(currentPage));
    SetPageVariables(*m_upperMotion, position);
    SetPageVariables(*m_lowerMotion, position);
}

MTask* MBackupListPanel::SlideToPage(uint32_t currentPage)
{
    const float to = static_cast<float>(int64_t(m_page) - int64_t(currentPage));
    // Each animation starts from the variable's value as it stands, so a slide begun while another
    // is still running carries on from the point reached.
    auto* slide = new MParallelTaskSet(true);
    for (MMotion* motion : {m_upperMotion.get(), m_lowerMotion.get()})
        slide->Append(new MMotionVariableAnime(motion->GetVariable("page_position_param"), to, "page_position_param",
                                               motion, kSlideFrames, -1));
    return slide;
}

void MBackupListPanel::SetCursorItem(int32_t index)
{
    // Only items with a slot player animate; the animations go into m_animations, which Update
    // runs and the destructor deletes first.
    auto animateFrame = [this](MBackupListItem& item, float to) {
        if (MMotionPlayer* slot = item.SlotPlayer())
            m_animations.Append(
                new MMotionVariableAnime(slot->GetVariable("frame_param"), to, "frame_param", slot, kSelectFrames, -2));
    };
    // The old cursor slot's frame always animates back to 0, but the console is cleared only if
    // that slot was selected; setting the same index again deselects and reselects it, rewriting
    // the console.
    if (MBackupListItem* old = Slot(m_cursor)) {
        if (old->IsSelected()) {
            old->SetSelected(false);
            if (m_console)
                ShowInConsole(*m_console, "");
        }
        animateFrame(*old, 0.0f);
    }
    m_cursor = index;
    if (MBackupListItem* now = Slot(index)) {
        if (!now->IsSelected()) {
            now->SetSelected(true);
            ShowDetailOf(*now);
        }
        animateFrame(*now, 1.0f);
    }
}

void MBackupListPanel::ShowDetailOf(const MBackupListItem& item)
{
    if (item.IsSelected() && m_console)
        ShowInConsole(*m_console, item.DetailText());
}

// Left wins over right when both are pressed, while up and down each run a pass; all passes share
// the best distance, so with Right and Down from (100,100) a slot at (100,150), 50 away, beats one
// at (200,100), 100 away.
int32_t MBackupListPanel::FindNeighbourItem(int32_t index, uint32_t directions)
{
    const MBackupListItem* from = Slot(index);
    if (!from)
        return -1;
    const float x = from->PositionX(), y = from->PositionY();
    int32_t best = -1;
    float bestDistance = FLT_MAX;
    // One pass over the slots in order; the first of equal distances stays.
    auto pass = [&](auto isCandidate) {
        for (const std::unique_ptr<MBackupListItem>& item : m_items) {
            if (item.get() == from || !isCandidate(*item))
                continue;
            const float distance = Distance(item->PositionX() - x, item->PositionY() - y);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<int32_t>(item->Index());
            }
        }
    };
    if (directions & kLeft)
        pass([x](const MBackupListItem& item) { return item.PositionX() < x; });
    else if (directions & kRight)
        pass([x](const MBackupListItem& item) { return item.PositionX() > x; });
    if (directions & kUp)
        pass([y](const MBackupListItem& item) { return item.PositionY() < y; });
    if (directions & kDown)
        pass([y](const MBackupListItem& item) { return item.PositionY() > y; });
    return best;
}

void MBackupListPanel::RequestPageRecords()
{
    // File numbers grow with the index, so once a slot has no file none after it has one, and
    // stopping at the first skips nothing.
    for (size_t index = 0; index < m_items.size() && HasFile(m_list, m_page, index); ++index)
        m_items[index]->RequestRecord();
}

void MBackupListPanel::PrioritizePageRecords()
{
    MBackupListLoader* loader = m_list.Loader();
    if (!loader)
        return;
    // Walking from the last slot back, each move puts a read ahead of the ones moved before, so
    // the queue front ends in slot order: reads on slots 1 and 3 move 3 first, then 1 before it.
    for (size_t index = m_items.size(); index-- > 0;)
        if (m_items[index]->GetStatus() == MBackupListItem::kReading)
            loader->MoveLoadToFront(m_items[index]->RequestId());
}

void MBackupListPanel::UpdateItemAfterSave(int32_t index, const uint8_t* record, size_t size)
{
    if (MBackupListItem* item = Slot(index))
        item->ShowSavedRecord(record, size);
}

void MBackupListPanel::UpdateItemAfterSave(int32_t index, const uint8_t* record)
{
    const MBackupSegment* segment = m_list.Segment();
    // Without a segment the record size is taken as 0.
    UpdateItemAfterSave(index, record, segment ? segment->RecordSize() : 0);
}

int32_t MBackupListPanel::SlotStatus(int32_t index) const
{
    const MBackupListItem* item = Slot(index);
    // A slot outside the page reads as not read.
    return item ? item->GetStatus() : MBackupListItem::kNotRead;
}

int32_t MBackupListPanel::SlotFileId(int32_t index) const
{
    const MBackupListItem* item = Slot(index);
    // A slot outside the page has file id -1.
    return item ? item->FileId() : -1;
}

void MBackupListPanel::ClearSlot(int32_t index)
{
    if (MBackupListItem* item = Slot(index))
        item->ClearSlot();
}
