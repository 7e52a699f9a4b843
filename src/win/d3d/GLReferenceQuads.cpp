/*
 * Draws textured quads straight through OpenGL, as the measure the device is compared with. The
 * constructor compiles one vertex shader and six fragment shaders, one per group and doubling
 * variant. It links them into six programs and sets up one vertex array over a 4 MiB stream
 * buffer. Draw binds the target and gives every program the matrix and offset. It then walks the
 * quads, changing program, texture and blend only where they differ from the previous quad. A GL
 * context must be current throughout.
 */
#include "src/win/d3d/GLReferenceQuads.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <string>

namespace {

// As in the device's vertex shaders, y is negated because rows are stored top first, and uOffset
// times w shifts the position by half a pixel.
const char* kVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec4 aPos;\n"
    "layout(location = 1) in vec4 aColor;\n"
    "layout(location = 2) in vec2 aUV0;\n"
    "uniform vec4 uMatrix[4];\n"
    "uniform vec2 uOffset;\n"
    "out vec4 vColor;\n"
    "out vec2 vUV0;\n"
    "void main() {\n"
    "    vec4 p = vec4(dot(uMatrix[0], aPos), dot(uMatrix[1], aPos), dot(uMatrix[2], aPos), dot(uMatrix[3], aPos));\n"
    "    vColor = aColor;\n"
    "    vUV0 = aUV0;\n"
    "    gl_Position = vec4(p.x + p.w * uOffset.x, -p.y + p.w * uOffset.y, p.z, p.w);\n"
    "}\n";

std::string Fragment(int group, int variant)
{
    std::string s =
        "#version 330 core\n"
        "in vec4 vColor;\n"
        "in vec2 vUV0;\n"
        "uniform sampler2D s0;\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "    vec4 s = texture(s0, vUV0) * vColor;\n";
    if (variant)
        s += "    s.rgb *= 2.0;\n";
    if (group == 1)
        s += "    s.rgb = vec3(1.0) - s.rgb;\n";
    if (group == 2)
        s += "    s.rgb *= s.a;\n";
    // Drops pixels whose alpha rounds to 0 of 255: alpha 0.001 gives floor(0.755) = 0 and is
    // discarded, while 0.002 gives floor(1.01) = 1 and stays.
    s += "    if (!(floor(s.a * 255.0 + 0.5) > 0.0)) discard;\n"
         "    fragColor = s;\n"
         "}\n";
    return s;
}

GLuint Compile(GLenum kind, const char* text)
{
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Blend values with no case here fall back to GL_ONE.
GLenum Factor(uint32_t b)
{
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    default: return GL_ONE;
    }
}

GLenum Equation(uint32_t op) { return op == D3DBLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD; }

} // namespace

GLReferenceQuads::GLReferenceQuads()
{
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertex);
    // Program g is group g % 3 with variant g / 3, the index Draw rebuilds as group + 3 * variant;
    // for example, g = 4 is the inverted group with colour doubled.
    for (int g = 0; g < 6; ++g) {
        const std::string text = Fragment(g % 3, g / 3);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, text.c_str());
        m_programs[g] = glCreateProgram();
        glAttachShader(m_programs[g], vs);
        glAttachShader(m_programs[g], fs);
        glLinkProgram(m_programs[g]);
        glDeleteShader(fs);
    }
    glDeleteShader(vs);
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, 4 << 20, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    // Size GL_BGRA reads the packed colour at byte 12 of each 24-byte vertex in BGRA order; the
    // position's missing w component reads as 1.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
    glBindVertexArray(0);
}

GLReferenceQuads::~GLReferenceQuads()
{
    for (GLuint p : m_programs)
        glDeleteProgram(p);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(1, &m_vao);
}

void GLReferenceQuads::Draw(unsigned framebuffer, int w, int h, const float matrix[16],
                            const std::vector<MReferenceQuad>& quads)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    for (GLuint p : m_programs) {
        glUseProgram(p);
        glUniform4fv(glGetUniformLocation(p, "uMatrix"), 4, matrix);
        // Uniforms belong to each program, so all six are set before any quad picks one. 1/w is
        // half a pixel in clip space, since 2 units span w pixels.
        glUniform2f(glGetUniformLocation(p, "uOffset"), 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
    }
    int group = -1;
    unsigned texture = 0;
    MBlendRow row{};
    size_t offset = 0;
    for (const MReferenceQuad& q : quads) {
        if (q.group + 3 * q.variant != group) {
            group = q.group + 3 * q.variant;
            glUseProgram(m_programs[group]);
        }
        if (q.texture != texture) {
            texture = q.texture;
            glBindTexture(GL_TEXTURE_2D, texture);
        }
        if (!(q.row == row)) {
            row = q.row;
            glBlendFuncSeparate(Factor(row.srcBlend), Factor(row.destBlend), Factor(row.srcBlendAlpha),
                                Factor(row.destBlendAlpha));
            glBlendEquationSeparate(Equation(row.blendOp), Equation(row.blendOpAlpha));
        }
        // A quad that would run past the 4 MiB end gets fresh storage and writing restarts at 0,
        // leaving earlier draws their data.
        if (offset + sizeof q.vertices > (4u << 20)) {
            glBufferData(GL_ARRAY_BUFFER, 4 << 20, nullptr, GL_STREAM_DRAW);
            offset = 0;
        }
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), sizeof q.vertices, q.vertices);
        glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(offset / sizeof(MDrawVertex)), 4);
        offset += sizeof q.vertices;
    }
    // Waiting here makes a timed Draw include the rendering, not just the queuing of commands.
    glFinish();
}
