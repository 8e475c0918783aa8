#pragma once
// Versioned schema migrations shared by both database drivers.
#include <string>
#include <vector>

#include "server/storage/database.h"

namespace eb::storage {

struct Migration {
    int version;
    std::string name;
    std::vector<std::string> statements;
};

const std::vector<Migration>& migrations();

// Applies every migration not yet recorded; returns the schema version.
int migrate(Database& db);

}  // namespace eb::storage
