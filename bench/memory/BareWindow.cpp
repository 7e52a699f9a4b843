// The anchor of the memory check (bench/memory/run): a bare SDL2 window with an OpenGL 3.3 core
// context, made the way the engine makes its own (same attributes, no v-sync), that clears and
// presents a given number of frames and ends. Nothing else is loaded or allocated, so its peak
// resident memory is what any program drawing with SDL2 and OpenGL on this machine pays.
//
// With "quad" it also draws one textured, blended quad through one GLSL program each frame: the
// least any program that shows a picture pays, since the first shader wakes the driver's compiler
// (with a software rasteriser, its code generator). Built as memory_bare_window_movie_libraries,
// it holds the movie back-end's libraries too, as a program that can play a movie does while it
// plays one. Those two are reference rows of the check, not its anchor.
//
// Usage: memory_bare_window [WIDTH HEIGHT FRAMES [quad]]  (default 640 480 600, clearing only)
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef ORVEK_BARE_WINDOW_MOVIE_LIBRARIES
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "memory_bare_window: %s\n", log);
        std::exit(1);
    }
    return shader;
}

// One program, one 256 x 256 texture and a quad covering the window, bound for every frame.
void SetUpQuad()
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER,
                                    "#version 330 core\n"
                                    "layout(location = 0) in vec2 position;\n"
                                    "out vec2 uv;\n"
                                    "void main() {\n"
                                    "  uv = position * 0.5 + 0.5;\n"
                                    "  gl_Position = vec4(position, 0.0, 1.0);\n"
                                    "}\n"));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER,
                                    "#version 330 core\n"
                                    "in vec2 uv;\n"
                                    "uniform sampler2D picture;\n"
                                    "out vec4 colour;\n"
                                    "void main() { colour = texture(picture, uv); }\n"));
    glLinkProgram(program);
    glUseProgram(program);
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLuint texture = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    std::vector<unsigned> pixels(256 * 256);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned>(i) * 2654435761u;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 640;
    const int height = argc > 2 ? std::atoi(argv[2]) : 480;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 600;
    const bool quad = argc > 4 && std::strcmp(argv[4], "quad") == 0;
#ifdef ORVEK_BARE_WINDOW_MOVIE_LIBRARIES
    // A call into each library, so that the linker keeps them all.
    if (avformat_version() == 0 || avcodec_version() == 0 || avutil_version() == 0 || swscale_version() == 0 ||
        swresample_version() == 0)
        return 1;
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "memory_bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_OPENGL);
    if (!window) {
        std::fprintf(stderr, "memory_bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "memory_bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0);
    if (quad)
        SetUpQuad();
    for (int frame = 0; frame < frames; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {}
        const float shade = static_cast<float>(frame % 60) / 60.0f;
        glClearColor(shade, 0.2f, 1.0f - shade, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (quad)
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        SDL_GL_SwapWindow(window);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
