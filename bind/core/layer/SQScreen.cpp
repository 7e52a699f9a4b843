/*
 * Exposes driver-made virtual screens to script as "Screen" and shows one inside a layer as
 * "ScreenProjection". A Screen asks the driver for its screen when created and removes it when
 * destroyed. Its other methods first check through GetListedScreen that the driver still has a
 * layer manager for that screen; if not, they do nothing or answer zeros. A ScreenProjection wraps
 * the screen in a view appended as its layer content and holds the script Screen object in
 * m_screen.
 */
#include "bind/core/layer/SQScreen.h"

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "src/core/vscreen/MVirtualScreenView.h"
#include "src/core/base/MSaturatingInt.h"

using sqobject::ClassTag;
using sqobject::ObjectInfo;

// The screen comes from GetInstance, while every other driver access here goes through Peek.
SQScreen::SQScreen(int width, int height) : m_screen(SQDriver::GetInstance()->CreateScreen(width, height)) {}

SQScreen::~SQScreen()
{
    // While the machine closes with the driver, the driver is still there; without one there is
    // nothing left to end.
    if (SQDriver* driver = SQDriver::Peek())
        driver->RemoveScreen(m_screen);
}

SQScreen* SQScreen::Create(HSQUIRRELVM v)
{
    // A top of 3 is the receiver plus width and height; any other count throws and returns null.
    if (sq_gettop(v) != 3) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQScreen(sqobject::ReadInt(v, 2), sqobject::ReadInt(v, 3));
}

MVirtualScreenDriver* SQScreen::GetListedScreen() const
{
    SQDriver* driver = SQDriver::Peek();
    // A screen that the driver no longer maps to a layer manager counts as absent.
    return driver && m_screen && driver->GetScreenLayerManager(m_screen) ? m_screen : nullptr;
}

LayerManager* SQScreen::GetLayerManager() const
{
    SQDriver* driver = SQDriver::Peek();
    return driver && m_screen ? driver->GetScreenLayerManager(m_screen) : nullptr;
}

SQInteger SQScreen::GetBounds(HSQUIRRELVM v)
{
    // Bounds are centred on the origin: a 640×480 screen gives left -320, top -240, right 320,
    // bottom 240, width 640 and height 480; all are zero without a listed screen.
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    if (const MVirtualScreenDriver* screen = GetListedScreen()) {
        const float w = static_cast<float>(screen->GetWidth()), h = static_cast<float>(screen->GetHeight());
        left = -w * 0.5f;
        top = -h * 0.5f;
        right = w * 0.5f;
        bottom = h * 0.5f;
    }
    sq_newtable(v);
    const std::pair<const char*, float> members[] = {{"left", left},          {"top", top},
                                                     {"right", right},        {"bottom", bottom},
                                                     {"width", right - left}, {"height", bottom - top}};
    for (const auto& [name, value] : members) {
        sq_pushstring(v, name, -1);
        sq_pushfloat(v, value);
        sq_newslot(v, -3, SQFalse);
    }
    return 1;
}

void SQScreen::SetVisible(bool visible)
{
    if (MVirtualScreenDriver* screen = GetListedScreen())
        screen->hidden = !visible;
}

bool SQScreen::GetVisible()
{
    const MVirtualScreenDriver* screen = GetListedScreen();
    return screen && !screen->hidden;
}

void SQScreen::SetBackgroundColor(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    // Each channel keeps only its low byte, so 300 becomes 44 and -1 becomes 255.
    if (MVirtualScreenDriver* screen = GetListedScreen())
        screen->SetClearColor(red & 0xFF, green & 0xFF, blue & 0xFF, alpha & 0xFF);
}

void SQScreen::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQScreen>(v, "Screen", sqobject::ConstructorPolicy::Factory)
        .RawMethod("getBounds", &SQScreen::GetBounds)
        .Method("setVisible", &SQScreen::SetVisible)
        .Method("getVisible", &SQScreen::GetVisible)
        .Method("setBackgroundColor", &SQScreen::SetBackgroundColor);
}

// ---- ScreenProjection -------------------------------------------------------------------------

SQScreenProjection::SQScreenProjection(const ObjectInfo& owner, const ObjectInfo& screen,
                                       MVirtualScreenDriver* virtualScreen)
    : SQLayerBase(owner),
      m_screen(screen)
{
    // The view is built from the screen as it was listed at creation; the projection draws it as
    // its layer content.
    m_view = new MVirtualScreenView(virtualScreen);
    AppendContent(m_view);
}

SQScreenProjection::~SQScreenProjection() { m_screen.Clear(); }

SQScreenProjection* SQScreenProjection::Create(HSQUIRRELVM v)
{
    const auto screenAt = [v](SQInteger idx) {
        return static_cast<SQScreen*>(sqobject::Object::Native(v, idx, ClassTag<SQScreen>::Tag()));
    };
    ObjectInfo owner;
    SQInteger screenIndex = 2;
    // Two call shapes are accepted: a single Screen argument, or owner arguments followed by
    // exactly one Screen at the index ParseOwnerArgument reports.
    if (sq_gettop(v) - 1 != 1 || !screenAt(2)) {
        SQInteger remaining = 0;
        SQLayerBase::ParseOwnerArgument(v, owner, remaining, screenIndex);
        if (remaining != 1 || !screenAt(screenIndex)) {
            sq_throwerror(v, "invalid argument.");
            return nullptr;
        }
    }
    return new SQScreenProjection(owner, ObjectInfo(v, screenIndex), screenAt(screenIndex)->GetListedScreen());
}

void SQScreenProjection::SetSmoothing(uint8_t smoothing)
{
    SQLayerBase::SetSmoothing(smoothing);
    // Both filters switch together: any nonzero smoothing selects 1 and zero selects 0.
    m_view->minFilter = m_view->magFilter = smoothing != 0 ? 1u : 0u;
}

int32_t SQScreenProjection::GetWidth()
{
    float width = 0.0f, height = 0.0f;
    // The size comes from the view and is converted to an integer through SaturatingInt.
    m_view->GetSize(width, height);
    return SaturatingInt(width);
}

int32_t SQScreenProjection::GetHeight()
{
    float width = 0.0f, height = 0.0f;
    m_view->GetSize(width, height);
    return SaturatingInt(height);
}

void SQScreenProjection::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQScreenProjection, SQLayerBase>(v, "ScreenProjection", sqobject::ConstructorPolicy::Factory)
        .Method("getWidth", &SQScreenProjection::GetWidth)
        .Method("getHeight", &SQScreenProjection::GetHeight);
}
