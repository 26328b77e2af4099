// A native window of the window host and the web views it holds.
//
// The public methods carry the threading policy: on the main thread they act at once;
// from any other thread they are queued to the main loop in order (so a show sent
// before a set-focus runs before it), and queries wait for the main thread's answer.
// Backends implement the small `do_` hooks, which always run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/main_loop.hpp"
#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

inline constexpr const char* kWindowGone = "the window was destroyed";

// Every state the window getters read, taken in one snapshot on the main thread.
struct WindowState {
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
  Theme theme = Theme::light;
  std::optional<Monitor> monitor;  // none while the window is on no display

  // Shown and not minimized: what "visible" means to the toggle and to the page. A
  // minimized window is out of the user's sight, so one toggle brings it back.
  bool on_screen() const { return visible && !minimized; }
};

class WebView;

class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }
  const std::string& label() const { return label_; }
  bool is_destroyed() const { return destroyed_.load(); }

  // Any thread. Fails when the window is destroyed or the loop is gone.
  support::Status show();
  support::Status hide();
  // Makes the window key and activates the application, but only when the window is
  // visible and not minimized; otherwise does nothing.
  support::Status set_focus();
  support::Status minimize();
  support::Status unminimize();
  support::Status maximize();
  support::Status unmaximize();

  // Whether the window is on screen (`WindowState::on_screen`).
  support::Result<bool> is_visible();
  support::Result<WindowState> state();

  // The web views of this window, in creation order. Any thread.
  std::vector<std::shared_ptr<WebView>> webviews() const;

 protected:
  Window(MainLoop& loop, WindowId id, std::string label) : loop_(loop), id_(id), label_(std::move(label)) {}

  // Hooks; main thread only, never called on a destroyed window.
  virtual void do_show() = 0;
  virtual void do_hide() = 0;
  virtual void do_set_focus() = 0;
  virtual void do_set_minimized(bool minimized) = 0;
  virtual void do_set_maximized(bool maximized) = 0;
  virtual WindowState do_state() const = 0;

  // Main thread: called by the backend when the window is gone for good.
  void mark_destroyed() { destroyed_.store(true); }
  void add_webview(std::shared_ptr<WebView> webview);
  MainLoop& loop() const { return loop_; }

 private:
  template <typename Op>
  support::Status send(Op op);

  MainLoop& loop_;
  const WindowId id_;
  const std::string label_;
  std::atomic<bool> destroyed_{false};
  mutable std::mutex webviews_mutex_;  // guards webviews_
  std::vector<std::shared_ptr<WebView>> webviews_;
};

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  virtual ~WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const std::string& label() const { return label_; }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  bool is_destroyed() const { return destroyed_.load(); }

  // Called on the main thread with whether a script ran in a document of the origin it
  // was meant for and evaluated to true.
  using ScriptDone = std::function<void(bool ran)>;

  // Any thread: queued to the main loop in order. Fails when the view is gone.
  support::Status evaluate_script(std::string script);
  // Like evaluate_script, but meant for the document of `origin` (an origin's
  // serialization, see page_origin) alone: when its turn comes on the main thread it
  // runs only while the document the view has committed is of that origin, and the
  // statement itself checks the origin of the document it runs in, so a document that
  // replaced that one in the web process meanwhile does not run it either. What one
  // page asked for never reaches a page of another origin. A script dropped that way
  // is not an error; `done`, when given, learns of it (and of a script that ran and
  // did not evaluate to true) with false, never before this call returns. A view that
  // goes first calls no `done`.
  support::Status evaluate_script_in_origin(std::string script, std::string origin, ScriptDone done = {});
  // String arguments of a function the page runs, each under the name of its parameter
  // (an identifier of letters, digits and `_`, not starting with a digit). Texts are
  // shared: a payload of megabytes is not copied on its way.
  using FunctionArguments = std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>;
  // Like evaluate_script_in_origin, for `body`, the body of a function whose parameters
  // are the arguments' names: the page gets each argument as a string value, not as
  // script source the engine compiles, which for a text of megabytes costs far more
  // than the call. The body is guarded the same way (it runs only in a document of
  // `origin`, checked on the main thread against the committed document and in the page
  // by the body itself), and `done`, when given, learns whether the function returned
  // true. Calls and evaluations reach the page in the order they were made. An argument
  // whose name is not an identifier is a programming error.
  support::Status call_function_in_origin(std::string body, FunctionArguments arguments, std::string origin,
                                          ScriptDone done = {});
  // The script that does what calling `body` with `arguments` does, each text written
  // as a string literal: `(function (a, b) {\nBODY\n})("…", "…")`. What a backend without
  // a path for such calls evaluates, and how the headless backend records a call.
  static std::string function_call_script(std::string_view body, const FunctionArguments& arguments);
  // The serialized origin of a page address; "null" for opaque or unparseable ones.
  static std::string page_origin(const std::string& url);
  // `script` as a statement that runs only in a document of `origin`; its completion
  // value is the script's, or undefined in another document.
  static std::string guarded_for_origin(std::string_view script, std::string_view origin);
  // Any thread: queued to the main loop in order. Loads `url` as the view's page, as
  // if the user had gone there; the outcome comes as page events. Fails when the view
  // is gone.
  support::Status load_url(std::string url);
  // Any thread: queued. Shows `html`, the shell's own page, at kShellPageAddress, with
  // no script of the page's or the bridge's and no navigation of its own (see
  // kShellPageAddress). Fails when the view is gone.
  support::Status show_shell_page(std::string html);
  // The page's current URL. Any thread.
  support::Result<std::string> url();
  // Main thread: the address of the document the view has committed, and its origin
  // (see page_origin): never those of a navigation still in progress, which a redirect
  // may already have taken to another origin. Empty ("null") before the first commit.
  const std::string& committed_url() const { return committed_url_; }
  const std::string& committed_origin() const { return committed_origin_; }
  support::Result<PhysicalPosition> position();
  support::Result<PhysicalSize> size();
  // Any thread: queued to the main loop. Opens the view's web inspector, or closes it
  // when it is open. Fails when the view is gone, or when it was made without developer
  // tools (see WebViewSpec::developer_tools), with "the web view has no developer tools".
  support::Status toggle_inspector();

 protected:
  WebView(MainLoop& loop, std::string label, std::weak_ptr<Window> window)
      : loop_(loop), label_(std::move(label)), window_(std::move(window)) {}

  // Hooks; main thread only.
  virtual void do_evaluate_script(const std::string& script) = 0;
  // Evaluates `script` and calls `done` on the main thread with whether it evaluated to
  // true; false when it threw or the document went before it could answer.
  virtual void do_evaluate_script_for_result(const std::string& script, ScriptDone done) = 0;
  // Calls the function of `body` (already guarded) with `arguments`; `done`, when not
  // empty, as for do_evaluate_script_for_result. By default it evaluates
  // function_call_script's form of the call.
  virtual void do_call_function(const std::string& body, const FunctionArguments& arguments, ScriptDone done);
  virtual void do_load_url(const std::string& url) = 0;
  virtual void do_show_shell_page(const std::string& html) = 0;
  virtual std::string do_url() const = 0;
  virtual PhysicalPosition do_position() const = 0;
  virtual PhysicalSize do_size() const = 0;
  // Whether the view was made with developer tools (any thread), and its inspector's
  // switch, called only on a view that has them. A backend without an inspector keeps
  // these: such a view has no developer tools.
  virtual bool do_has_developer_tools() const { return false; }
  virtual void do_toggle_inspector() {}

  void mark_destroyed() { destroyed_.store(true); }
  MainLoop& loop() const { return loop_; }
  // Main thread: the backend's view has committed a document at `url`.
  void document_committed(std::string url);

 private:
  template <typename Run>
  support::Status send_in_origin(std::string origin, ScriptDone done, Run run);

  MainLoop& loop_;
  const std::string label_;
  const std::weak_ptr<Window> window_;
  std::atomic<bool> destroyed_{false};
  std::string committed_url_;                       // main thread
  std::string committed_origin_ = page_origin({});  // main thread
};

}  // namespace tenquill::platform
