#pragma once
// The script classes "Screen" and "ScreenProjection".
//
// A Screen is a virtual screen: an off-screen picture of its own size with a root LayerManager,
// made by the script driver (SQDriver::CreateScreen), which keeps the pair listed while the
// Screen lives. Layers owned by a Screen are drawn into its picture; its coordinates have their
// origin at its centre. A Screen is a script object, not a layer. A Screen the driver no longer
// lists (its virtual screen was removed) is left alone: its setters do nothing and its getters
// answer "invisible" and an empty rectangle.
//
// A ScreenProjection is a layer that shows a Screen's picture through a virtual screen view at
// the tail of its locator. It holds its Screen strongly, so the Screen lives at least as long.
#include "bind/core/layer/SQLayerBase.h"
#include "bind/core/sqbind/Object.h"

class MVirtualScreenDriver;
class MVirtualScreenView;

class SQScreen : public sqobject::Object {
public:
    SQScreen(int width, int height);
    // Ends the virtual screen (the driver's task set deletes it with its manager).
    ~SQScreen() override;

    static void Register(HSQUIRRELVM v);
    // "Screen"(width, height).
    static SQScreen* Create(HSQUIRRELVM v);

    // The virtual screen while the driver lists it, else null.
    MVirtualScreenDriver* GetListedScreen() const;
    // The manager the driver lists for this Screen, or null.
    LayerManager* GetLayerManager() const;

    SQInteger GetBounds(HSQUIRRELVM v);
    void SetVisible(bool visible);
    bool GetVisible();
    void SetBackgroundColor(int32_t red, int32_t green, int32_t blue, int32_t alpha);

private:
    // Compared with the driver's list only; read through GetListedScreen.
    MVirtualScreenDriver* m_screen;
};

class SQScreenProjection : public SQLayerBase {
public:
    SQScreenProjection(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& screen,
                       MVirtualScreenDriver* virtualScreen);
    // Releases the Screen first, then the layer goes (its tree deletes the view).
    ~SQScreenProjection() override;

    static void Register(HSQUIRRELVM v);
    // "ScreenProjection"(screen) or "ScreenProjection"(owner, screen).
    static SQScreenProjection* Create(HSQUIRRELVM v);

    // The view's smoothing pair follows the layer's smoothing.
    void SetSmoothing(uint8_t smoothing) override;

    int32_t GetWidth();
    int32_t GetHeight();
    MVirtualScreenView* GetView() const { return m_view; }

private:
    MVirtualScreenView* m_view; // owned by the locator
    sqobject::ObjectInfo m_screen;
};
