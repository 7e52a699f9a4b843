// A save segment's "setIcon" with a Capture drawn for real (offscreen GL): the capture (4 x 2:
// red, green, blue, blue) fitted into a 2 x 1 thumbnail is read at 4 x 2 and each thumbnail pixel
// is the mean of its 2 x 2 block, stored R, G, B with the top row first.
#include <gtest/gtest.h>

#include <memory>

#include "bind/core/backup/SQBackupHost.h"
#include "bind/core/backup/SQBackupSegment.h"
#include "bind/core/layer/SQFillRect.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/task/MTaskSet.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

using namespace backup_test;

// Measures every segment as 2 x 1, the thumbnail size the capture is shrunk into.
class TwoByOne : public MBackupListLayoutSource {
public:
    MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return {2, 1}; }
};

class SaveIconRender : public RenderFixture {};

TEST_F(SaveIconRender, SetIconShrinksTheCaptureIntoTheSegmentThumbnail)
{
    Make(64, 32);
    UseFolderSettings();
    auto host = std::make_unique<ScriptHost>(false);
    HSQUIRRELVM v = sqobject::GetVM();
    SQFillRect::Register(v);
    BindTestNatives(v);
    SQBackupSegment::Register(v);

    MFakeSaveFileSystem files;
    auto manager = std::make_unique<MBackupManager>();
    manager->SetFileSystem(&files);
    TwoByOne layout;
    manager->SetListLayoutSource(&layout);
    Record record(4);
    MBackupSegment* segment = manager->AddSegment(&record.record, 3);
    const std::unique_ptr<PSBObject> motion = RecordConfig(1);
    segment->SetListMotionResource(motion.get());
    // The task set is appended to the host's game task set and handed to SQBackupHost, so backup
    // is released before host at the end.
    auto* operations = new MParallelTaskSet(false);
    host->Driver().GetGameTaskSet()->Append(operations);
    auto backup = std::make_shared<SQBackupHost>(std::move(manager), *operations);
    backup->Manager().InitTask();
    // InitTask must leave the list prepared before the segment is pushed to scripts.
    ASSERT_TRUE(segment->IsListPrepared());
    sq_pushroottable(v);
    sq_pushstring(v, "seg", -1);
    // The segment becomes the root slot "seg".
    SQBackupSegment::Push(v, backup, segment);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    // Each rect is shifted by -32, -16 and the capture by 32, 16, so with heights of 2, red takes
    // capture column 0, green column 1 and blue columns 2 and 3.
    ASSERT_EQ(host->Run(R"(
        ::fill <- function(x, w, colour) {
            local l = Layer();
            local r = FillRect(l);
            r.setCoord(x - 32, -16);
            r.setSize(w, 2);
            r.setColor(colour);
            return [l, r];
        }
        ::red <- fill(0, 1, 0xFF0000FF);
        ::green <- fill(1, 1, 0x00FF00FF);
        ::blue <- fill(2, 2, 0x0000FFFF);
        ::c <- Capture(4, 2);
        c.setPriority(5);
        c.setOffset(32, 16);
    )"),
              "");
    host->Frames(1);
    // One frame is drawn so the capture holds rendered pixels before setIcon reads it.
    Frame([&] { host->Driver().Draw(0); });
    ASSERT_EQ(host->Run("seg.setIcon(::c);"), "");
    EXPECT_TRUE(segment->ThumbnailPresent());
    const uint8_t* pixels = segment->ThumbnailBuffer();
    // Left pixel: red and green averaged, (255 + 0) / 2 = 127 in both, blue 0; right pixel pure
    // blue. A tolerance of 1 allows for rounding.
    const int want[6] = {127, 127, 0, 0, 0, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(pixels[i], want[i], 1) << "byte " << i;

    // setIcon(null) clears the thumbnail; the script references go before the host does.
    ASSERT_EQ(host->Run("seg.setIcon(null); ::c = null; ::red = null; ::green = null; ::blue = null;"), "");
    EXPECT_FALSE(segment->ThumbnailPresent());
    backup.reset();
    host.reset();
}

} // namespace
