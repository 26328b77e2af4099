// The bare engine, as the bridge benchmarks measure the shell against it: one GTK
// window with one WebKit web view that loads the benchmark page and answers its calls
// with no bridge at all. No scripts are injected, nothing is parsed beyond the path,
// no permission is checked and no worker thread is involved: whatever this program
// costs is the engine's own cost, the limit the shell's figures are divided by.
//
// Usage: tenquill-engine-baseline PAGE_URL
//
// The "ipc" scheme (CORS-enabled, like the shell's) answers POST requests by path:
//   /echo                       the request body, with its content type
//   /sink                       null
//   /source/json/N, /source/bytes/N   a JSON string or raw bytes of N bytes
//   /emit/K                     null, then one dispatch statement naming K listeners
//   /burst/KIND/SIZE/COUNT      null, then COUNT channel messages of SIZE bytes
//                               (KIND json or bytes), small ones evaluated in the page,
//                               large ones parked and fetched by the page
//   /fetch/ID                   a parked message body
// OPTIONS gets the preflight answer. The page's requests carry the same headers as the
// shell's calls, which nothing here reads. The script message handler "ipc" takes texts
// of the form "ID\nJSON\nREST" and answers each by evaluating
// `window.__baselineReply(ID, JSON)`; REST, the remainder of the message the shell's page
// posts for the same call, is carried and ignored.
//
// The reply path, as the shell's web view has it: a script message handler with reply
// in a script world of its own, reached through a relay injected the way the shell
// injects its own (top frame, document start), which the page hands texts of the same
// "ID\nJSON\nREST" form as DOM events and which posts each, one post a call, after its
// document's origin and a line break;
// each is answered at once with the text "[ID,JSON]", or, for a JSON
// of the form "#N", with "[ID,S]" where S is a JSON string of N bytes. The raw reply
// path: the handler "bare" with reply in the page's own world, whose posted text comes
// back as it is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "reply_relay.hpp"

namespace {

constexpr std::size_t kMaxDirectJson = 8192;  // the same thresholds as the shell's channels
constexpr std::size_t kMaxDirectBytes = 1024;

struct Baseline {
  WebKitWebView* view = nullptr;
  std::map<std::uint32_t, std::pair<std::string, std::vector<std::uint8_t>>> parked;  // content type, body
  std::uint32_t next_parked = 0;
};

Baseline baseline;

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (read <= 0) break;
    body.insert(body.end(), chunk, chunk + read);
  }
  g_object_unref(stream);
  return body;
}

void answer(WebKitURISchemeRequest* request, const char* content_type, std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  if (content_type != nullptr) {
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void answer_text(WebKitURISchemeRequest* request, const char* content_type, std::string_view text) {
  answer(request, content_type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(baseline.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::string json_string_of_size(std::size_t size) { return "\"" + std::string(size < 2 ? 0 : size - 2, 'j') + "\""; }

std::string byte_array_text(std::size_t size) {
  std::string text = "[";
  for (std::size_t i = 0; i < size; ++i) text += i == 0 ? "7" : ",7";
  return text + "]";
}

// The segments of a path after its leading "/".
std::vector<std::string> segments(const char* path) {
  std::vector<std::string> parts;
  std::string_view rest(path != nullptr ? path : "");
  while (!rest.empty()) {
    if (rest.front() == '/') rest.remove_prefix(1);
    std::size_t slash = rest.find('/');
    parts.emplace_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return parts;
}

std::size_t number(const std::vector<std::string>& parts, std::size_t index) {
  return index < parts.size() ? std::strtoull(parts[index].c_str(), nullptr, 10) : 0;
}

void send_burst(const std::string& kind, std::size_t size, std::size_t count) {
  bool json = kind == "json";
  std::string small_message = json ? json_string_of_size(size) : "new Uint8Array(" + byte_array_text(size) + ").buffer";
  for (std::size_t index = 0; index < count; ++index) {
    if ((json && size < kMaxDirectJson) || (!json && size < kMaxDirectBytes)) {
      evaluate("window.__baselineChannel({ message: " + small_message + ", index: " + std::to_string(index) + " })");
      continue;
    }
    std::uint32_t id = baseline.next_parked++;
    if (json) {
      std::string text = json_string_of_size(size);
      baseline.parked[id] = {"application/json", std::vector<std::uint8_t>(text.begin(), text.end())};
    } else {
      baseline.parked[id] = {"application/octet-stream", std::vector<std::uint8_t>(size, 7)};
    }
    evaluate("window.__baselineFetch(" + std::to_string(id) + ", " + std::to_string(index) + ")");
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) return answer_text(request, nullptr, "");
  std::vector<std::string> parts = segments(webkit_uri_scheme_request_get_path(request));
  std::vector<std::uint8_t> body = read_body(request);
  const std::string op = parts.empty() ? std::string() : parts[0];
  if (op == "echo") {
    const char* type = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      type = soup_message_headers_get_one(headers, "Content-Type");
    }
    return answer(request, type != nullptr ? type : "application/octet-stream", std::move(body));
  }
  if (op == "sink") return answer_text(request, "application/json", "null");
  if (op == "source") {
    std::size_t size = number(parts, 2);
    if (parts.size() > 1 && parts[1] == "bytes") {
      return answer(request, "application/octet-stream", std::vector<std::uint8_t>(size, 7));
    }
    return answer_text(request, "application/json", json_string_of_size(size));
  }
  if (op == "emit") {
    std::size_t listeners = number(parts, 1);
    answer_text(request, "application/json", "null");
    std::string ids = "[";
    for (std::size_t i = 0; i < listeners; ++i) ids += (i == 0 ? "" : ",") + std::to_string(i);
    evaluate("window.__baselineDispatch({ event: 'bench', payload: null }, " + ids + "])");
    return;
  }
  if (op == "burst") {
    answer_text(request, "application/json", "null");
    return send_burst(parts.size() > 1 ? parts[1] : "json", number(parts, 2), number(parts, 3));
  }
  if (op == "fetch") {
    auto found = baseline.parked.find(static_cast<std::uint32_t>(number(parts, 1)));
    if (found == baseline.parked.end()) return answer_text(request, "application/json", "\"data not found\"");
    auto [type, data] = std::move(found->second);
    baseline.parked.erase(found);
    return answer(request, type.c_str(), std::move(data));
  }
  answer_text(request, "text/plain", "unknown operation");
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (text == nullptr) return;
  std::string_view message(text);
  // "id\nvalue\nrest": the value is echoed; the rest is the remainder of the call the
  // shell's page would post, carried and ignored.
  std::size_t newline = message.find('\n');
  if (newline != std::string_view::npos) {
    std::string_view value = message.substr(newline + 1);
    value = value.substr(0, value.find('\n'));
    evaluate("window.__baselineReply(" + std::string(message.substr(0, newline)) + ", " + std::string(value) + ")");
  }
  g_free(text);
}

// "ID\nJSON\nREST" answered as "[ID,JSON]", the shell's form of an answer.
gboolean on_relayed_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* utf8 = jsc_value_to_string(message);
  std::string_view call(utf8 != nullptr ? utf8 : "");
  call.remove_prefix(std::min(call.size(), call.find('\n') + 1));  // the origin
  std::size_t newline = call.find('\n');
  std::string_view value = newline == std::string_view::npos ? std::string_view() : call.substr(newline + 1);
  value = value.substr(0, value.find('\n'));
  std::string answer = "[" + std::string(call.substr(0, newline)) + ",";
  if (!value.empty() && value.front() == '#') {
    answer += json_string_of_size(std::strtoull(std::string(value.substr(1)).c_str(), nullptr, 10));
  } else {
    answer += value;
  }
  answer += "]";
  JSCValue* reply_value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, reply_value);
  g_object_unref(reply_value);
  g_free(utf8);
  return TRUE;
}

gboolean on_bare_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE_URL\n", argv[0]);
    return 2;
  }
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ipc", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), nullptr);
  g_signal_connect(content, "script-message-with-reply-received::baselineReply", G_CALLBACK(on_relayed_call), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "baselineReply", "baseline-world");
  std::string relay = std::string(kReplyRelay) + "('baselineReply', 'baseline-call', 'baseline-reply')";
  WebKitUserScript* relay_script =
      webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "baseline-world", nullptr, nullptr);
  webkit_user_content_manager_add_script(content, relay_script);
  webkit_user_script_unref(relay_script);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare_call), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "engine baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  baseline.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(baseline.view));
  webkit_web_view_load_uri(baseline.view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
