#include "platform/host/content_view_state.h"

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

}  // namespace
}  // namespace platform
