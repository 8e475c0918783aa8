#pragma once
// Helpers between eb::Texture and the renderer's pictures (engine only).
#include "engine/render/image.h"
#include "platform/engine.h"

namespace eb::render {

Texture makeTexture(Image image);
// World units per repeat of a texture that tiles across box faces (the
// engine's felt and wood), or 0 for a picture that stretches.
float textureTile(const Texture& t);

}  // namespace eb::render
