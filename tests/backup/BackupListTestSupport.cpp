#include "tests/backup/BackupListTestSupport.h"

#include <cstdio>

#include "tests/motion/MotionClipBuilder.h"
#include "tests/texture/TextureTestSupport.h"

namespace backup_list_test {

namespace {

constexpr int kCoordMask = 0x2;
constexpr int kZoomMask = 0x60;
constexpr int kMotionMask = 0x80000;

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// A SHAPE layer whose rectangle is (left, top) .. (left + width, top + height): a rectangle shape
// is its layer's position +- 8 x zoom.
MotionLayerSpec Rect(const std::string& label, float left, float top, float width, float height)
{
    const std::string content = "\"coord\": [" + Number(left + width / 2) + ", " + Number(top + height / 2) +
                                ", 0], \"zx\": " + Number(width / 16) + ", \"zy\": " + Number(height / 16);
    return {label,
            1,
            {{"shape", "2"}, {"frameList", MotionJsonList({MotionFrameJson(0, 2, kCoordMask | kZoomMask, content)})}}};
}

// A MOTION layer at (x, y) playing the slot template.
MotionLayerSpec SlotFrame(const std::string& label, float x, float y)
{
    const std::string content = "\"coord\": [" + Number(x) + ", " + Number(y) +
                                ", 0], \"src\": \"page\", \"icon\": \"frame_param\", \"motion\": {\"mask\": 26, "
                                "\"dt\": 0, \"dofst\": 0, \"dtgt\": \"\", \"timeOffset\": 0}";
    return {label, 3, {{"frameList", MotionJsonList({MotionFrameJson(0, 2, kCoordMask | kMotionMask, content)})}}};
}

} // namespace

std::shared_ptr<PSBObject> ListMotionDocument(const ListMotionPlan& plan)
{
    return MotionSharedDocument(ListMotionJson(plan));
}

std::string ListMotionJson(const ListMotionPlan& plan)
{
    std::vector<MotionLayerSpec> slotTemplate;
    if (plan.thumbnail)
        slotTemplate.push_back(Rect("thumbnail_frame", 0, 0, plan.thumbnailWidth, plan.thumbnailHeight));
    slotTemplate.push_back(Rect("comment_frame", 0, 100, 200, 20));
    slotTemplate.push_back(Rect("date_frame", 0, 120, 200, 16));
    slotTemplate.push_back(Rect("datanumber_frame", 0, -20, 40, 16));

    std::vector<MotionLayerSpec> top;
    for (int i = 0; i < plan.slots; ++i)
        top.push_back(SlotFrame("frame_" + std::to_string(i), -400.0f + 300.0f * (i % 3), -200.0f + 250.0f * (i / 3)));
    if (plan.shapeNamedFrame)
        top.push_back(Rect("frame_note", 0, 0, 10, 10));
    top.push_back(Rect("detail_frame", -600, 250, 1200, 92));

    std::vector<MotionLayerSpec> base = {Rect("page_title_frame", -600, -340, 300, 40)};
    if (plan.actionLabels) {
        base.push_back(Rect("decide", 200, 300, 100, 20));
        base.push_back(Rect("cancel", 320, 300, 30, 20));
        base.push_back(Rect("delete", 440, 300, 100, 20));
    }

    return MotionDocumentJson({{"page",
                                {{"frame_param", MotionClipJson(slotTemplate)},
                                 {"page_motion_top", MotionClipJson(top)},
                                 {"page_motion_bottom", MotionClipJson({})},
                                 {"base_layer", MotionClipJson(base)}}}},
                              {{"source", "{}"}});
}

std::string ListFontJson(bool glyphSheet)
{
    std::string code;
    for (char c = ' '; c <= '~'; ++c) {
        if (c == '"' || c == '\\')
            continue;
        if (!code.empty())
            code += ", ";
        code += std::string("\"") + c + "\": {\"id\": " + (glyphSheet ? "0" : "-1") +
                ", \"x\": 0, \"y\": 0, \"w\": 4, \"h\": 8, \"width\": 4, \"height\": 8, \"a\": 8, \"b\": 0, \"d\": 0}";
    }
    const std::string sheet = glyphSheet ? NodeJson(4, 8, "RGBA8", RepeatHex("ffffffff", 32)) : "";
    return "{\"id\": \"font\", \"spec\": \"win\", \"version\": 1.08, \"maxWidth\": 4, \"maxHeight\": 8, \"code\": {" +
           code + "}, \"source\": [" + sheet + "]}";
}

std::shared_ptr<PSBObject> ListFontDocument() { return MotionSharedDocument(ListFontJson()); }

RecordingDialogs::Dialog::~Dialog()
{
    ++m_owner.destroyed;
    if (m_owner.open == this)
        m_owner.open = nullptr;
}

void RecordingDialogs::Dialog::Main()
{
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
    asked.push_back(message + "|" + yes + "|" + no + "|" + std::to_string(result ? *result : -1));
    auto* dialog = new Dialog(*this, result);
    open = dialog;
    return dialog;
}

} // namespace backup_list_test
