// Entries into C++ from code that cannot take an exception: callbacks that GLib, GTK,
// WebKit, Xlib or pthreads call, and the tasks a worker thread runs. An exception
// unwinding into C frames is undefined, and one leaving a thread ends the process with
// a bare std::terminate that says nothing. Every such entry goes through a trampoline
// here instead: it logs which entry failed and what was thrown, then aborts.
//
//   g_signal_connect(window, "destroy", G_CALLBACK((c_entry<"window destroy", &on_destroy>)), self);
//   guard_entry("worker pool task", task);
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tenquill::support {

// Logs "uncaught exception in <entry>: <what>" and aborts. Call it from a catch handler
// only: it reads the exception being handled.
[[noreturn]] void fail_at_entry(const char* entry) noexcept;

// Runs `body` and returns what it returns; an exception it lets out ends the process.
template <typename Body>
decltype(auto) guard_entry(const char* entry, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    fail_at_entry(entry);
  }
}

// The entry's name as a template argument, so that the trampoline stays a plain function.
template <std::size_t N>
struct EntryName {
  constexpr EntryName(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT(google-explicit-constructor)
  char text[N];
};

template <EntryName Name, auto Function>
struct CEntry;

template <EntryName Name, typename R, typename... Args, R (*Function)(Args...)>
struct CEntry<Name, Function> {
  static R call(Args... args) noexcept {
    return guard_entry(Name.text, [&]() -> R { return Function(args...); });
  }
};

// A function with the signature of `Function` that calls it through `guard_entry`:
// pass it to C wherever `Function` would have gone.
template <EntryName Name, auto Function>
inline constexpr auto c_entry = &CEntry<Name, Function>::call;

}  // namespace tenquill::support
