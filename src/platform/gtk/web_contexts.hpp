// The web contexts of the desktop backend, one per web data store. A persistent store
// keeps everything in the application's own folders, named after the store: the app
// data folder ($XDG_DATA_HOME/<name>) for cookies (SQLite, "cookies.sqlite"), local
// storage and IndexedDB, and the app cache folder ($XDG_CACHE_HOME/<name>) for the
// HTTP cache, each made 0700 when missing. An ephemeral store keeps all of it in memory. Contexts live as long as the
// process, as the engine's default one does.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/folder_system.hpp"
#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

// Main thread. The context of `store`, made on first use with the folders `folders`
// names. A store without a name gets
// the engine's default context. When a persistent store's folders cannot be made (no
// home folder, a read-only file system) the failure is logged and the store is kept in
// memory for this run, so the page still loads.
WebKitWebContext* web_context_for(const WebDataStore& store, const FolderSystem& folders);

}  // namespace tenquill::platform::gtk
