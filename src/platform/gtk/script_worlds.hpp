// The names that the WebKitGTK web view, its page scripts and its relays share.
#pragma once

namespace tenquill::platform::gtk {

// The script world of the shell's own: its relays run there, in the top frame, and its
// message handlers are registered there alone, so the page's world and other frames
// cannot post to them.
inline constexpr const char* kShellWorld = "tenquill-bridge";
// The message channel's handler, in the shell's world.
inline constexpr const char* kMessageHandlerName = "ipc";
// The handler told whether the keyboard focus is in the top document, in the shell's world.
inline constexpr const char* kFocusHandlerName = "focus";
// The event by which the page's `window.ipc` hands a message to the channel's relay.
inline constexpr const char* kMessagePostEvent = "tenquill-ipc-message";

// The documents no script of the shell's goes into: the shell's own page, at
// kShellPageAddress ("shell-page://offline/"), which has no bridge at all.
inline const char* const kNoScriptPages[] = {"shell-page://offline/*", nullptr};

}  // namespace tenquill::platform::gtk
