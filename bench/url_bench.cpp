// The URL work on every bridge call and deep link: parsing an Origin header and a deep
// link, the relative-reference test that classifies a caller, and matching a caller
// URL against a remote capability's pattern and a URL against an opener glob.
#include <benchmark/benchmark.h>

#include "support/glob.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

namespace {

using tenquill::support::GlobPattern;
using tenquill::support::Url;
using tenquill::support::UrlPattern;

void parse_origin_header(benchmark::State& state) {
  // DoNotOptimize makes each result count as used, so the compiler cannot drop the parse from the
  // loop.
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse("https://app.tenquill.app"));
}
BENCHMARK(parse_origin_header);

void parse_deep_link(benchmark::State& state) {
  // Built before the loop, so the string's allocation is not timed.
  const std::string link =
      "tenquill://auth/callback?code=4/0AeaYSHBq3kX9zT7pLwQe1vN8mR2cF5hJ6dG0sK&state=af0ifjsldkj3489sdf9834";
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse(link));
}
BENCHMARK(parse_deep_link);

void parse_international_host(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Url::parse("https://b\xC3\xBC"
                   "cher.example/"));
}
BENCHMARK(parse_international_host);

void parse_relative_to_base(benchmark::State& state) {
  const Url base = Url::parse("https://app.tenquill.app/workspace/doc").value();
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse("../settings?tab=2#top", &base));
}
BENCHMARK(parse_relative_to_base);

void relative_reference_of_a_local_caller(benchmark::State& state) {
  const Url base = Url::parse("https://app.tenquill.app/").value();
  const Url caller = Url::parse("https://app.tenquill.app/workspace/doc?id=12").value();
  // Found by argument-dependent lookup through the Url arguments; no using declaration names it.
  for (auto _ : state) benchmark::DoNotOptimize(relative_reference(base, caller));
}
BENCHMARK(relative_reference_of_a_local_caller);

void relative_reference_of_a_remote_caller(benchmark::State& state) {
  const Url base = Url::parse("https://app.tenquill.app/").value();
  // A different host from the base, where the local case differs only in path and query.
  const Url caller = Url::parse("https://evil.example/").value();
  for (auto _ : state) benchmark::DoNotOptimize(relative_reference(base, caller));
}
BENCHMARK(relative_reference_of_a_remote_caller);

UrlPattern origin_pattern() {
  auto init = tenquill::support::parse_url_pattern_constructor_string("https://app.tenquill.app").value();
  // The constructor string names only an origin, so these wildcards let any path, query and
  // fragment through. For /workspace/doc?id=12 they take the path, "id=12" and an empty fragment.
  init.pathname = "*";
  init.search = "*";
  init.hash = "*";
  return UrlPattern::create(init).value();
}

void url_pattern_test_of_a_caller(benchmark::State& state) {
  const UrlPattern pattern = origin_pattern();
  const Url caller = Url::parse("https://app.tenquill.app/workspace/doc?id=12").value();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(caller));
}
BENCHMARK(url_pattern_test_of_a_caller);

void url_pattern_test_with_a_regexp_group(benchmark::State& state) {
  // The pattern text is (\d+) once C++ has read the escape; "12345" satisfies it, so a successful
  // match is timed.
  const UrlPattern pattern = UrlPattern::create("https://app.tenquill.app/doc/(\\d+)").value();
  const Url caller = Url::parse("https://app.tenquill.app/doc/12345").value();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(caller));
}
BENCHMARK(url_pattern_test_with_a_regexp_group);

void url_pattern_compile_origin(benchmark::State& state) {
  // Times the whole build: reading the constructor string, setting the three wildcards and
  // compiling.
  for (auto _ : state) benchmark::DoNotOptimize(origin_pattern());
}
BENCHMARK(url_pattern_compile_origin);

void glob_match_url_scope(benchmark::State& state) {
  // Compiled once outside the loop, so only matching is timed.
  const GlobPattern glob = GlobPattern::compile("https://*").value();
  const std::string url = "https://docs.example.com/guide/getting-started?lang=en#install";
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(url));
}
BENCHMARK(glob_match_url_scope);

}  // namespace
