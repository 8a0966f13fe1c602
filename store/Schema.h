// The file's tables, made or checked when a connection opens.
#pragma once

#include "Sqlite.h"

namespace store::schema {

constexpr int kVersion = 1;

enum class Prepared {
    Ready,     // tables in place, WAL on
    Failed,    // cannot write now (disk, permissions): try again later
    NotOurs,   // not an SQLite file, or made by a newer version
};

// WAL, synchronous=NORMAL and the tables; on failure the connection's error()
// says why.
Prepared Prepare(sql::Connection& db);

}  // namespace store::schema
