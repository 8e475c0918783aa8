#pragma once
// Sends one plain-text mail over SMTP with libcurl: STARTTLS on port 587 by
// default, authenticated with the account from the settings, the server's
// certificate checked against the system's (or a given) CA list.
#include <string>

namespace eb::mail {

struct SmtpSettings {
    std::string host;            // empty: mail is not configured
    int port = 587;
    std::string user;
    std::string password;        // never logged
    std::string from;
    std::string tls = "starttls";  // "starttls" (required), "ssl" (implicit TLS) or "none" (local relays only)
    std::string caFile;          // extra CA bundle (a private relay's certificate)
    long timeoutSeconds = 20;
};

struct SendResult {
    bool ok = false;
    std::string error;  // for the log; holds no credentials
};

class SmtpSender {
public:
    explicit SmtpSender(SmtpSettings settings);
    bool configured() const { return !settings_.host.empty(); }
    // Blocks for the SMTP exchange; call from a worker thread.
    SendResult send(const std::string& recipient, const std::string& subject, const std::string& body) const;

private:
    SmtpSettings settings_;
};

}  // namespace eb::mail
