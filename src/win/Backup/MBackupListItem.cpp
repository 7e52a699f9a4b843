/*
 * Builds and updates one save-list slot. The constructor makes the thumbnail view, the texture and
 * three labels from the list's page layout, and LayoutSlot then places them from the slot's nested
 * motion. A read goes to the list's loader through RequestRecord, and the loader answers with
 * OnRecordLoaded. ShowRecord parses the record prefix through ReadSaveSlotRecord and fills the
 * texture and labels, while ShowBroken and ClearSlot set the other states. A status reaches the
 * slot motion as its "thumbnail_type" variable only once LayoutSlot has found the slot player, and
 * each detail text change is passed to the panel through ShowDetailOf.
 */
#include "src/win/Backup/MBackupListItem.h"

#include <cstdio>

#include "src/core/font/MConsole.h"
#include "src/core/font/MIndicator.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotion.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MRawTex.h"
#include "src/core/view/MPictureLayer.h"
#include "src/win/Backup/MBackupListPages.h"
#include "src/win/Backup/MBackupListPageHost.h"
#include "src/win/Backup/MBackupListPanel.h"
#include "src/win/Backup/MBackupSegment.h"
#include "src/win/Backup/MSaveSlotRecord.h"

namespace {

// Returns null when the list has no font document, so every label user has to check; otherwise the
// font's cell is scaled to the frame height, so a 24-high frame gives 24-high text.
std::unique_ptr<MIndicator> MakeLabel(PSBObject* font, const MBackupListRect& frame)
{
    if (!font)
        return nullptr;
    auto label = std::make_unique<MIndicator>(NewListFont(*font, frame.Height()), 0.0f, 0.0f);
    label->Show();
    return label;
}

void PrintLabel(MIndicator* label, const std::string& text)
{
    if (label)
        label->Print(text);
}

// The width of what the label last printed, used to right-align it; the height is discarded.
float LabelWidth(MIndicator& label)
{
    float width = 0.0f, height = 0.0f;
    label.GetSize(width, height);
    return width;
}

} // namespace

MBackupListItem::MBackupListItem(MBackupListPanel* panel, uint32_t index) : m_panel(panel), m_index(index)
{
    MBackupListPageHost& list = List();
    const MBackupListPageLayout& layout = list.PageLayout();
    // An index past the layout's slot frame names leaves the frame name empty, and LayoutSlot then
    // never finds a slot player for this item.
    if (index < layout.slotFrameNames.size())
        m_frameName = layout.slotFrameNames[index];
    m_thumbnailView = std::make_unique<M2DCameraLocator>();
    // Sized from the prefix layout so the texture matches the thumbnail bytes at the start of a
    // record; a layout without a thumbnail frame gives a 0 x 0 texture.
    m_thumbnailTexture = new MRawTex(static_cast<float>(layout.PrefixLayout().thumbnailWidth),
                                     static_cast<float>(layout.PrefixLayout().thumbnailHeight));
    m_thumbnailTexture->Show();
    m_thumbnailView->Append(m_thumbnailTexture);
    m_commentLabel = MakeLabel(list.FontResource(), layout.commentFrame);
    m_dateLabel = MakeLabel(list.FontResource(), layout.dateFrame);
    m_numberLabel = MakeLabel(list.FontResource(), layout.datanumberFrame);
    if (m_commentLabel)
        m_commentFont = &m_commentLabel->GetFont();
}

MBackupListItem::~MBackupListItem()
{
    // The view deletes the texture and the icon layer; the picture's textures go after the layer
    // that draws them.
    m_thumbnailView.reset();
    if (m_iconPicture)
        ReleasePictureTextures(*m_iconPicture);
}

MBackupListPageHost& MBackupListItem::List() const { return m_panel->List(); }

void MBackupListItem::LayoutSlot()
{
    MMotionPlayer& page = m_panel->UpperMotion();
    // Looked up on every call, so a nested player that the page motion creates or replaces later
    // is picked up.
    MMotionLayerNode* node = m_frameName.empty() ? nullptr : page.FindLayerNode(m_frameName.c_str());
    MMotionPlayer* slot = node ? node->NestedPlayer() : nullptr;
    if (!slot)
        return;
    if (slot != m_slotPlayer) {
        // A slot whose nested player appears only now (the page motion had not run yet) takes
        // the "thumbnail_type" of the status it already has.
        m_slotPlayer = slot;
        if (m_status != kNotRead)
            SetThumbnailType(m_status == kReading ? 1 : m_status == kBroken ? 2 : 0);
    }
    // Node 0 is taken as the slot motion's root, and its script position is what PositionX and
    // PositionY report.
    const MMotionLayerTransform& root = slot->Nodes()[0].script;
    m_positionX = root.x;
    m_positionY = root.y;

    MBackupListRect rect;
    if (FindFrameRect(*slot, "thumbnail_frame", &rect)) {
        // The texture's top-left pixel lands on the rectangle's top-left corner and the texture
        // fills the rectangle.
        const float width = m_thumbnailTexture->width, height = m_thumbnailTexture->height;
        m_thumbnailView->centerX = m_thumbnailView->centerY = 0.0f;
        m_thumbnailView->offsetX = -rect.left;
        m_thumbnailView->offsetY = -rect.top;
        // A 160-wide texture in a 320-wide rectangle gives scaleX 2; a 0 x 0 texture keeps scale 1
        // instead of dividing by zero.
        m_thumbnailView->scaleX = width > 0.0f ? rect.Width() / width : 1.0f;
        m_thumbnailView->scaleY = height > 0.0f ? rect.Height() / height : 1.0f;
    }
    // Comment and date keep to the right edge of their rectangles, the number to the left.
    if (m_commentLabel && FindFrameRect(*slot, "comment_frame", &rect))
        m_commentLabel->SetPosition(rect.right - LabelWidth(*m_commentLabel), rect.top);
    if (m_dateLabel && FindFrameRect(*slot, "date_frame", &rect))
        m_dateLabel->SetPosition(rect.right - LabelWidth(*m_dateLabel), rect.top);
    if (m_numberLabel && FindFrameRect(*slot, "datanumber_frame", &rect))
        m_numberLabel->SetPosition(rect.left, rect.top);
}

void MBackupListItem::SetThumbnailType(int32_t type)
{
    if (m_slotPlayer)
        m_slotPlayer->SetVariable("thumbnail_type", 0, static_cast<float>(type));
}

void MBackupListItem::SetSlotNumber(int32_t n)
{
    // File ids are zero-based while the shown number is one-based: slot number 1 reads file 0.
    m_fileId = n - 1;
    // Sixteen bytes hold any 32-bit int in decimal, with its sign and terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    PrintLabel(m_numberLabel.get(), text);
}

void MBackupListItem::SetDetailText(std::string text)
{
    m_detailText = std::move(text);
    m_panel->ShowDetailOf(*this);
}

void MBackupListItem::ClearSlot()
{
    // Only a reading slot has a live request id; the loader drops a waiting request or keeps a
    // running one from reaching this item.
    if (m_status == kReading)
        if (MBackupListLoader* loader = List().Loader())
            loader->CancelLoad(m_requestId);
    // thumbnail_type is left as it was, so the slot motion keeps its last look until a new state
    // is set.
    m_status = kNotRead;
    m_thumbnailTexture->Hide();
    PrintLabel(m_numberLabel.get(), "");
    PrintLabel(m_commentLabel.get(), "");
    PrintLabel(m_dateLabel.get(), "");
    // Goes through SetDetailText so the panel's detail display is refreshed as well.
    SetDetailText("");
    m_thumbnailPresent = 0;
    ShowIcon(false);
}

void MBackupListItem::RequestRecord()
{
    MBackupListLoader* loader = List().Loader();
    // Without a loader nothing changes and the slot keeps its old status.
    if (!loader)
        return;
    // Shown as reading before the request is queued; the returned id is the one ClearSlot later
    // cancels with.
    SetThumbnailType(1);
    m_status = kReading;
    m_requestId = loader->EnqueueLoad(this, m_fileId);
    m_thumbnailPresent = 0;
}

void MBackupListItem::PrintComment(const std::string& text)
{
    if (m_commentLabel)
        PrintNarrowed(*m_commentLabel, text, List().PageLayout().commentFrame.Width());
}

void MBackupListItem::ShowIcon(bool show)
{
    // The picture and its layer are made once, on the first call that asks to show, and later
    // calls only toggle hidden.
    if (show && !m_iconLayer) {
        PSBObject* icon = List().IconResource();
        // With no icon document nothing is made, and a later hide finds no layer to hide.
        if (!icon)
            return;
        m_iconPicture = std::make_unique<PictureData>();
        LoadPictureFromPSB(*m_iconPicture, icon->Root(), "");
        m_iconLayer = new MPictureLayer(m_iconPicture.get());
        // The thumbnail view owns the layer from here on, next to the texture appended in the
        // constructor.
        m_thumbnailView->Append(m_iconLayer);
    }
    if (m_iconLayer)
        m_iconLayer->hidden = !show;
}

bool MBackupListItem::ShowRecord(const uint8_t* record, size_t size)
{
    const MBackupListLayout layout = List().PageLayout().PrefixLayout();
    MSaveSlotRecord shown;
    // The record is checked before anything is shown: a null or too-short record leaves the slot
    // untouched and returns false, and the caller then marks it broken.
    if (!record || !ReadSaveSlotRecord(record, size, layout, &shown))
        return false;
    if (layout.ThumbnailSize() > 0) {
        // The thumbnail is the record's first bytes, 3 bytes a pixel, so a 160-wide thumbnail has
        // rows of 480 bytes.
        m_thumbnailTexture->UploadRGB(record, size_t(layout.thumbnailWidth) * 3);
        m_thumbnailTexture->Show();
    }
    PrintComment(shown.comment);
    PrintLabel(m_dateLabel.get(), shown.date);
    SetDetailText(shown.detail);
    m_thumbnailPresent = shown.thumbnailPresent;
    // A save made without a captured picture shows the list's icon over its thumbnail area.
    ShowIcon(!shown.ShowsThumbnail());
    return true;
}

void MBackupListItem::ShowBroken()
{
    m_status = kBroken;
    SetThumbnailType(2);
    // The detail is the list's action name 9, never text from the record.
    SetDetailText(List().ActionName(9));
}

void MBackupListItem::OnRecordLoaded(const MBackupOutcome& outcome)
{
    if (outcome.flags.success) {
        // The read succeeded but its prefix may still be too short to show: a broken slot.
        if (!ShowRecord(outcome.record.data(), outcome.record.size())) {
            ShowBroken();
            return;
        }
        m_status = kValid;
        SetThumbnailType(0);
        return;
    }
    // Cleared directly first; a broken flag then shows the broken text, and any other failure gets
    // an empty detail and status no-data.
    m_detailText.clear();
    if (outcome.flags.broken) {
        ShowBroken();
        return;
    }
    SetDetailText("");
    m_status = kNoData;
    SetThumbnailType(0);
}

void MBackupListItem::ShowSavedRecord(const uint8_t* record, size_t size)
{
    // Type 0 is set before the parse, and a record that fails the parse switches the slot to type
    // 2 through ShowBroken.
    SetThumbnailType(0);
    if (!ShowRecord(record, size)) {
        ShowBroken();
        return;
    }
    m_status = kValid;
}
