// The files the page may be given through the shell's asset protocol: paths admitted
// one by one, as the files a user drops on a window are before the page hears of them.
// The protocol itself is off in the compiled-in configuration, so today nothing reads
// a file through the scope; it records what the user handed over. Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tenquill::bridge {

class AssetScope {
 public:
  void admit(const std::vector<std::string>& paths);
  bool allows(std::string_view path) const;

 private:
  mutable std::mutex mutex_;  // guards paths_
  std::set<std::string, std::less<>> paths_;
};

}  // namespace tenquill::bridge
