// File: bench/compose_bench.cc
//
// composeExpandedBody over 10, 10,000 and 1,000,000 items, beside a plain std::string join
// of the same items with the same separator. The join is the floor: what is left over is
// the cost of the attributed text (one styled text per item, two appends with run
// merging, the fonts and the colour made per call). Both should grow linearly; the
// complexity fit at the end of each family shows it.

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/temporary_catalogue.h"
#include "content/expanded_body_composer.h"

namespace {

// Items like a real payload's: short, different texts.
std::vector<std::string> makeItems(std::size_t count) {
  std::vector<std::string> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.push_back("Offer " + std::to_string(i) + " today");
  return items;
}

std::vector<std::string_view> viewsOf(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

void BM_ComposeExpandedBody(benchmark::State& state) {
  const auto items = makeItems(static_cast<std::size_t>(state.range(0)));
  const auto views = viewsOf(items);
  for (auto _ : state) {
    auto body = composeExpandedBody(views);
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_PlainStringJoin(benchmark::State& state) {
  const auto items = makeItems(static_cast<std::size_t>(state.range(0)));
  const auto views = viewsOf(items);
  for (auto _ : state) {
    std::string joined;
    for (std::size_t i = 0; i < views.size(); ++i) {
      joined.append(views[i]);
      if (i + 1 < views.size()) joined.append(kExpandedBodySeparator);
    }
    benchmark::DoNotOptimize(joined);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ComposeExpandedBody)->Arg(10)->Arg(10'000)->Arg(1'000'000)->Complexity();
BENCHMARK(BM_PlainStringJoin)->Arg(10)->Arg(10'000)->Arg(1'000'000)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  const bench::TemporaryCatalogue catalogue;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
