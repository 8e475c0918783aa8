// libFuzzer target for the backend's request parsing: the first byte picks a
// request kind, the rest is the body (or query text). A parser may only
// return a checked value or throw ApiError with a 4xx status; any other
// exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/backend/request_parser.h"

using namespace eb::backend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 13;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    Limits limits;
    limits.maxBodyBytes = 16 * 1024;
    try {
        if (kind >= 10) {
            if (kind == 10) (void)parseKeyList(input, limits);
            if (kind == 11) (void)parseCount(input, 0, 1000000, "start");
            if (kind == 12) (void)parseForm(input);
            return 0;
        }
        nlohmann::json body = parseObject(input, limits);
        switch (kind) {
            case 0: (void)parseCustomLogin(body); break;
            case 1: (void)parseEmailLogin(body); break;
            case 2: (void)parseRegistration(body); break;
            case 3: (void)parseRecovery(body); break;
            case 4: {
                DataUpdate u = parseDataUpdate(body, limits);
                for (auto& [key, value] : u.changes)
                    if (!isDataKey(key, limits.maxKeyLength) || (value && value->size() > limits.maxValueBytes))
                        std::abort();  // a value that passed must honour the bounds
                break;
            }
            case 5: if (!isDisplayName(parseDisplayName(body))) std::abort(); break;
            case 6: (void)parseStatistics(body, limits); break;
            case 7: if (!isPlayerId(parseFriendId(body))) std::abort(); break;
            case 8: (void)parseFunctionArgs(body); break;
            case 9: (void)parsePasswordReset(body); break;
        }
    } catch (const ApiError& e) {
        if (e.status < 400 || e.status > 499) std::abort();
    }
    return 0;
}
