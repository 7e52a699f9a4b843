#pragma once
// A window manager of the least kind, for checks on an X server that has none: it maps and
// configures windows as they ask, and grants full screen when a window asks for it through
// _NET_WM_STATE (as desktop window managers do), putting the window back where and as large as it
// was when the window withdraws the request. Without it the same server shows what happens with
// no window manager at all: the requests go unanswered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <map>

class MiniWindowManager {
public:
    // Takes over the root window's requests; Active() is false when another client has them.
    explicit MiniWindowManager(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
    {
        m_state = XInternAtom(display, "_NET_WM_STATE", False);
        m_fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        s_refused = false;
        XSync(display, False);
        XErrorHandler previous = XSetErrorHandler(&Refused);
        XSelectInput(display, m_root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display, False);
        XSetErrorHandler(previous);
        m_active = !s_refused;
    }
    ~MiniWindowManager()
    {
        XSelectInput(m_display, m_root, NoEventMask);
        XSync(m_display, False);
    }
    MiniWindowManager(const MiniWindowManager&) = delete;
    MiniWindowManager& operator=(const MiniWindowManager&) = delete;

    bool Active() const { return m_active; }
    // Full-screen changes made so far (each grant and each withdrawal counts one).
    int Changes() const { return m_changes; }

    // Answers every request that has arrived.
    void Pump()
    {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            Handle(event);
        }
        XFlush(m_display);
    }

private:
    struct Geometry {
        int x, y;
        unsigned width, height;
    };

    static int Refused(Display*, XErrorEvent*)
    {
        s_refused = true;
        return 0;
    }

    void Handle(const XEvent& event)
    {
        if (event.type == MapRequest) {
            XMapWindow(m_display, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = event.xconfigurerequest;
            XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(m_display, r.window, static_cast<unsigned>(r.value_mask), &changes);
        } else if (event.type == ClientMessage && event.xclient.message_type == m_state) {
            const long action = event.xclient.data.l[0]; // 0 remove, 1 add, 2 toggle
            if (static_cast<Atom>(event.xclient.data.l[1]) != m_fullscreen &&
                static_cast<Atom>(event.xclient.data.l[2]) != m_fullscreen)
                return;
            const Window window = event.xclient.window;
            const bool isFull = m_saved.count(window) != 0;
            const bool wantFull = action == 2 ? !isFull : action == 1;
            if (wantFull && !isFull)
                Grant(window);
            else if (!wantFull && isFull)
                Withdraw(window);
        }
    }

    void Grant(Window window)
    {
        Window root = 0;
        Geometry g{};
        unsigned border = 0, depth = 0;
        XGetGeometry(m_display, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
        m_saved[window] = g;
        const int screen = DefaultScreen(m_display);
        XMoveResizeWindow(m_display, window, 0, 0, static_cast<unsigned>(DisplayWidth(m_display, screen)),
                          static_cast<unsigned>(DisplayHeight(m_display, screen)));
        XChangeProperty(m_display, window, m_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_fullscreen), 1);
        ++m_changes;
    }

    void Withdraw(Window window)
    {
        const Geometry g = m_saved[window];
        m_saved.erase(window);
        XMoveResizeWindow(m_display, window, g.x, g.y, g.width, g.height);
        XChangeProperty(m_display, window, m_state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        ++m_changes;
    }

    static inline bool s_refused = false;
    Display* m_display;
    Window m_root;
    Atom m_state = 0;
    Atom m_fullscreen = 0;
    bool m_active = false;
    int m_changes = 0;
    std::map<Window, Geometry> m_saved;
};
