#include "platform/gtk/web_contexts.hpp"

#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "platform/user_folders.hpp"
#include "platform/web_data_repair.hpp"
#include "support/log.hpp"

namespace tenquill::platform::gtk {
namespace {

constexpr const char* kCookieFile = "cookies.sqlite";

using support::Error;
using support::Result;

struct StoreFolders {
  std::string data;
  std::string cache;
};

// The store's name becomes one path component of its folders.
bool is_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Result<StoreFolders> store_folders(const std::string& name, const FolderSystem& system) {
  if (!is_folder_name(name)) return Error{"the web data store name `" + name + "` is not a folder name"};
  auto data = system.base_directory(BaseDirectory::app_data, name);
  if (!data) return std::move(data).take_error();
  auto cache = system.base_directory(BaseDirectory::app_cache, name);
  if (!cache) return std::move(cache).take_error();
  StoreFolders folders{std::move(data).value(), std::move(cache).value()};
  for (const std::string* folder : {&folders.data, &folders.cache}) {
    if (auto made = make_private_folders(*folder); !made) {
      return Error{"cannot make " + *folder + ": " + made.error().message, made.error().os_error};
    }
  }
  return folders;
}

WebKitWebContext* persistent_context(const std::string& name, const FolderSystem& system) {
  auto folders = store_folders(name, system);
  if (!folders) {
    support::log_error("web data is kept in memory for this run: " + folders.error().message);
    return webkit_web_context_new_ephemeral();
  }
  // Before the engine opens anything: a database that is no longer one would leave the
  // user signed out at every start.
  for (const MovedAside& moved : move_damaged_databases_aside(folders->data, std::time(nullptr))) {
    support::log_error("the web data file " + moved.path + " was damaged and has been moved to " + moved.aside +
                       "; a fresh one is used");
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", folders->data.c_str(), "base-cache-directory", folders->cache.c_str(), nullptr);
  // Without persistent storage the engine keeps cookies in memory only, even in a
  // manager with folders: a sign-in would not survive a restart.
  std::string cookies = folders->data + "/" + kCookieFile;
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);  // the context holds it
  return context;
}

}  // namespace

WebKitWebContext* web_context_for(const WebDataStore& store, const FolderSystem& folders) {
  if (store.name.empty()) return webkit_web_context_get_default();
  // Main thread only, like every web view operation; each context holds our reference
  // for the life of the process.
  static std::map<std::pair<std::string, WebDataPersistence>, WebKitWebContext*> contexts;
  auto key = std::make_pair(store.name, store.persistence);
  if (auto found = contexts.find(key); found != contexts.end()) return found->second;
  WebKitWebContext* context = store.persistence == WebDataPersistence::ephemeral
                                  ? webkit_web_context_new_ephemeral()
                                  : persistent_context(store.name, folders);
  contexts.emplace(key, context);
  return context;
}

}  // namespace tenquill::platform::gtk
