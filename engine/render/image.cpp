#include "engine/render/image.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <fstream>
#include <iterator>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace eb::render {

Image makeImage(int width, int height, std::uint32_t rgba) {
    Image img;
    img.width = width < 0 ? 0 : width;
    img.height = height < 0 ? 0 : height;
    img.rgba.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
    const std::uint8_t c[4] = {std::uint8_t(rgba >> 24), std::uint8_t(rgba >> 16), std::uint8_t(rgba >> 8), std::uint8_t(rgba)};
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) std::memcpy(&img.rgba[i], c, 4);
    return img;
}

Image placeholderImage() {
    Image img = makeImage(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool on = ((x / 8) + (y / 8)) % 2 == 0;
            std::uint8_t* p = img.pixel(x, y);
            p[0] = on ? 255 : 0; p[1] = 0; p[2] = on ? 255 : 0; p[3] = 255;
        }
    img.placeholder = true;
    return img;
}

Image decodeImage(const void* data, std::size_t size, std::string_view what) {
    if (!data || size == 0) {
        spdlog::warn("{}: no picture data; using a placeholder", what);
        return placeholderImage();
    }
    if (size > std::size_t(0x7fffffff)) {
        spdlog::warn("{}: picture data too large; using a placeholder", what);
        return placeholderImage();
    }
    auto* bytes = static_cast<const stbi_uc*>(data);
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &n)) {
        spdlog::warn("{}: not a PNG or JPEG picture ({}); using a placeholder", what, stbi_failure_reason());
        return placeholderImage();
    }
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        spdlog::warn("{}: picture of {}x{} is out of range; using a placeholder", what, w, h);
        return placeholderImage();
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
    if (!pixels) {
        spdlog::warn("{}: corrupt picture ({}); using a placeholder", what, stbi_failure_reason());
        return placeholderImage();
    }
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return img;
}

Image decodeImage(const std::string& bytes, std::string_view what) {
    return decodeImage(bytes.data(), bytes.size(), what);
}

Image loadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        spdlog::warn("picture {} is missing; using a placeholder", path);
        return placeholderImage();
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeImage(bytes, path);
}

namespace {
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), std::size_t(size));
}
}  // namespace

std::string encodePng(const Image& image) {
    std::string out;
    if (image.empty() || image.rgba.size() < std::size_t(image.width) * std::size_t(image.height) * 4) return out;
    if (!stbi_write_png_to_func(appendBytes, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4))
        out.clear();
    return out;
}

bool writePng(const std::string& path, const Image& image) {
    std::string png = encodePng(image);
    if (png.empty()) {
        spdlog::error("screenshot: nothing to write to {}", path);
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), std::streamsize(png.size()));
    out.close();
    if (!out) {
        spdlog::error("screenshot: cannot write {}", path);
        return false;
    }
    return true;
}

}  // namespace eb::render
