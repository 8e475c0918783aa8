#pragma once
// Pictures in memory (RGBA8, top row first) and their PNG/JPEG coding.
// GL-free: headless runs and worker threads may use it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eb::render {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool placeholder = false;   // made up because the real picture could not be read

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) { return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    const std::uint8_t* pixel(int x, int y) const { return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
};

// Largest side accepted from a decoded picture.
inline constexpr int kMaxImageSide = 8192;

Image makeImage(int width, int height, std::uint32_t rgba = 0);
// 64x64 magenta/black checkers, flagged as placeholder.
Image placeholderImage();
// Decodes PNG or JPEG bytes; on failure logs a warning naming `what` and
// returns the placeholder.
Image decodeImage(const void* data, std::size_t size, std::string_view what = "picture");
Image decodeImage(const std::string& bytes, std::string_view what = "picture");
Image loadImage(const std::string& path);
bool writePng(const std::string& path, const Image& image);
std::string encodePng(const Image& image);

}  // namespace eb::render
