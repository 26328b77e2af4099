#include "platform/web_data_repair.hpp"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tenquill::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::array<char, 16> kSqliteHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// The engine's folders are shallow; a folder made into a maze is not walked further.
constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxEntries = 4096;
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool looks_like_sqlite_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::array<char, kSqliteHeader.size()> head{};
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::streamsize got = file.gcount();
  if (got == 0) return true;
  return got == static_cast<std::streamsize>(head.size()) && head == kSqliteHeader;
}

bool is_database_file_name(const std::string& name) {
  for (std::string_view end : {".sqlite", ".sqlite3", ".db", ".localstorage"}) {
    if (ends_with(name, end) && name.size() > end.size()) return true;
  }
  return false;
}

std::string aside_path(const std::string& path, std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string base = path + ".damaged-" + stamp;
  std::string candidate = base;
  std::error_code error;
  for (int n = 2; fs::exists(fs::symlink_status(candidate, error)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

std::vector<MovedAside> move_damaged_databases_aside(const std::string& folder, std::time_t now) {
  std::vector<MovedAside> moved;
  std::error_code error;
  std::vector<std::string> damaged;
  std::size_t seen = 0;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (++seen > kMaxEntries) break;
    if (walk.depth() >= kMaxDepth) walk.disable_recursion_pending();
    // Links are not followed: only the store's own files are judged and moved.
    if (!walk->is_regular_file(error) || walk->is_symlink(error)) continue;
    std::string path = walk->path().string();
    if (is_database_file_name(walk->path().filename().string()) && !looks_like_sqlite_file(path)) {
      damaged.push_back(path);
    }
  }
  for (const std::string& path : damaged) {
    std::string aside = aside_path(path, now);
    fs::rename(path, aside, error);
    if (error) continue;
    for (const char* companion : kCompanions) {
      std::string journal = path + companion;
      if (fs::exists(fs::symlink_status(journal, error))) fs::rename(journal, aside + companion, error);
    }
    moved.push_back({path, aside});
  }
  return moved;
}

}  // namespace tenquill::platform
