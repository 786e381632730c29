// File: bench/render_bench.cc
//
// Drawing what shows: the expanded view's body label (the interface file's frame, tail
// truncation, as the extension sets it) drawn at the screen's scale with 10 items (four
// lines, not cut), 40 (the label full and cut), 1,000 and 100,000 items; one word of
// 64,000 characters in the same label; a title of 1 MB in a one-line label; and the banner
// of a notification with that title and a body of 100,000 words. A label lays out the
// lines it shows and the one after, so from the full label on the cost stays flat, plus a
// linear pass over the text; scripts/bench prints each beside the 10-item body.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/temporary_catalogue.h"
#include "content/expanded_body_composer.h"
#include "platform/render/notification_banner.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_view.h"

namespace {

constexpr double kScale = 2.0;

// The expanded view's root (375 x 300 points) with one label in `frame`.
std::shared_ptr<platform::UIView> viewWith(const std::shared_ptr<platform::UILabel>& label,
                                           platform::CGRect frame) {
  auto root = std::make_shared<platform::UIView>();
  root->setFrame(platform::CGRectMake(0, 0, 375, 300));
  root->setBackgroundColor(platform::UIColor::colorWithRed(0.1, 0.16, 0.23, 1.0));
  label->setFrame(frame);
  label->setTextColor(platform::UIColor::colorWithRed(1, 1, 1, 1));
  root->addSubview(label);
  return root;
}

void render(benchmark::State& state, const platform::UIView& root) {
  for (auto _ : state) {
    std::shared_ptr<platform::NSError> error;
    auto picture = platform::UIRenderView(root, kScale, &error);
    if (!picture) {
      state.SkipWithError("the view was not drawn");
      return;
    }
    benchmark::DoNotOptimize(picture);
  }
}

void BM_RenderExpandedBody(benchmark::State& state) {
  std::vector<std::string> items;
  for (long i = 0; i < state.range(0); ++i) items.push_back("Offer " + std::to_string(i) + " today");
  const std::vector<std::string_view> views(items.begin(), items.end());
  auto label = std::make_shared<platform::UILabel>();
  label->setNumberOfLines(0);
  label->setAttributedText(composeExpandedBody(views));
  label->setLineBreakMode(platform::NSLineBreakByTruncatingTail);
  const auto root = viewWith(label, platform::CGRectMake(16, 56, 343, 228));
  render(state, *root);
}

void BM_RenderLongWord(benchmark::State& state) {
  const std::string word(64'000, 'w');
  const std::vector<std::string_view> views{word};
  auto label = std::make_shared<platform::UILabel>();
  label->setNumberOfLines(0);
  label->setAttributedText(composeExpandedBody(views));
  label->setLineBreakMode(platform::NSLineBreakByTruncatingTail);
  const auto root = viewWith(label, platform::CGRectMake(16, 56, 343, 228));
  render(state, *root);
}

std::string longTitle() {
  std::string title;
  while (title.size() < (1U << 20)) title += "Autumn picks for the garden ";
  return title;
}

void BM_RenderLongTitle(benchmark::State& state) {
  auto label = std::make_shared<platform::UILabel>();
  label->setFont(platform::UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0));
  label->setText(longTitle());
  const auto root = viewWith(label, platform::CGRectMake(16, 16, 343, 30));
  render(state, *root);
}

void BM_DrawNotificationBanner(benchmark::State& state) {
  platform::NotificationBannerContent content;
  content.title = state.range(0) == 0 ? "Sunflower season" : longTitle();
  content.body = "The first sunflowers of the year are in.";
  if (state.range(0) != 0) {
    for (int i = 0; i < 100'000; ++i) content.body += " sunflowers";
  }
  for (auto _ : state) {
    std::shared_ptr<platform::NSError> error;
    auto banner = platform::drawNotificationBanner(content, &error);
    if (!banner) {
      state.SkipWithError("the banner was not drawn");
      return;
    }
    benchmark::DoNotOptimize(banner);
  }
}

BENCHMARK(BM_RenderExpandedBody)->Arg(10)->Arg(40)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLongWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLongTitle)->Unit(benchmark::kMillisecond);
// 0: a banner as campaigns send them; 1: a 1 MB title and a body of 100,000 words.
BENCHMARK(BM_DrawNotificationBanner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bench::TemporaryCatalogue catalogue;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
