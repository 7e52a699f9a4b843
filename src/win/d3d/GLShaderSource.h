#pragma once
// GLSL 330 text of the engine's shader tables, one program per table index. The pixel shaders
// follow the numbering of the blend-mode tables (see MBlendMode.h); every vertex shader writes
// the same varyings so that any vertex shader links with any pixel shader.
#include <string>

// Vertex shader of table index 0..6. Index kVertexShaderFixed stands for "no shader bound".
constexpr int kVertexShaderFixed = -1;
std::string VertexShaderGLSL(int index);

// Pixel shader of table index 0..279. Index kPixelShaderFixed stands for "no shader bound":
// texture (when one is bound) times vertex colour, as the fixed pipeline draws.
constexpr int kPixelShaderFixed = -1;
std::string PixelShaderGLSL(int index);

// Uniform block and sampler names the device binds after linking.
constexpr const char* kVertexConstantsBlock = "VSConstants";
constexpr const char* kPixelConstantsBlock = "PSConstants";
constexpr const char* kDeviceStateBlock = "DeviceState";
constexpr int kVertexConstantRegisters = 8;
constexpr int kPixelConstantRegisters = 4;
