#pragma once
// A bare OpenGL loop that draws textured quads with per-quad blend states, the yardstick the
// rendering benchmark measures the device against. Not used by the engine.
#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDrawVertex.h"

#include <vector>

struct MReferenceQuad {
    MDrawVertex vertices[4];
    unsigned texture; // GL texture name
    int group;        // shader group: 0 plain, 1 inverted, 2 premultiplied
    int variant;      // 1: colour doubled
    MBlendRow row;
};

class GLReferenceQuads {
public:
    GLReferenceQuads();
    ~GLReferenceQuads();
    GLReferenceQuads(const GLReferenceQuads&) = delete;
    GLReferenceQuads& operator=(const GLReferenceQuads&) = delete;

    // Draws into `framebuffer` (w x h) with the 4x4 clip matrix rows `matrix` (as the device's
    // first four vertex constants), then waits for the GL to finish. Leaves GL state changed.
    void Draw(unsigned framebuffer, int w, int h, const float matrix[16], const std::vector<MReferenceQuad>& quads);

private:
    unsigned m_programs[6] = {};
    unsigned m_vao = 0, m_vbo = 0;
};
