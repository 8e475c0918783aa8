// Net::get: downloads on the current engine's worker; the callback runs on the
// main thread in a later frame, and is dropped when the behaviour that asked
// for it has been destroyed meanwhile.
#include "engine/core/engine_impl.h"

namespace eb::Net {

void get(const std::string& url, std::function<void(const DownloadResult&)> done, float timeoutSeconds) {
    auto* im = core::currentImpl();
    if (!im) {
        log::error("Net::get(" + url + "): no engine exists");
        return;
    }
    if (!done) done = [](const DownloadResult&) {};
    std::function<void(const DownloadResult&)> report = [url, done = std::move(done)](const DownloadResult& r) {
        if (!r.ok) log::warn("download of " + url + " failed: " + r.error);
        done(r);
    };
    im->net().get(url, std::move(report), timeoutSeconds, im->current);
}

}  // namespace eb::Net
