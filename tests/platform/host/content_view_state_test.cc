#include "platform/host/content/content_view_state.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <memory>

namespace platform {
namespace {

namespace json = boost::json;

TEST(ContentViewStateTest, FontsColoursAndParagraphStyles) {
  EXPECT_EQ(fontJSON(*UIFont::systemFontOfSize(17.0)),
            (json::object{{"name", ".SFUI-Regular"}, {"size", 17.0}, {"system", true}}));
  EXPECT_EQ(
      colorJSON(*UIColor::colorWithRed(1.0, 0.5, 0.0, 1.0)),
      (json::object{
          {"name", nullptr}, {"colorSpace", "srgb"}, {"rgba", json::array{1.0, 0.5, 0.0, 1.0}}}));
  NSMutableParagraphStyle style;
  style.setMinimumLineHeight(27.0);
  EXPECT_EQ(paragraphStyleJSON(style),
            (json::object{{"minimumLineHeight", 27.0}, {"maximumLineHeight", 0.0}}));
}

TEST(ContentViewStateTest, AttributedTextIsNullEmptyOrItsMaximalRuns) {
  EXPECT_TRUE(attributedTextJSON(nullptr).is_null());
  EXPECT_EQ(attributedTextJSON(std::make_shared<NSAttributedString>("")),
            (json::object{{"string", ""}, {"runs", json::array{}}}));

  auto font = UIFont::systemFontOfSize(12.0);
  auto text = std::make_shared<NSMutableAttributedString>("plain");
  text->appendAttributedString(NSAttributedString("bigg", NSAttributeDictionary{.font = font}));
  text->appendAttributedString(NSAttributedString("er", NSAttributeDictionary{.font = font}));
  EXPECT_EQ(
      attributedTextJSON(text),
      (json::object{
          {"string", "plainbigger"},
          {"runs", json::array{json::object{{"text", "plain"}},
                               json::object{{"text", "bigger"}, {"font", fontJSON(*font)}}}}}));
}

TEST(ContentViewStateTest, ViewsReportWhatTheyShow) {
  UILabel label;
  EXPECT_EQ(labelStateJSON(label), (json::object{{"text", nullptr},
                                                 {"font", fontJSON(*label.font())},
                                                 {"lineBreakMode", 4},
                                                 {"attributedText", nullptr}}));
  label.setText("Hello");
  label.setLineBreakMode(NSLineBreakByClipping);
  EXPECT_EQ(viewStateJSON(label), (json::object{{"text", "Hello"},
                                                {"font", fontJSON(*label.font())},
                                                {"lineBreakMode", 2},
                                                {"attributedText", nullptr}}));
  EXPECT_EQ(viewStateJSON(UIView()), json::object{});

  UIImageView view;
  EXPECT_EQ(imageViewStateJSON(view), (json::object{{"image", nullptr}, {"file", nullptr}}));
  view.setImage(std::make_shared<UIImage>("bg_man_pt", "/b/m.png", 2.0, 750, 600));
  EXPECT_EQ(imageViewStateJSON(view),
            (json::object{{"image", "bg_man_pt"}, {"file", "m.png"}}));
  EXPECT_EQ(viewStateJSON(view), (json::object{{"image", "bg_man_pt"}, {"file", "m.png"}}));
}

// A text longer than the device could show is recorded cut, and the state says so; a
// text within the bound is recorded whole, without the key.
TEST(ContentViewStateTest, ALabelPastTheRecordBoundsIsRecordedCutAndSaysSo) {
  auto font = UIFont::systemFontOfSize(12.0);
  const auto alternating = [&](std::size_t runs, std::string_view piece) {
    auto text = std::make_shared<NSMutableAttributedString>("");
    for (std::size_t i = 0; i < runs; ++i) {
      text->appendAttributedString(NSAttributedString(
          std::string(piece), i % 2 == 0 ? NSAttributeDictionary{.font = font}
                                         : NSAttributeDictionary{}));
    }
    return text;
  };
  const struct {
    const char* label;
    std::shared_ptr<NSMutableAttributedString> text;
    std::size_t recordedBytes;
    std::size_t recordedRuns;
    bool cut;
  } kCases[] = {
      {"within both bounds", alternating(kRecordedRuns, "ab"), 2 * kRecordedRuns, kRecordedRuns,
       false},
      {"one run too many", alternating(kRecordedRuns + 1, "ab"), 2 * (kRecordedRuns + 1),
       kRecordedRuns, true},
      {"14 MB in few runs", alternating(2, std::string(7'000'000, 'x')), kRecordedTextBytes, 1,
       true},
      // U+00E9 is two bytes: the cut falls inside the last whole character and goes back.
      {"a character across the cut", alternating(1, "a" + std::string(40'000, 'x') + [] {
         std::string accents;
         for (int i = 0; i < 20'000; ++i) accents += "\xC3\xA9";
         return accents;
       }()), kRecordedTextBytes - 1, 1, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    UILabel label;
    label.setAttributedText(test.text);
    const json::object state = labelStateJSON(label);
    const std::size_t whole = test.text->string().size();
    EXPECT_EQ(state.at("text").as_string().size(), std::min(whole, test.recordedBytes));
    EXPECT_EQ(state.at("attributedText").at("string"), state.at("text"));
    EXPECT_EQ(state.at("attributedText").at("runs").as_array().size(), test.recordedRuns);
    EXPECT_EQ(state.contains("cut"), test.cut);
    if (test.cut) {
      EXPECT_EQ(state.at("cut"), (json::object{{"textBytes", whole},
                                              {"runs", test.text->attributeRuns().size()}}));
    }
    EXPECT_LT(json::serialize(state).size(), 4 * kRecordedTextBytes + 200 * kRecordedRuns);
  }
}

// Only a large state that repeats the views before it refers to them; small states are
// written whole, as scripts read them.
TEST(ContentViewStateTest, ALargeRepeatedStateRefersToTheOneBeforeIt) {
  const json::object small{{"shown", true}, {"titleLabel", {{"text", "T"}}}};
  const json::object large{{"shown", true},
                           {"titleLabel", {{"text", std::string(kRecordedRepeatBytes, 'x')}}}};
  json::object largeNotShown = large;
  largeNotShown["shown"] = false;
  json::object other = large;
  other["titleLabel"].as_object()["text"] = std::string(kRecordedRepeatBytes, 'y');
  const json::array folded =
      foldRepeatedViews(json::array{small, small, large, largeNotShown, large, other, large});
  EXPECT_EQ(folded, (json::array{small, small, large,
                                 json::object{{"shown", false}, {"viewsAsInState", 2}},
                                 json::object{{"shown", true}, {"viewsAsInState", 2}}, other,
                                 large}));
}

}  // namespace
}  // namespace platform
