// Hot paths of the support layer: the invoke key's encoding and JSON round trips.
#include <benchmark/benchmark.h>

#include <array>

#include "support/json.hpp"
#include "support/z85.hpp"

namespace {

void encode_invoke_key(benchmark::State& state) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::support::z85_encode(bytes));
}
BENCHMARK(encode_invoke_key);

void parse_small_request_body(benchmark::State& state) {
  const std::string body = R"({"event":"oauth://callback","target":{"kind":"Any"},"handler":123456})";
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::support::parse_json(body));
}
BENCHMARK(parse_small_request_body);

}  // namespace
