// Value types that travel between the shell core and the platform layer: window and
// web-view definitions, geometry, monitors, images, menus, run and window events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_permissions.hpp"

namespace tenquill::platform {

using WindowId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

enum class Theme { light, dark };

// The modifier of a desktop's own application shortcuts: Command on macOS, Control
// elsewhere. Accelerators name it "CommandOrControl".
enum class PrimaryModifier { command, control };
enum class TitlebarDoubleClick { toggle_maximize, minimize, none };
// Who has the last word on system-wide keys. `application`: a program registers its
// own, and a key it cannot have is its own failure (macOS). `desktop`: the desktop
// owns them (it binds them, or another program holds the key), and a program runs on
// without a key it could not have (Linux).
enum class GlobalKeysOwner { application, desktop };

// What the page and the services are told of the platform they run on: the system by
// name ("linux", "macos" or "windows"), the modifier of its shortcuts, what a double
// click on a title bar does there, and who owns the global keys.
struct PlatformFacts {
  std::string os_name;
  PrimaryModifier primary_modifier = PrimaryModifier::control;
  TitlebarDoubleClick titlebar_double_click = TitlebarDoubleClick::toggle_maximize;
  // macOS acts on the double click's release, so that moving the pointer away between
  // press and release cancels it; other desktops act on the press.
  bool double_click_on_release = false;
  GlobalKeysOwner global_keys = GlobalKeysOwner::desktop;
};

// 8-bit RGBA pixels, rows top to bottom.
// The bytes of an image, which never change once made, so copies share them: an image
// is copied with every setting around it (a tray icon's settings are copied on each
// change) and a 512 x 512 icon is 1 MiB. Bytes that live as long as the process (data
// of the executable) are referred to without a copy.
class Pixels {
 public:
  Pixels() = default;
  // Implicit: an image is made from the byte vector it is given.
  Pixels(std::vector<std::uint8_t> bytes)  // NOLINT(google-explicit-constructor)
      : size_(bytes.size()) {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = std::shared_ptr<const std::uint8_t>(owned, owned->data());
  }
  // Bytes that outlive every image made from them.
  static Pixels of_static(std::span<const std::uint8_t> bytes) {
    Pixels pixels;
    pixels.data_ = std::shared_ptr<const std::uint8_t>(std::shared_ptr<const void>(), bytes.data());
    pixels.size_ = bytes.size();
    return pixels;
  }

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }

 private:
  std::shared_ptr<const std::uint8_t> data_;  // shares ownership of the bytes, if they are owned
  std::size_t size_ = 0;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Pixels rgba;  // width * height * 4 bytes, RGBA with 8 bits per channel
};

enum class FrameScope { main_frame_only, all_frames };

// A script the web view runs at document start, before any script of the page.
struct UserScript {
  std::string source;
  FrameScope scope = FrameScope::main_frame_only;
};

// Everything the window system needs to create a window. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool transparent = false;
  // Files dragged onto the window are the shell's: reported as drag events and never
  // handed to the page's own drop handling.
  bool drag_drop = true;
};

// The body of a scheme request, read only when its handler asks for it: a request
// refused on its headers costs nothing for its body, however large.
class SchemeBody {
 public:
  // Reads the body from the engine: the whole of it, or none once it proves longer
  // than `limit` bytes, having read no more than `limit` + 1 of them.
  using Source = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t limit)>;

  SchemeBody() = default;
  SchemeBody(std::vector<std::uint8_t> bytes);  // NOLINT(google-explicit-constructor): a body held in memory
  explicit SchemeBody(Source source) : source_(std::move(source)) {}

  // Main thread, once: the body, or none when it is longer than `limit` bytes. A
  // second read finds the body taken and gives it empty.
  std::optional<std::vector<std::uint8_t>> read(std::size_t limit);

 private:
  Source source_;
};

// Requests of the page on a custom URL scheme, as the web view hands them over.
struct SchemeRequest {
  std::string method;
  std::string url;
  std::string path;  // as the engine gives it, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  SchemeBody body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// A request that its handler leaves unanswered on purpose is held only so long and
// only so many at a time: then the backend answers it with the handler's late answer,
// oldest first, so that requests a page starts and abandons cannot pile up.
inline constexpr int kUnansweredHoldSeconds = 10;
inline constexpr std::size_t kMaxUnansweredRequests = 64;

// One-shot answer to a scheme request. May be called from any thread; the first call
// wins and later calls are ignored. A responder dropped unanswered leaves the
// request pending, so every request path must answer or leave it unanswered.
class SchemeResponder {
 public:
  using Deliver = std::function<void(SchemeResponse)>;
  // `hold` takes a request left unanswered, with its late answer; without one the
  // request is simply never answered.
  explicit SchemeResponder(Deliver deliver, Deliver hold = {});
  void respond(SchemeResponse response) const;
  // Leaves the request unanswered for now: the backend answers `late` once the
  // request has been held for kUnansweredHoldSeconds, or earlier when more than
  // kMaxUnansweredRequests are held. Counts as the one answer.
  void leave_unanswered(SchemeResponse late) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One-shot answer to a call on a web view's private reply channel: a text for the
// page's relay. May be called from any thread; the first call wins and later calls are
// ignored. The backend holds nothing for a call whose last responder is dropped
// unanswered: the call simply stays unanswered in the page.
class ReplyResponder {
 public:
  using Deliver = std::function<void(std::string)>;
  explicit ReplyResponder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }
  void respond(std::string answer) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver(std::move(answer));
  }

 private:
  struct State {
    std::atomic<bool> answered{false};
    Deliver deliver;
  };
  std::shared_ptr<State> state_;
};

class WebView;

// Runs on the main thread. The web view may be gone by the time the handler looks.
using SchemeHandler =
    std::function<void(std::weak_ptr<WebView> webview, SchemeRequest request, SchemeResponder responder)>;
// Runs on the main thread with the text the page posted and the page's current URL.
using MessageHandler = std::function<void(std::weak_ptr<WebView> webview, std::string message, std::string page_url)>;
// Runs on the main thread with the text of one call the page's relay posted and the
// origin of the document that posted it, which the backend has checked to be the origin
// of the page the web view has committed: a call from a document that is no longer the
// view's page never reaches the handler. The answer goes to the document that made the
// call, or nowhere.
using ReplyHandler = std::function<void(std::weak_ptr<WebView> webview, std::string message, std::string origin,
                                        ReplyResponder responder)>;

// A private reply channel between the page and the native side, on engines that have
// one. The backend injects its own relay into the top frame only, in a script world
// the page cannot reach; the page hands the relay a call by dispatching a cancelable
// `CustomEvent` named `call_event` on `window` whose `detail` is the call's text, and
// the relay takes it by cancelling the event. The answer comes back as a `CustomEvent`
// named `reply_event` whose `detail` is the answer's text. A page whose event is not
// cancelled has no relay (the engine has no such channel) and uses another transport.
struct ReplyChannelSpec {
  std::string call_event;
  std::string reply_event;
  ReplyHandler handler;
};

// A press or release of the back (3) or forward (4) mouse button over the web view,
// numbered as the system numbers them. The backend does not handle these natively.
struct ExtraMouseButtonEvent {
  int button = 3;
  bool pressed = true;
  double x = 0;  // pointer position in the view
  double y = 0;
  int click_count = 1;
  int buttons = 0;  // the pressed-buttons mask, as the page's `buttons`
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
};

// Runs on the main thread.
using ExtraMouseButtonHandler = std::function<void(std::weak_ptr<WebView> webview, const ExtraMouseButtonEvent& event)>;

// Where a web view keeps its cookies, local storage, IndexedDB and HTTP cache. Web
// views of one name share them. A persistent store lives in the application's own
// folders, named after `name` (the application identifier); an ephemeral one keeps
// everything in memory. An empty name leaves the choice to the engine's own default.
enum class WebDataPersistence { persistent, ephemeral };
struct WebDataStore {
  std::string name;
  WebDataPersistence persistence = WebDataPersistence::persistent;
};

// How a load of a page's main document ended without a document of its own: the
// backend names what happened; loads the user or the shell cancelled are not failures.
enum class LoadFailure {
  name_resolution,     // the host's name could not be resolved
  connection_refused,  // nothing answered at the address
  tls,                 // the server's certificate or the secure connection was refused
  server_error,        // the server answered the main document with a 5xx status
  network,             // any other network failure (offline, timed out, reset)
  web_process_ended,   // the page's web content process ended, again and again
};

// What a web view reports about the documents it shows, beside commits.
enum class PageEventKind {
  committed,               // a document committed at `url`
  load_failed,             // the main document's load at `url` failed with `failure`
  web_process_terminated,  // the web content process ended: the document is gone
  retry_requested,         // the user asked the shell's own page to try again
};

struct PageEvent {
  PageEventKind kind = PageEventKind::committed;
  std::string url;
  LoadFailure failure = LoadFailure::network;
};

class WebView;
// Runs on the main thread, never inside the call that caused the event.
using PageEventHandler = std::function<void(std::weak_ptr<WebView> webview, const PageEvent& event)>;

// The address at which a backend shows the shell's own page (WebView::show_shell_page).
// It is no origin the bridge grants anything: scripts, bridge scripts and the message
// relays are kept out of it, and every navigation the page itself starts is refused
// and reported as a retry.
inline constexpr const char* kShellPageAddress = "shell-page://offline/";

// A developer build's web views have the engine's inspector, reload keys and the page's
// console on standard error; a release build's have none of these.
enum class DeveloperTools { off, on };

struct WebViewSpec {
  std::string label;
  std::string url;
  WebDataStore data_store;
  DeveloperTools developer_tools = DeveloperTools::off;
  std::vector<UserScript> scripts;                                     // in order
  std::vector<std::pair<std::string, SchemeHandler>> scheme_handlers;  // scheme name, handler
  MessageHandler ipc_handler;                                          // the message handler named "ipc"; may be empty
  std::optional<ReplyChannelSpec> reply_channel;                       // ignored by backends without one
  ExtraMouseButtonHandler extra_mouse_button_handler;  // may be empty: then buttons keep their native handling
  PageEventHandler page_event_handler;                 // may be empty
  // The engine's permission requests; empty: every request is refused.
  PermissionHandler permission_handler;
  // The answers to the page's permission queries; empty: the engine's own.
  PermissionStateHandler permission_state;
  // Origins that may show notifications from the start, without asking (they read
  // `Notification.permission` as "granted").
  std::vector<std::string> notification_origins;
  // The page's notifications; empty: the engine's own handling.
  NotificationHandler notification_handler;
};

// Menus: a value model that every backend renders.
enum class PredefinedAction {
  none,
  separator,
  about,
  services,
  hide,
  hide_others,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
};

// A check item shows `checked`; an icon item shows `icon` beside its text. The core owns
// a check item's state: on activation it flips it and pushes the item again.
enum class MenuItemKind { normal, predefined, submenu, check, icon };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::normal;
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
  PredefinedAction action = PredefinedAction::none;
  std::vector<MenuItem> children;  // submenus only
  bool checked = false;            // check items only
  std::optional<Image> icon;       // icon items only
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;
};

struct TraySpec {
  std::string id;
  std::optional<Image> icon;
  bool icon_is_template = false;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::shared_ptr<const Menu> menu;
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  bool visible = true;
  // Where the backend may write the icon's image files; its own private folder when empty.
  std::optional<std::string> temp_dir_path;
};

// The setting of a tray icon that one update changes.
enum class TrayField { icon, icon_is_template, menu, tooltip, title, visible, menu_on_left_click, temp_dir_path };

// Pointer events of a tray icon, with the pointer's screen position and the icon's
// rectangle on the screen, in physical pixels.
enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::click;
  MouseButton button = MouseButton::left;                // click and double_click
  MouseButtonState button_state = MouseButtonState::up;  // click
  CursorPosition position;
  PhysicalPosition rect_position;
  PhysicalSize rect_size;
};

// Submenus of the application menu that the system treats specially on macOS (the
// Window menu that lists open windows, the Help menu with its search field).
enum class AppSubmenuRole { windows, help };

// Run events of the event loop.
enum class RunEventKind { ready, reopen, exit_requested, exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  bool has_visible_windows = false;  // reopen
  int exit_code = 0;                 // exit_requested, exit
};

// Events the operating system sends the application.
enum class AppEventKind { open_urls, continue_user_activity };

struct AppEvent {
  AppEventKind kind = AppEventKind::open_urls;
  std::vector<std::string> urls;           // open_urls
  std::string activity_type;               // continue_user_activity
  std::optional<std::string> webpage_url;  // continue_user_activity
};

enum class WindowEventKind {
  close_requested,
  destroyed,
  focused,
  blurred,
  resized,
  moved,
  scale_changed,
  theme_changed,
  drag_entered,
  drag_over,
  drag_dropped,
  drag_left,
};

// A window event as the backend reports it, complete: the core never asks the window
// again for what the event is about. Geometry is in physical pixels, as the window's
// own getters report it.
struct WindowEvent {
  explicit WindowEvent(WindowEventKind event_kind = WindowEventKind::close_requested) : kind(event_kind) {}
  WindowEventKind kind;
  PhysicalSize size;               // resized, scale_changed: the new inner size
  PhysicalPosition position;       // moved: the new outer position; drag events but leave: the pointer in the content
  double scale_factor = 1.0;       // scale_changed: the new factor
  Theme theme = Theme::light;      // theme_changed: the new appearance
  std::vector<std::string> paths;  // drag_entered, drag_dropped: the dragged files, absolute paths
};

enum class CloseAction { proceed, cancel };

enum class HotKeyState { pressed, released };

}  // namespace tenquill::platform
