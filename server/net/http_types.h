#pragma once
// Plain HTTP request and response values passed between the listener
// (server/net) and the services that answer HTTP paths (backend, stand-ins).
// Handlers are called on a worker thread and may block briefly (a database
// call); they must be thread-safe.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace eb::net {

struct HttpRequest {
    std::string method;                          // "GET", "POST", ...
    std::string path;                            // decoded path without the query, e.g. "/v1/players/me/data"
    std::map<std::string, std::string> query;    // decoded query parameters
    std::map<std::string, std::string> headers;  // header names in lower case
    std::string body;
    std::string remoteAddress;                   // peer IP address, for rate limits and logs

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace eb::net
