// Damaged database files in a web data folder, found before the engine opens them. A
// power cut or a full disk can leave a cookie database (or another of the engine's
// SQLite files) that is no longer a database; the engine then starts without it at
// every launch and the user is signed out each time. Such a file is moved aside under a
// dated name, never deleted, with its journal files, so that the engine makes a fresh
// one and the old bytes stay for whoever wants them.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tenquill::platform {

// Whether the file at `path` can be a SQLite database: empty (SQLite makes an empty file
// a new database) or starting with "SQLite format 3\0". False for a file that cannot be
// read.
bool looks_like_sqlite_file(const std::string& path);

// Whether a file name is one of the engine's database files by its name: "*.sqlite",
// "*.sqlite3", "*.db" and "*.localstorage".
bool is_database_file_name(const std::string& name);

// Where `path` goes when it is moved aside at `now` (UTC): "<path>.damaged-YYYYMMDD-HHMMSS",
// with "-2", "-3", … added while that name is taken.
std::string aside_path(const std::string& path, std::time_t now);

struct MovedAside {
  std::string path;
  std::string aside;
};

// Looks through `folder` (and its subfolders, up to a few levels and a bounded number
// of entries) for database files that are not databases, and moves each aside together
// with its "-wal", "-shm" and "-journal" files. Returns what was moved; a file that
// cannot be moved stays and is not returned. A missing folder has nothing to repair.
std::vector<MovedAside> move_damaged_databases_aside(const std::string& folder, std::time_t now);

}  // namespace tenquill::platform
