#include "platform/gtk/scheme_router.hpp"

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/gtk/webkit_shell_view.hpp"
#include "support/ascii.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::gtk {
namespace {

// WebKit keeps a scheme's registration on a context for the life of the context, and
// contexts live as long as the process, so the callback reaches whichever router is
// current.
std::set<std::pair<WebKitWebContext*, std::string>>& registered_schemes() {
  static std::set<std::pair<WebKitWebContext*, std::string>> schemes;
  return schemes;
}
SchemeRouter* current_router = nullptr;

// The body arrives as a stream; it is read only when the handler asks, in chunks, and
// no further than the handler's limit.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  // One buffer per thread that reads, made once and never filled: a fresh zero-filled
  // 64 KiB per request cost more than a small call's whole parse.
  constexpr std::size_t kChunk = 64 * 1024;
  thread_local const std::unique_ptr<std::uint8_t[]> chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  bool too_large = false;
  for (;;) {
    GError* error = nullptr;
    gssize read = g_input_stream_read(stream, chunk.get(), kChunk, nullptr, &error);
    if (read < 0) {
      support::log_error(std::string("reading a scheme request body failed: ") + error->message);
      g_error_free(error);
      break;
    }
    if (read == 0) break;
    if (static_cast<std::size_t>(read) > limit - body.size()) {
      too_large = true;  // the rest stays unread
      break;
    }
    body.insert(body.end(), chunk.get(), chunk.get() + read);
  }
  g_object_unref(stream);
  if (too_large) return std::nullopt;
  return body;
}

SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest result;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) result.method = method;
  if (result.method.empty()) result.method = "GET";
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) result.url = uri;
  if (const char* path = webkit_uri_scheme_request_get_path(request)) result.path = path;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) result.headers.emplace_back(name, value);
  }
  // The source keeps its own reference, so a handler may read the body later than the call.
  g_object_ref(request);
  std::shared_ptr<WebKitURISchemeRequest> owned(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  result.body = SchemeBody([owned](std::size_t limit) { return read_body(owned.get(), limit); });
  return result;
}

void finish_with(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* data = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      data->data(), data->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The engine takes the MIME type from the response itself, not from its headers.
    if (support::equals_ignoring_ascii_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

SchemeRouter::SchemeRouter(MainLoop& loop) : link_(*this, loop) { current_router = this; }

SchemeRouter::~SchemeRouter() {
  if (sweep_source_ != 0) g_source_remove(sweep_source_);
  for (auto& [id, pending] : pending_) g_object_unref(pending.request);
  if (current_router == this) current_router = nullptr;
}

void SchemeRouter::register_scheme(WebKitWebContext* context, const std::string& scheme) {
  if (!registered_schemes().emplace(context, scheme).second) return;
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), support::c_entry<"URI scheme request", &SchemeRouter::on_request>, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The hosted page fetches the scheme cross-origin, and from an https page: without
  // these the engine blocks the request before it reaches the handler.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

void SchemeRouter::attach(WebKitWebView* native, std::weak_ptr<WebKitShellView> view) {
  views_[native] = std::move(view);
}

void SchemeRouter::detach(WebKitWebView* native) {
  views_.erase(native);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.view == native) {
      g_object_unref(it->second.request);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void SchemeRouter::on_request(WebKitURISchemeRequest* request, gpointer) {
  if (current_router != nullptr) {
    current_router->handle(request);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window host is gone");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void SchemeRouter::handle(WebKitURISchemeRequest* request) {
  WebKitWebView* native = webkit_uri_scheme_request_get_web_view(request);
  std::shared_ptr<WebKitShellView> view;
  if (auto found = views_.find(native); found != views_.end()) view = found->second.lock();
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  const SchemeHandler* handler = view ? view->scheme_handler(scheme != nullptr ? scheme : "") : nullptr;
  if (handler == nullptr || !*handler) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for the %s scheme in this web view",
                                scheme != nullptr ? scheme : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeRequest parsed = read_request(request);
  std::uint64_t id = next_id_++;
  g_object_ref(request);
  pending_[id] = Pending{request, native};
  SchemeHandler call = *handler;  // the handler may destroy the view it belongs to
  call(std::weak_ptr<WebView>(view), std::move(parsed), responder_for(id));
}

SchemeResponder SchemeRouter::responder_for(std::uint64_t id) const {
  auto on_main = [link = link_.handle()](auto act) { link.run(std::move(act)); };
  return SchemeResponder(
      [on_main, id](SchemeResponse response) {
        on_main([id, response = std::move(response)](SchemeRouter& router) mutable {
          router.finish(id, std::move(response));
        });
      },
      [on_main, id](SchemeResponse late) {
        on_main([id, late = std::move(late)](SchemeRouter& router) mutable { router.hold(id, std::move(late)); });
      });
}

void SchemeRouter::hold(std::uint64_t id, SchemeResponse late) {
  if (pending_.find(id) == pending_.end()) return;  // its web view went away meanwhile
  held_.push_back(Held{id, g_get_monotonic_time() + gint64{kUnansweredHoldSeconds} * G_USEC_PER_SEC, std::move(late)});
  while (held_.size() > kMaxUnansweredRequests) answer_oldest_held();
  if (sweep_source_ == 0) {
    sweep_source_ = g_timeout_add_seconds(
        1,
        [](gpointer self) noexcept -> gboolean {
          return support::guard_entry("held scheme request sweep", [self]() -> gboolean {
            auto& router = *static_cast<SchemeRouter*>(self);
            gint64 now = g_get_monotonic_time();
            while (!router.held_.empty() && router.held_.front().deadline <= now) router.answer_oldest_held();
            if (!router.held_.empty()) return G_SOURCE_CONTINUE;
            router.sweep_source_ = 0;
            return G_SOURCE_REMOVE;
          });
        },
        this);
  }
}

void SchemeRouter::answer_oldest_held() {
  Held oldest = std::move(held_.front());
  held_.pop_front();
  finish(oldest.id, std::move(oldest.late));
}

void SchemeRouter::finish(std::uint64_t id, SchemeResponse response) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;  // its web view went away meanwhile
  Pending pending = found->second;
  pending_.erase(found);
  finish_with(pending.request, std::move(response));
  g_object_unref(pending.request);
}

}  // namespace tenquill::platform::gtk
