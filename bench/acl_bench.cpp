// The permission check every bridge call passes: decisions for a local caller, a
// remote caller that no grant admits, and a remote caller that a remote grant admits
// (its URL pattern is tested). Each benchmark reports the heap allocations per decision.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "config/app_config.hpp"
#include "config/authorization.hpp"
#include "config/permission_set.hpp"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Counts every allocation of the process, so that a benchmark can report how many a
// decision makes. g++ sees these replacements inlined next to `new` expressions and
// takes the std::free below for a mismatched deallocation; the pairing is right, since
// the replaced operator new allocates with std::malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tenquill::config::AppConfig;
using tenquill::config::Authorizer;
using tenquill::config::CommandCall;
using tenquill::support::Url;

const AppConfig& config() {
  static const AppConfig built = [] {
    auto result = tenquill::config::build_app_config_for_testing("https://app.tenquill.app/");
    if (!result) std::abort();
    return std::move(result).value();
  }();
  return built;
}

Url parse(const char* text) {
  auto url = Url::parse(text);
  if (!url) std::abort();
  return std::move(url).value();
}

void run_decisions(benchmark::State& state, const Authorizer& authorizer, const char* command, const char* caller_text,
                   bool expect_admitted) {
  const Url caller = parse(caller_text);
  const CommandCall call{command, "main", "main", caller};
  if (authorizer.authorize(call).ok() != expect_admitted) {
    state.SkipWithError("unexpected decision");
    return;
  }
  std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    auto decision = authorizer.authorize(call);
    benchmark::DoNotOptimize(decision);
  }
  std::size_t made = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs/decision"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
  state.counters["decisions/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void local_caller_admitted(benchmark::State& state) {
  Authorizer authorizer(config());
  run_decisions(state, authorizer, "plugin:window|title", "https://app.tenquill.app/notes/42?tab=1", true);
}
BENCHMARK(local_caller_admitted);

void remote_caller_refused(benchmark::State& state) {
  Authorizer authorizer(config());
  run_decisions(state, authorizer, "plugin:window|title", "https://elsewhere.example/page", false);
}
BENCHMARK(remote_caller_refused);

// A local base other than the hosted origin makes the hosted origin a remote caller,
// so the remote grant's URL pattern is tested on every call.
void remote_caller_admitted_by_pattern(benchmark::State& state) {
  Authorizer authorizer(config().permissions, parse("tenquill-shell://localhost"));
  run_decisions(state, authorizer, "plugin:autostart|enable", "https://app.tenquill.app/settings", true);
}
BENCHMARK(remote_caller_admitted_by_pattern);

// The permission set's share of a local decision: the lock, the table lookup and the
// label globs.
void resolve_access_local(benchmark::State& state) {
  const Url caller = parse("https://app.tenquill.app/");
  const tenquill::config::Origin origin{tenquill::config::OriginKind::local, &caller};
  std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    auto grants = config().permissions->resolve_access("plugin:window|title", origin, "main", "main");
    benchmark::DoNotOptimize(grants);
  }
  std::size_t made = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs/lookup"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}
BENCHMARK(resolve_access_local);

void channel_fetch_from_remote(benchmark::State& state) {
  Authorizer authorizer(config());
  run_decisions(state, authorizer, "plugin:__TENQUILL_CHANNEL__|fetch", "https://elsewhere.example/", true);
}
BENCHMARK(channel_fetch_from_remote);

}  // namespace
