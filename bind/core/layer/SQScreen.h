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

/// A virtual screen: a picture of its own size into which the layers it owns are drawn every
/// frame, with 0, 0 at its centre; a "ScreenProjection" shows that picture on a layer.
class SQScreen : public sqobject::Object {
public:
    SQScreen(int width, int height);
    // Ends the virtual screen (the driver's task set deletes it with its manager).
    ~SQScreen() override;

    static void Register(HSQUIRRELVM v);
    /// Screen(width: integer, height: integer)
    /// A virtual screen of width × height pixels (a size of 0 or less has no picture); another
    /// number of arguments raises "invalid argument.".
    static SQScreen* Create(HSQUIRRELVM v);

    // The virtual screen while the driver lists it, else null.
    MVirtualScreenDriver* GetListedScreen() const;
    // The manager the driver lists for this Screen, or null.
    LayerManager* GetLayerManager() const;

    /// getBounds() -> table
    /// The screen's rectangle in its own coordinates, as a table of floats: "left" −width / 2,
    /// "top" −height / 2, "right" width / 2, "bottom" height / 2, "width" and "height"; all 0.0
    /// for a screen the engine no longer keeps.
    SQInteger GetBounds(HSQUIRRELVM v);
    /// Sets whether the screen draws its layers into its picture each frame (true at start); a
    /// hidden screen's picture keeps what it showed last.
    void SetVisible(bool visible);
    /// True when the screen draws; false for a screen the engine no longer keeps.
    bool GetVisible();
    /// Sets the colour the screen's picture is cleared to each frame before its layers draw, each
    /// channel 0 to 255 (only the low 8 bits are kept; transparent black at start).
    void SetBackgroundColor(int32_t red, int32_t green, int32_t blue, int32_t alpha);

private:
    // Compared with the driver's list only; read through GetListedScreen.
    MVirtualScreenDriver* m_screen;
};

/// A layer that shows the picture of a "Screen" at its size in pixels, with the picture's top-left
/// corner at the layer's content point 0, 0.
class SQScreenProjection : public SQLayerBase {
public:
    SQScreenProjection(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& screen,
                       MVirtualScreenDriver* virtualScreen);
    // Releases the Screen first, then the layer goes (its tree deletes the view).
    ~SQScreenProjection() override;

    static void Register(HSQUIRRELVM v);
    /// ScreenProjection(screen: Screen)
    /// ScreenProjection(owner: Screen or LayerFolder or null, screen: Screen)
    /// A layer drawn by `owner` (the game screen without one) that shows the picture of `screen`
    /// and holds it; other arguments raise "invalid argument.".
    static SQScreenProjection* Create(HSQUIRRELVM v);

    // The view's smoothing pair follows the layer's smoothing.
    void SetSmoothing(uint8_t smoothing) override;

    /// The width of the shown picture in pixels: the screen's width.
    int32_t GetWidth();
    /// The height of the shown picture in pixels: the screen's height.
    int32_t GetHeight();
    MVirtualScreenView* GetView() const { return m_view; }

private:
    sqobject::ObjectInfo m_screen;
    MVirtualScreenView* m_view = nullptr; // owned by the locator
};
