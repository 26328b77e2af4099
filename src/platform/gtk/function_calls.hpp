// Functions the shell calls in a WebKitGTK page with string arguments: each text reaches
// the page as a string value, carried to the web process as a serialized value, with
// no script source compiled for it.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/window.hpp"

namespace tenquill::platform::gtk {

// Main thread: evaluates `script` in `world` (the page's own when null) of the view's
// top frame; `done`, when not empty, learns whether it returned true.
void evaluate_script(WebKitWebView* view, const std::string& script, const char* world, WebView::ScriptDone done);

// Main thread: calls the function of `body` with `arguments` in `world` (the page's
// own when null) of the view's top frame; `done`, when not empty, learns whether it
// returned true, as an evaluation for a result does. An argument that is not UTF-8
// text (which a string value cannot carry) is written into the call as a literal of
// its repaired text instead.
void call_function(WebKitWebView* view, const std::string& body, const WebView::FunctionArguments& arguments,
                   const char* world, WebView::ScriptDone done);

}  // namespace tenquill::platform::gtk
