#include "engine/render/gl_api.h"

#include <spdlog/spdlog.h>

namespace eb::render::gl {
#define EB_GL_DEFINE(type, name) type name = nullptr;
EB_GL_FUNCTIONS(EB_GL_DEFINE)
#undef EB_GL_DEFINE

bool load(void* (*getProc)(const char*)) {
    bool ok = true;
#define EB_GL_LOAD(type, name)                                             \
    name = reinterpret_cast<type>(getProc("gl" #name));                    \
    if (!name) { spdlog::error("GL entry point gl{} is missing", #name); ok = false; }
    EB_GL_FUNCTIONS(EB_GL_LOAD)
#undef EB_GL_LOAD
    return ok;
}
}  // namespace eb::render::gl
