#pragma once
// What the demo checks read of the engine's window on the X server (not from the engine): the
// window found by its size, its picture as the server has it, and the picture kept as a file for
// a person to look at.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB, row-major
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// The viewable window of that size, searched breadth-first under the root; 0 when there is none.
inline Window FindWindow(Display* display, int width, int height)
{
    std::vector<Window> queue{DefaultRootWindow(display)};
    for (size_t i = 0; i < queue.size(); ++i) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, queue[i], &root, &parent, &children, &count))
            continue;
        for (unsigned c = 0; c < count; ++c) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[c], &a) && a.map_state == IsViewable && a.width == width &&
                a.height == height) {
                const Window found = children[c];
                XFree(children);
                return found;
            }
            queue.push_back(children[c]);
        }
        if (children)
            XFree(children);
    }
    return 0;
}

// The window's whole picture at the size it has now.
inline bool Grab(Display* display, Window window, Picture& picture)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    const int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const auto part = [&](unsigned long mask) {
                return static_cast<uint32_t>((p & mask) >> __builtin_ctzl(mask));
            };
            picture.rgb[static_cast<size_t>(y) * width + x] =
                (part(image->red_mask) << 16) | (part(image->green_mask) << 8) | part(image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// With DEMO_SCREEN_DUMP=DIR in the environment, the picture is kept as DIR/NAME.ppm.
inline void Dump(const Picture& picture, const char* name)
{
    const char* dir = std::getenv("DEMO_SCREEN_DUMP");
    if (!dir || !*dir || picture.rgb.empty())
        return;
    FILE* file = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "P6 %d %d 255\n", picture.width, picture.height);
    for (uint32_t p : picture.rgb) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}
