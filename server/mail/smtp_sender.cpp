#include "server/mail/smtp_sender.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

namespace eb::mail {
namespace {

struct Payload {
    std::string text;
    size_t offset = 0;
};

size_t readPayload(char* buffer, size_t size, size_t count, void* user) {
    auto* p = static_cast<Payload*>(user);
    size_t n = std::min(size * count, p->text.size() - p->offset);
    std::memcpy(buffer, p->text.data() + p->offset, n);
    p->offset += n;
    return n;
}

bool headerSafe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

std::string rfc2822Date() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Body lines end in CRLF, as SMTP wants; libcurl escapes leading dots.
std::string crlf(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) out += '\r';
        out += body[i];
    }
    return out;
}

}  // namespace

SmtpSender::SmtpSender(SmtpSettings settings) : settings_(std::move(settings)) {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

SendResult SmtpSender::send(const std::string& recipient, const std::string& subject, const std::string& body) const {
    if (!configured()) return {false, "mail.smtp_host is not set"};
    if (!headerSafe(recipient) || !headerSafe(subject) || !headerSafe(settings_.from))
        return {false, "line break in a mail header"};

    std::string domain = settings_.from.substr(settings_.from.find('@') + 1);
    std::mt19937_64 rng(std::random_device{}());
    Payload payload;
    payload.text = "Date: " + rfc2822Date() + "\r\nTo: <" + recipient + ">\r\nFrom: <" + settings_.from +
                   ">\r\nSubject: " + subject + "\r\nMessage-ID: <" + std::to_string(rng()) + "@" + domain +
                   ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + crlf(body) + "\r\n";

    CURL* curl = curl_easy_init();
    if (!curl) return {false, "curl_easy_init failed"};
    std::string scheme = settings_.tls == "ssl" ? "smtps://" : "smtp://";
    std::string url = scheme + settings_.host + ":" + std::to_string(settings_.port);
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
    std::string from = "<" + settings_.from + ">";
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (settings_.tls == "starttls") curl_easy_setopt(curl, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL);
    if (!settings_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str());
    if (!settings_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(curl);
    SendResult result;
    result.ok = rc == CURLE_OK;
    if (!result.ok) result.error = std::string(curl_easy_strerror(rc)) + (errbuf[0] ? std::string(": ") + errbuf : "");
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace eb::mail
