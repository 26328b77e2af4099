// Accelerator parsing: the page parses every accelerator of a call before anything is
// registered, so a list of shortcuts costs one parse each.
#include <benchmark/benchmark.h>

#include "services/global_shortcut/accelerator.hpp"

using tenquill::services::parse_accelerator;

namespace {

void parse(benchmark::State& state, const char* accelerator) {
  for (auto _ : state) {
    auto parsed = parse_accelerator(accelerator, tenquill::platform::PrimaryModifier::control);
    benchmark::DoNotOptimize(parsed);
  }
}

}  // namespace

BENCHMARK_CAPTURE(parse, command_or_control_shift_k, "CommandOrControl+Shift+K");
BENCHMARK_CAPTURE(parse, spaced_lower_case, "shift + cmd + k");
BENCHMARK_CAPTURE(parse, single_key, "F12");
BENCHMARK_CAPTURE(parse, four_modifiers_and_alias, "Ctrl+Alt+Shift+Super+MediaTrackPrev");
BENCHMARK_CAPTURE(parse, unknown_key, "Ctrl+Nope");
BENCHMARK_CAPTURE(parse, format_error, "Ctrl+K+L");
