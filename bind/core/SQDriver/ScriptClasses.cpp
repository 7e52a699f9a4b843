/*
 * Builds the script machine's class table. Each class has a slot in CoreScriptSlot, and a slot
 * holds at most one built-in registration function plus any number added through
 * AddCoreScriptRegistration. RegisterScriptClasses runs them all into a new machine. Additions are
 * kept in static per-slot lists, so they must be made before RegisterScriptClasses runs for a
 * machine; a later addition reaches only a later machine. Slots are walked by index with the
 * built-in function first, so slot order is the registration order for the whole table.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQThread.h"
#include "bind/core/font/SQConsole.h"
#include "bind/core/font/SQFont.h"
#include "bind/core/font/SQIndicator.h"
#include "bind/core/image/SQImage.h"
#include "bind/core/image/SQCapture.h"
#include "bind/core/image/SQPictureLayers.h"
#include "bind/core/image/SQRawImage.h"
#include "bind/core/image/SQRawTex.h"
#include "bind/core/image/SQVertexModulator.h"
#include "bind/core/input/SQInput.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/layer/SQLayerFolder.h"
#include "bind/core/layer/SQLayerObject.h"
#include "bind/core/layer/SQLayerProxy.h"
#include "bind/core/layer/SQMotion.h"
#include "bind/core/layer/SQMotionLayerAccess.h"
#include "bind/core/layer/SQScreen.h"
#include "bind/core/system/SQSystem.h"
#include "bind/core/resource/SQResource.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/taskwrapper/SQEditDialog.h"
#include "bind/core/taskwrapper/SQLeaderboard.h"
#include "bind/core/taskwrapper/SQMedalSystem.h"
#include "bind/core/taskwrapper/SQOnlineHelp.h"
#include "bind/core/taskwrapper/SQTaskWrapper.h"
#include "bind/core/utility/SQBinary.h"
#include "bind/core/utility/SQFileInfo.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQPSBValue.h"
#include "bind/core/utility/SQStruct.h"
#include "bind/core/utility/SQTime.h"

namespace {
// One list per slot; Count is the first value past the real slots, so it serves as the array size.
constexpr size_t kSlotCount = static_cast<size_t>(CoreScriptSlot::Count);

// A function-local static, so the lists are built on first use whatever the order of static
// initialisation elsewhere, and additions survive from one machine to the next.
std::array<std::vector<ScriptRegistration>, kSlotCount>& AddedRegistrations()
{
    static std::array<std::vector<ScriptRegistration>, kSlotCount> slots;
    return slots;
}

// "Resource.find" hands out documents and bytes as "PSBObject" and "Binary" instances.
void RegisterResource(HSQUIRRELVM v)
{
    // Registers the class, then sets the two functions "find" uses to wrap a found document or
    // byte block.
    SQResource::Register(v);
    SQResource::SetFindMakers(&SQPSBObject::PushBorrowed, &SQBinary::PushBorrowed);
}

// The script runtime's own classes, each in its place.
ScriptRegistration BuiltInRegistration(CoreScriptSlot slot)
{
    // A slot with no case here yields null, which RegisterScriptClasses skips, so such a slot runs
    // only the registrations added to it.
    switch (slot) {
    case CoreScriptSlot::PSBValue: return &SQPSBValue::Register;
    case CoreScriptSlot::PSBObject: return &SQPSBObject::Register;
    case CoreScriptSlot::Binary: return &SQBinary::Register;
    case CoreScriptSlot::Resource: return &RegisterResource;
    case CoreScriptSlot::LayerBase: return &SQLayerBase::Register;
    case CoreScriptSlot::MotionLayerBase: return &SQMotionLayerBase::Register;
    case CoreScriptSlot::Layer: return &SQLayer::Register;
    case CoreScriptSlot::LayerView: return &SQLayerView::Register;
    case CoreScriptSlot::Motion: return &SQMotion::Register;
    case CoreScriptSlot::MotionLayerSetter: return &SQMotionLayerSetter::Register;
    case CoreScriptSlot::MotionLayerGetter: return &SQMotionLayerGetter::Register;
    case CoreScriptSlot::Captured: return &SQCaptured::Register;
    case CoreScriptSlot::Capture: return &SQCapture::Register;
    case CoreScriptSlot::Image: return &SQImage::Register;
    case CoreScriptSlot::Picture: return &SQPicture::Register;
    case CoreScriptSlot::Screen: return &SQScreen::Register;
    case CoreScriptSlot::ScreenProjection: return &SQScreenProjection::Register;
    case CoreScriptSlot::LayerFolder: return &SQLayerFolder::Register;
    case CoreScriptSlot::RawTex: return &SQRawTex::Register;
    case CoreScriptSlot::LayerProxy: return &SQLayerProxy::Register;
    case CoreScriptSlot::InputHub: return &SQInputHub::Register;
    case CoreScriptSlot::Input: return &SQInput::Register;
    case CoreScriptSlot::Struct: return &SQStruct::Register;
    case CoreScriptSlot::StructValue: return &SQStructValue::Register;
    case CoreScriptSlot::StructRaw: return &SQStructRaw::Register;
    case CoreScriptSlot::System: return &SQSystem::Register;
    case CoreScriptSlot::TaskWrapper: return &SQTaskWrapper::Register;
    case CoreScriptSlot::VertexModulator: return &SQVertexModulator::Register;
    case CoreScriptSlot::RasterVertexModulator: return &SQRasterVertexModulator::Register;
    case CoreScriptSlot::DistortionVertexModulator: return &SQDistortionVertexModulator::Register;
    case CoreScriptSlot::Time: return &SQTime::Register;
    case CoreScriptSlot::RawImage: return &SQRawImage::Register;
    case CoreScriptSlot::FileInfo: return &SQFileInfo::Register;
    case CoreScriptSlot::EditDialog: return &SQEditDialog::Register;
    case CoreScriptSlot::OnlineHelp: return &SQOnlineHelp::Register;
    case CoreScriptSlot::Indicator: return &SQIndicator::Register;
    case CoreScriptSlot::Console: return &SQConsole::Register;
    case CoreScriptSlot::Font: return &SQFont::Register;
    case CoreScriptSlot::PSBFont: return &SQPSBFont::Register;
    case CoreScriptSlot::SystemFont: return &SQSystemFont::Register;
    case CoreScriptSlot::Leaderboard: return &SQLeaderboard::Register;
    case CoreScriptSlot::MedalSystem: return &SQMedalSystem::Register;
    default: return nullptr;
    }
}
} // namespace

void AddCoreScriptRegistration(CoreScriptSlot slot, ScriptRegistration registration)
{
    // Slots at or past Count and null functions are dropped silently; the slot value is used as an
    // array index just below.
    if (slot >= CoreScriptSlot::Count || !registration)
        return;
    std::vector<ScriptRegistration>& steps = AddedRegistrations()[static_cast<size_t>(slot)];
    // Duplicates are found by function pointer. Adding the same function twice to one slot keeps
    // one entry, but the same function added to two slots runs twice.
    if (std::find(steps.begin(), steps.end(), registration) == steps.end())
        steps.push_back(registration);
}

void RegisterScriptClasses()
{
    // Once per machine: the flag is the machine itself, so a new driver after the old one closed
    // its machine starts afresh.
    if (sqobject::GetVM())
        return;
    HSQUIRRELVM v = BootstrapScriptVM();
    // Output and error routing are set before any class registers, so messages raised during
    // registration already go through the driver's functions.
    sq_setprintfunc(v, &SQDriverPrintFunc::PrintFunc);
    sq_seterrorfunc(v, &SQDriverPrintFunc::PrintErrFunc);

    sqobject::RegisterObjectClass(v);
    sqobject::Thread::Register(v);
    sqobject::Thread::RegisterGlobals(v);
    // Slot i runs its built-in function, then its additions in the order they were added, and only
    // then does slot i+1 begin. A function added to slot i therefore finds the classes of every
    // lower slot, and its own slot's built-in class, already in place.
    for (size_t i = 0; i < kSlotCount; ++i) {
        if (ScriptRegistration builtIn = BuiltInRegistration(static_cast<CoreScriptSlot>(i)))
            builtIn(v);
        for (ScriptRegistration registration : AddedRegistrations()[i])
            registration(v);
    }
    sqobject::Thread::NewList();
}
