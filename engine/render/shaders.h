#pragma once
// The renderer's GLSL programs (private to engine/render). Sources are written
// once; the version line differs between GLSL ES 3.00 and GLSL 3.30.
#include <string>
#include <vector>

#include "engine/render/gl_api.h"

namespace eb::render {

struct ShaderSources {
    const char* vertex;
    const char* fragment;
};

extern const ShaderSources kSphereShader;
extern const ShaderSources kMeshShader;
extern const ShaderSources kFlatShader;

// Compiles and links; attribute names are bound to locations 0, 1, ...
// Returns 0 (and logs) on failure.
GLuint buildProgram(const ShaderSources& src, bool gles, const std::vector<const char*>& attributes, const char* name);

}  // namespace eb::render
