#include "platform/window.hpp"

#include <algorithm>
#include <cassert>

#include "support/json.hpp"
#include "support/url.hpp"

namespace tenquill::platform {

using support::Error;
using support::Result;
using support::Status;

// The common path of the window commands. `op` receives the window as a parameter instead of
// capturing it, so a queued operation works on the pointer locked at that moment.
template <typename Op>
Status Window::send(Op op) {
  if (loop_.is_main_thread()) {
    if (is_destroyed()) return Error{kWindowGone};
    op(*this);
    return {};
  }
  if (is_destroyed()) return Error{kWindowGone};
  std::weak_ptr<Window> weak = weak_from_this();
  bool posted = loop_.post([weak, op = std::move(op)]() mutable {
    // A window that is gone by now drops the operation silently, since the caller already has its
    // success.
    if (auto window = weak.lock(); window && !window->is_destroyed()) op(*window);
  });
  return posted ? Status{} : Status{Error{kLoopGone}};
}

Status Window::show() {
  return send([](Window& w) { w.do_show(); });
}
Status Window::hide() {
  return send([](Window& w) { w.do_hide(); });
}
Status Window::set_focus() {
  // Decided when the operation runs, so that a show queued before it counts.
  return send([](Window& w) {
    WindowState now = w.do_state();
    if (now.visible && !now.minimized) w.do_set_focus();
  });
}
Status Window::minimize() {
  return send([](Window& w) { w.do_set_minimized(true); });
}
Status Window::unminimize() {
  return send([](Window& w) { w.do_set_minimized(false); });
}
Status Window::maximize() {
  return send([](Window& w) { w.do_set_maximized(true); });
}
Status Window::unmaximize() {
  return send([](Window& w) { w.do_set_maximized(false); });
}

// `shared_from_this` requires a window owned by a shared_ptr; the captured copy keeps it alive
// until the hook has run.
Result<WindowState> Window::state() {
  std::shared_ptr<Window> self = shared_from_this();
  auto answer = loop_.run_on_main([self]() -> Result<WindowState> {
    if (self->is_destroyed()) return Error{kWindowGone};
    return self->do_state();
  });
  if (!answer) return std::move(answer).take_error();
  return std::move(answer).value();
}

// A window with both `visible` and `minimized` set answers false.
Result<bool> Window::is_visible() {
  auto now = state();
  if (!now) return std::move(now).take_error();
  return now->on_screen();
}

// Returns a copy made under the lock, so a caller can iterate while another view is added; the
// copied pointers keep the views alive.
std::vector<std::shared_ptr<WebView>> Window::webviews() const {
  std::lock_guard lock(webviews_mutex_);
  return webviews_;
}

void Window::add_webview(std::shared_ptr<WebView> webview) {
  std::lock_guard lock(webviews_mutex_);
  webviews_.push_back(std::move(webview));
}

Status WebView::evaluate_script(std::string script) {
  if (loop_.is_main_thread()) {
    if (is_destroyed()) return Error{kWindowGone};
    do_evaluate_script(script);
    return {};
  }
  if (is_destroyed()) return Error{kWindowGone};
  std::weak_ptr<WebView> weak = weak_from_this();
  bool posted = loop_.post([weak, script = std::move(script)] {
    if (auto view = weak.lock(); view && !view->is_destroyed()) view->do_evaluate_script(script);
  });
  return posted ? Status{} : Status{Error{kLoopGone}};
}

namespace {
template <typename Op>
Status send_to_view(MainLoop& loop, std::shared_ptr<WebView> view, Op op) {
  if (view->is_destroyed()) return Error{kWindowGone};
  if (loop.is_main_thread()) {
    op(*view);
    return {};
  }
  std::weak_ptr<WebView> weak = view;
  bool posted = loop.post([weak, op = std::move(op)]() mutable {
    if (auto target = weak.lock(); target && !target->is_destroyed()) op(*target);
  });
  return posted ? Status{} : Status{Error{kLoopGone}};
}
}  // namespace

Status WebView::load_url(std::string url) {
  return send_to_view(loop_, shared_from_this(), [url = std::move(url)](WebView& view) { view.do_load_url(url); });
}

Status WebView::show_shell_page(std::string html) {
  return send_to_view(loop_, shared_from_this(),
                      [html = std::move(html)](WebView& view) { view.do_show_shell_page(html); });
}

namespace {

// What a guarded script of the page is: a statement, or the body of a function with
// string arguments.
struct GuardedScript {
  std::string text;
  WebView::FunctionArguments arguments;
  bool function = false;
};

[[maybe_unused]] bool is_identifier(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// Runs `script` when its turn comes: only while the committed document is of `origin`.
template <typename Run>
Status WebView::send_in_origin(std::string origin, ScriptDone done, Run run) {
  auto guarded = [run = std::move(run)](WebView& view, const std::string& origin, ScriptDone& done) mutable {
    // The committed document, not the view's address: after a redirect that address
    // already names the next page while this one still runs.
    if (view.committed_origin_ != origin) {
      // Never inside the call: its caller may hold a lock that `done` takes.
      if (done) (void)view.loop().post([done = std::move(done)] { done(false); });  // a loop that ended takes it along
      return;
    }
    run(view, origin, std::move(done));
  };
  if (loop_.is_main_thread()) {
    if (is_destroyed()) return Error{kWindowGone};
    guarded(*this, origin, done);
    return {};
  }
  if (is_destroyed()) return Error{kWindowGone};
  std::weak_ptr<WebView> weak = weak_from_this();
  bool posted =
      loop_.post([weak, guarded = std::move(guarded), origin = std::move(origin), done = std::move(done)]() mutable {
        if (auto view = weak.lock(); view && !view->is_destroyed()) guarded(*view, origin, done);
      });
  return posted ? Status{} : Status{Error{kLoopGone}};
}

Status WebView::evaluate_script_in_origin(std::string script, std::string origin, ScriptDone done) {
  return send_in_origin(std::move(origin), std::move(done),
                        [script = std::move(script)](WebView& view, const std::string& origin, ScriptDone done) {
                          std::string guarded = guarded_for_origin(script, origin);
                          if (done) {
                            view.do_evaluate_script_for_result(guarded, std::move(done));
                          } else {
                            view.do_evaluate_script(guarded);
                          }
                        });
}

Status WebView::call_function_in_origin(std::string body, FunctionArguments arguments, std::string origin,
                                        ScriptDone done) {
  assert(std::all_of(arguments.begin(), arguments.end(),
                     [](const auto& argument) { return is_identifier(argument.first) && argument.second; }) &&
         "function arguments are named by identifiers");
  return send_in_origin(std::move(origin), std::move(done),
                        [body = std::move(body), arguments = std::move(arguments)](
                            WebView& view, const std::string& origin, ScriptDone done) {
                          view.do_call_function(guarded_for_origin(body, origin), arguments, std::move(done));
                        });
}

void WebView::do_call_function(const std::string& body, const FunctionArguments& arguments, ScriptDone done) {
  std::string script = function_call_script(body, arguments);
  if (done) {
    do_evaluate_script_for_result(script, std::move(done));
  } else {
    do_evaluate_script(script);
  }
}

std::string WebView::function_call_script(std::string_view body, const FunctionArguments& arguments) {
  std::string names;
  std::string values;
  for (const auto& [name, text] : arguments) {
    if (!names.empty()) {
      names.append(", ");
      values.append(", ");
    }
    names.append(name);
    values.append(support::json_string_literal(text ? std::string_view(*text) : std::string_view{}));
  }
  std::string script;
  script.reserve(body.size() + names.size() + values.size() + 24);
  script.append("(function (").append(names).append(") {\n").append(body).append("\n})(").append(values).append(")");
  return script;
}

std::string WebView::page_origin(const std::string& url) {
  auto parsed = support::Url::parse(url);
  return parsed ? parsed->origin() : std::string("null");
}

void WebView::document_committed(std::string url) {
  committed_origin_ = page_origin(url);
  committed_url_ = std::move(url);
}

std::string WebView::guarded_for_origin(std::string_view script, std::string_view origin) {
  // `location` is unforgeable: a page can neither replace it nor shadow it with a
  // global of its own.
  constexpr std::string_view kOpen = "if (location.origin === ";
  constexpr std::string_view kThen = ") {\n";
  constexpr std::string_view kClose = "\n}";
  std::string literal = support::json_string_literal(origin);
  std::string guarded;
  guarded.reserve(kOpen.size() + literal.size() + kThen.size() + script.size() + kClose.size());
  guarded.append(kOpen).append(literal).append(kThen).append(script).append(kClose);
  return guarded;
}

namespace {
// The common path of the web-view getters. Callers name `Value` explicitly; `read` runs on the
// main thread, and only on a view not yet destroyed.
template <typename Value, typename Read>
Result<Value> query(MainLoop& loop, std::shared_ptr<WebView> view, Read read) {
  auto answer = loop.run_on_main([view, read]() -> Result<Value> {
    if (view->is_destroyed()) return Error{kWindowGone};
    return read(*view);
  });
  if (!answer) return std::move(answer).take_error();
  return std::move(answer).value();
}
}  // namespace

Result<std::string> WebView::url() {
  return query<std::string>(loop_, shared_from_this(), [](WebView& v) { return v.do_url(); });
}
Result<PhysicalPosition> WebView::position() {
  return query<PhysicalPosition>(loop_, shared_from_this(), [](WebView& v) { return v.do_position(); });
}
Result<PhysicalSize> WebView::size() {
  return query<PhysicalSize>(loop_, shared_from_this(), [](WebView& v) { return v.do_size(); });
}

Status WebView::toggle_inspector() {
  if (is_destroyed()) return Error{kWindowGone};
  if (!do_has_developer_tools()) return Error{"the web view has no developer tools"};
  if (loop_.is_main_thread()) {
    do_toggle_inspector();
    return {};
  }
  std::weak_ptr<WebView> weak = weak_from_this();
  bool posted = loop_.post([weak] {
    if (auto view = weak.lock(); view && !view->is_destroyed()) view->do_toggle_inspector();
  });
  return posted ? Status{} : Status{Error{kLoopGone}};
}

}  // namespace tenquill::platform
