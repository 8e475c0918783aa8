// eb::Texture: pictures on the CPU, decoded with stb_image; the renderer
// uploads them on first use (see RenderSystem::textureFor).
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "engine/render/art.h"
#include "engine/render/image.h"
#include "engine/render/flat_geometry.h"
#include "engine/render/texture_art.h"
#include "platform/engine.h"

namespace eb {

struct Texture::Data {
    render::Image image;
    std::uint64_t id = 0;
};

namespace {
std::atomic<std::uint64_t> nextId{1};

std::mutex tileMutex;
std::unordered_map<std::uint64_t, float>& tiles() {
    static std::unordered_map<std::uint64_t, float> t;
    return t;
}
}  // namespace

}  // namespace eb

namespace eb::render {

Texture makeTexture(Image image) {
    return Texture::fromRgba(image.width, image.height, std::move(image.rgba));
}

float textureTile(const Texture& t) {
    if (!t.valid()) return 0;
    std::lock_guard lock(tileMutex);
    auto it = tiles().find(t.id());
    return it == tiles().end() ? 0.0f : it->second;
}

}  // namespace eb::render

namespace eb {

Texture Texture::fromRgba(int width, int height, std::vector<std::uint8_t> rgba) {
    Texture t;
    t.data_ = std::make_shared<Data>();
    t.data_->id = nextId++;
    std::size_t need = std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0) * 4;
    if (width <= 0 || height <= 0 || width > render::kMaxImageSide || height > render::kMaxImageSide || rgba.size() < need) {
        spdlog::warn("texture of {}x{} with {} bytes is not a picture; using a placeholder", width, height, rgba.size());
        t.data_->image = render::placeholderImage();
        return t;
    }
    rgba.resize(need);
    t.data_->image.width = width;
    t.data_->image.height = height;
    t.data_->image.rgba = std::move(rgba);
    return t;
}

Texture Texture::decode(const std::string& bytes) {
    render::Image img = render::decodeImage(bytes, "picture");
    bool ph = img.placeholder;
    Texture t = fromRgba(img.width, img.height, std::move(img.rgba));
    t.data_->image.placeholder = ph;
    return t;
}

Texture Texture::load(const std::string& path) {
    render::Image img = render::loadImage(path);
    bool ph = img.placeholder;
    Texture t = fromRgba(img.width, img.height, std::move(img.rgba));
    t.data_->image.placeholder = ph;
    return t;
}

Texture Texture::solid(Color c) {
    return fromRgba(1, 1, {render::toByte(c.r), render::toByte(c.g), render::toByte(c.b), render::toByte(c.a)});
}

Texture Texture::cloth(int tier) {
    static std::mutex m;
    static std::unordered_map<int, Texture> cache;
    int k = tier < 0 ? 0 : tier % 10;
    std::lock_guard lock(m);
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    Texture t = render::makeTexture(render::makeClothImage(k));
    {
        std::lock_guard tl(tileMutex);
        tiles()[t.id()] = 2.0f;
    }
    cache.emplace(k, t);
    return t;
}

Texture Texture::wood() {
    static std::mutex m;
    static Texture cached;
    std::lock_guard lock(m);
    if (!cached.valid()) {
        cached = render::makeTexture(render::makeWoodImage());
        std::lock_guard tl(tileMutex);
        tiles()[cached.id()] = 2.5f;
    }
    return cached;
}

Texture Texture::cue() {
    static std::mutex m;
    static Texture cached;
    std::lock_guard lock(m);
    if (!cached.valid()) cached = render::makeTexture(render::makeCueImage());
    return cached;
}

int Texture::width() const { return data_ ? data_->image.width : 0; }
int Texture::height() const { return data_ ? data_->image.height : 0; }
bool Texture::placeholder() const { return data_ && data_->image.placeholder; }
std::uint64_t Texture::id() const { return data_ ? data_->id : 0; }

const std::vector<std::uint8_t>& Texture::rgba() const {
    static const std::vector<std::uint8_t> empty;
    return data_ ? data_->image.rgba : empty;
}

}  // namespace eb
