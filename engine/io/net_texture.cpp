// Net::getTexture: a download decoded into a texture. Decoding lives with the
// renderer (Texture::decode), so this file links only where eb_engine_render does.
#include "engine/core/engine_impl.h"

namespace eb::Net {

void getTexture(const std::string& url, std::function<void(std::optional<Texture>)> done, float timeoutSeconds) {
    if (!done) done = [](std::optional<Texture>) {};
    get(
        url,
        [done = std::move(done)](const DownloadResult& r) {
            if (!r.ok) {
                done(std::nullopt);
                return;
            }
            done(Texture::decode(r.body));
        },
        timeoutSeconds);
}

}  // namespace eb::Net
