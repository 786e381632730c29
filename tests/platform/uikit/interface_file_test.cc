/*
 * Checks how parsed storyboard text becomes live views, and how its outlets are matched against
 * the outlets a class declares. Each test builds a document with storyboardDocument and passes it
 * through parsed; the result then goes either to checkInterfaceFileOutlets, which reports the
 * first misfit as an error, or to instantiateInterfaceFile, which returns a root view, connections
 * and notes. The instantiating tests share a fixture that writes a small asset catalogue to disk
 * and registers it before any view is made. Expected messages quote line numbers of the generated
 * XML, so the layout of the documents is part of the expectations.
 */
#include "platform/uikit/interface_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/storyboard_text.h"
#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::storyboardDocument;

// The bundle's three views, with `connections` as the controller's.
std::string threeViews(std::string_view connections) {
  return storyboardDocument(R"(<view key="view" id="S3S-Oj-5AN">
<rect key="frame" x="0.0" y="0.0" width="375" height="300"/>
<subviews>
<imageView contentMode="scaleAspectFill" translatesAutoresizingMaskIntoConstraints="NO" id="Bg4-iM-v7Q">
<rect key="frame" x="0.0" y="0.0" width="375" height="300"/>
</imageView>
<label text="Title" id="GcN-lo-r42">
<rect key="frame" x="16" y="16" width="343" height="30"/>
<color key="textColor" white="1" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>
</label>
<label text="" lineBreakMode="wordWrap" numberOfLines="0" id="Ct8-Lb-q2W">
<rect key="frame" x="16" y="56" width="343" height="228"/>
</label>
</subviews>
<viewLayoutGuide key="safeArea" id="2BE-c3-nQJ"/>
<constraints>
<constraint firstItem="GcN-lo-r42" firstAttribute="leading" secondItem="2BE-c3-nQJ" secondAttribute="leading" constant="16" priority="999" identifier="titleLeading" id="tL6-ti-Ldg"/>
<constraint firstAttribute="trailing" secondItem="Bg4-iM-v7Q" secondAttribute="trailing" id="aR3-bg-Trl"/>
</constraints>
</view>)",
                            connections);
}

// Listed in the same order as kOutlets, each destination being an id from threeViews. These
// connect three of the four declared outlets, so an outlet left unconnected, here anyView, is no
// error.
constexpr std::string_view kThreeOutlets =
    R"(<outlet property="backgroundImage" destination="Bg4-iM-v7Q" id="o-1"/>
<outlet property="titleLabel" destination="GcN-lo-r42" id="o-2"/>
<outlet property="contentLabel" destination="Ct8-Lb-q2W" id="o-3"/>)";

// Each entry gives an outlet's name, the class its view must have and how the reference is held.
// The order matters: the error for an unknown outlet lists these names in turn, as
// "backgroundImage, titleLabel, contentLabel and anyView".
constexpr UIOutlet kOutlets[] = {{"backgroundImage", "UIImageView", UIOutletHolding::kWeak},
                                 {"titleLabel", "UILabel", UIOutletHolding::kWeak},
                                 {"contentLabel", "UILabel", UIOutletHolding::kStrong},
                                 {"anyView", "UIView", UIOutletHolding::kWeak}};

// Parses text that is meant to be valid. A parse failure is recorded with the reader's message,
// but the test goes on with an empty UIInterfaceFile, because EXPECT_TRUE doesn't end it and
// value_or supplies the fallback. Later failures in the same test may then merely follow from that
// first one.
UIInterfaceFile parsed(std::string_view xml) {
  std::shared_ptr<NSError> error;
  auto file = parseStoryboard(xml, "MainInterface.storyboard", &error);
  EXPECT_TRUE(file.has_value()) << (error ? error->localizedDescription() : "");
  return file.value_or(UIInterfaceFile{});
}

// Runs connection snippets through the same three views, so that only the outlets differ between
// cases. The refusals cover an undeclared property, an id that doesn't exist, an id that belongs
// to a layout guide instead of a view, a view of the wrong class and an outlet connected twice.
TEST(InterfaceFileTest, OutletsAreCheckedAgainstTheClassesProperties) {
  const struct {
    std::string connections;
    std::string message;  // empty: the file fits the class
  } kCases[] = {
      {std::string(kThreeOutlets), ""},
      {R"(<outlet property="anyView" destination="S3S-Oj-5AN" id="o-1"/>)", ""},
      {"", ""},
      {R"(<outlet property="subtitleLabel" destination="GcN-lo-r42" id="o-1"/>)",
       "MainInterface.storyboard:25: <outlet property=\"subtitleLabel\" "
       "destination=\"GcN-lo-r42\">: expected an outlet property of NotificationViewController; "
       "its outlets are backgroundImage, titleLabel, contentLabel and anyView"},
      {R"(<outlet property="titleLabel" destination="nowhere" id="o-1"/>)",
       "<outlet property=\"titleLabel\" destination=\"nowhere\">: expected the id of a view of "
       "the scene as the destination"},
      {R"(<outlet property="titleLabel" destination="2BE-c3-nQJ" id="o-1"/>)",
       "expected the id of a view of the scene"},
      {R"(<outlet property="titleLabel" destination="Bg4-iM-v7Q" id="o-1"/>)",
       "<outlet property=\"titleLabel\" destination=\"Bg4-iM-v7Q\">: expected a UILabel, as the "
       "outlet holds, not the UIImageView of line 8"},
      {R"(<outlet property="backgroundImage" destination="S3S-Oj-5AN" id="o-1"/>)",
       "expected a UIImageView, as the outlet holds, not the UIView of line 5"},
      {R"(<outlet property="titleLabel" destination="GcN-lo-r42" id="o-1"/>
<outlet property="titleLabel" destination="Ct8-Lb-q2W" id="o-2"/>)",
       "MainInterface.storyboard:26: <outlet property=\"titleLabel\" "
       "destination=\"Ct8-Lb-q2W\">: expected each outlet connected once; line 25 connects it "
       "already"},
  };
  // A non-empty message is matched as a substring, so a case can give the whole text with its file
  // and line or just the part that matters to it.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.connections);
    std::shared_ptr<NSError> error;
    // A new error pointer is made for each case, so a null check after success can't be upset by
    // an earlier refusal.
    const bool fits = checkInterfaceFileOutlets(parsed(threeViews(test.connections)), kOutlets,
                                                "NotificationViewController", &error);
    if (test.message.empty()) {
      EXPECT_TRUE(fits);
      EXPECT_EQ(error, nullptr);
    } else {
      EXPECT_FALSE(fits);
      // Fatal, because the lines below dereference the error.
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), kInterfaceFileCorruptError);
      EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
    }
  }
  // With no outlets declared, the first connection is already refused, and the message has its own
  // wording in place of an empty list of names.
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(checkInterfaceFileOutlets(parsed(threeViews(kThreeOutlets)), {}, "Bare", &error));
  EXPECT_THAT(error->localizedDescription(),
              HasSubstr("expected an outlet property of Bare; it has no outlets"));
}

// Gives each test a fresh context and a catalogue holding one picture, bg_man_pt, and one colour,
// catalogueColor. Other names used in the tests are absent from it on purpose, to exercise the
// fallbacks.
class InterfaceFileInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.writeFile("Assets.xcassets/bg_man_pt.imageset/Contents.json",
                   R"({"images": [{"filename": "m.png", "idiom": "universal", "scale": "2x"}]})");
    // The tests ask for the image object and its asset name, not for pixels, so the bytes needn't
    // decode.
    dir_.writeFile("Assets.xcassets/bg_man_pt.imageset/m.png", "not really a PNG");
    // The components 0.1, 0.2, 0.3 differ from the pure red that the colour test's document gives
    // under the same name, so the result tells which source was used.
    dir_.writeFile("Assets.xcassets/catalogueColor.colorset/Contents.json",
                   R"({"colors": [{"idiom": "universal", "color": {"color-space": "srgb",
                       "components": {"red": "0.1", "green": "0.2", "blue": "0.3", "alpha": "1.0"}}}]})");
    // Registered after the files are written, and before a test body can make a view that looks up
    // a picture or colour.
    setAssetCatalog(ProcessContext::current(),
                    std::make_shared<AssetCatalog>(dir_.path() / "Assets.xcassets"));
  }
  // The catalogue, the faces and the appearance of each test go with its environment.
  ScopedProcessContext environment_;
  testing::TempDir dir_;
};

// Connects the outlets as content, background, title, while the views stand in the tree as
// background, title, content. Connection 0 must thus hold subview 2, connection 1 subview 0 and
// connection 2 subview 1; a result sorted by the tree or by kOutlets would fail.
TEST_F(InterfaceFileInstanceTest, MakesTheTreeAndConnectsInTheDocumentsOrder) {
  // The document's order, not the class's.
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(threeViews(
      R"(<outlet property="contentLabel" destination="Ct8-Lb-q2W" id="o-3"/>
<outlet property="backgroundImage" destination="Bg4-iM-v7Q" id="o-1"/>
<outlet property="titleLabel" destination="GcN-lo-r42" id="o-2"/>)")));
  ASSERT_NE(instance.view, nullptr);
  EXPECT_EQ(instance.view->className(), "UIView");
  EXPECT_EQ(instance.view->frame(), CGRectMake(0, 0, 375, 300));
  // A reference into the root, not a copy: it adds no owner to the subviews and is valid only
  // while the root lives.
  const auto& views = instance.view->subviews();
  // The sizes are asserted before the indexing below, which would otherwise read past the end of a
  // short list.
  ASSERT_EQ(views.size(), 3u);
  ASSERT_EQ(instance.connections.size(), 3u);
  EXPECT_EQ(instance.connections[0].outlet, "contentLabel");
  EXPECT_EQ(instance.connections[0].view, views[2]);
  EXPECT_EQ(instance.connections[1].outlet, "backgroundImage");
  EXPECT_EQ(instance.connections[1].view, views[0]);
  EXPECT_EQ(instance.connections[2].outlet, "titleLabel");
  EXPECT_EQ(instance.connections[2].view, views[1]);

  auto title = std::dynamic_pointer_cast<UILabel>(views[1]);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Title");
  EXPECT_EQ(title->textColor()->rgba(), (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(title->frame(), CGRectMake(16, 16, 343, 30));
  // The title element gives no numberOfLines, so this is the label's default; the content label's
  // explicit 0 below must survive and not be taken for a missing value.
  EXPECT_EQ(title->numberOfLines(), 1);
  EXPECT_EQ(title->lineBreakMode(), NSLineBreakByTruncatingTail);  // the label's default
  auto content = std::dynamic_pointer_cast<UILabel>(views[2]);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->numberOfLines(), 0);
  EXPECT_EQ(content->lineBreakMode(), NSLineBreakByWordWrapping);
  auto image = std::dynamic_pointer_cast<UIImageView>(views[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->contentMode(), UIViewContentModeScaleAspectFill);
  EXPECT_FALSE(image->translatesAutoresizingMaskIntoConstraints());

  // The root owns the tree: once the connections are dropped, only the root keeps it.
  std::weak_ptr<UIView> watch = instance.connections[2].view;
  // These casts share ownership of the views, so they have to go before the expiry check means
  // anything.
  title.reset();
  content.reset();
  image.reset();
  instance.connections.clear();
  // The watched view is the title label, which the titleLeading constraint also names. That
  // constraint is held by the root and refers back to the root as its second item, so strong
  // references in it would form a cycle and the views would never expire.
  instance.view.reset();
  EXPECT_TRUE(watch.expired());
}

// Follows the ids in the constraints to the objects made for them. A guide has no view of its own:
// an item that names the safe area's id becomes the view owning that guide, marked kSafeArea,
// while an item naming a view is marked kNone.
TEST_F(InterfaceFileInstanceTest, ConstraintsNameTheMadeViewsAndGuides) {
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(threeViews("")));
  const auto& constraints = instance.view->constraints();
  ASSERT_EQ(constraints.size(), 2u);
  const auto& views = instance.view->subviews();
  // Constraint items refer to their views weakly, so each has to be locked before it is compared.
  EXPECT_EQ(constraints[0].firstItem.view.lock(), views[1]);
  EXPECT_EQ(constraints[0].firstItem.guide, NSLayoutItemGuide::kNone);
  ASSERT_TRUE(constraints[0].secondItem.has_value());
  EXPECT_EQ(constraints[0].secondItem->view.lock(), instance.view);
  EXPECT_EQ(constraints[0].secondItem->guide, NSLayoutItemGuide::kSafeArea);
  EXPECT_EQ(constraints[0].constant, 16.0);
  EXPECT_EQ(constraints[0].priority, 999.0f);
  EXPECT_EQ(constraints[0].identifier, "titleLeading");
  // Without a firstItem, the view that holds the constraint.
  EXPECT_EQ(constraints[1].firstItem.view.lock(), instance.view);
  EXPECT_EQ(constraints[1].firstAttribute, NSLayoutAttributeTrailing);
  // secondItem is optional, as its has_value check above shows; here the document names the image
  // view, the first subview.
  EXPECT_EQ(constraints[1].secondItem->view.lock(), views[0]);
  // A constraint stays with the view whose element lists it. The title label is the first item of
  // one but holds none itself.
  EXPECT_TRUE(views[1]->constraints().empty());
}

// The root's frame starts at (5, 6), but bounds start at the origin, so a child without a rect
// gets (0, 0, 70, 80) and not a copy of the frame. The rule carries down: the label takes its size
// from v-1, which had no rect either.
TEST_F(InterfaceFileInstanceTest, ViewsWithoutAFrameTakeTheirSuperviewsBounds) {
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(storyboardDocument(
      R"(<view key="view" id="r-1"><rect key="frame" x="5" y="6" width="70" height="80"/>
<subviews><view id="v-1"><subviews><label id="l-1"/></subviews></view></subviews></view>)")));
  const auto& child = instance.view->subviews().at(0);
  EXPECT_EQ(child->frame(), CGRectMake(0, 0, 70, 80));
  EXPECT_EQ(child->subviews().at(0)->frame(), CGRectMake(0, 0, 70, 80));
}

TEST_F(InterfaceFileInstanceTest, AppliesLooksFontsAndPictures) {
  // Makes the face that l-2 asks for unavailable before the views are made. The Regular face used
  // by l-1 stays available, so one document shows both a named font and the fallback.
  setUnavailableFaces(ProcessContext::current(), {"AppleSDGothicNeo-Medium"});
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(storyboardDocument(
      R"(<view key="view" hidden="YES" alpha="0.25" clipsSubviews="YES" opaque="NO" userInteractionEnabled="NO" id="r-1">
<rect key="frame" x="0" y="0" width="10" height="10"/>
<autoresizingMask key="autoresizingMask" flexibleMaxX="YES" flexibleMinY="YES"/>
<edgeInsets key="layoutMargins" top="1" left="2" bottom="3" right="4"/>
<color key="backgroundColor" white="0" alpha="1" colorSpace="calibratedWhite"/>
<subviews>
<label textAlignment="right" horizontalHuggingPriority="251" verticalCompressionResistancePriority="749" id="l-1"><fontDescription key="fontDescription" name="AppleSDGothicNeo-Regular" family="Apple SD Gothic Neo" pointSize="16"/></label>
<label adjustsFontSizeToFit="YES" id="l-2"><fontDescription key="fontDescription" name="AppleSDGothicNeo-Medium" family="Apple SD Gothic Neo" pointSize="22"/></label>
<label id="l-3"><fontDescription key="fontDescription" type="system" pointSize="11"/></label>
<label id="l-4"><fontDescription key="fontDescription" type="system" weight="semibold" pointSize="11"/></label>
<label id="l-5"><fontDescription key="fontDescription" type="boldSystem" pointSize="11"/></label>
<label id="l-6"><fontDescription key="fontDescription" type="italicSystem" pointSize="11"/></label>
<imageView image="bg_man_pt" contentMode="center" id="i-1"/>
<imageView image="bg_woman_pt" id="i-2"/>
</subviews>
</view>)")));
  const auto& views = instance.view->subviews();
  // Six labels followed by two image views: indexes 0 to 5 are labels, 6 and 7 pictures.
  ASSERT_EQ(views.size(), 8u);
  const UIView& root = *instance.view;
  EXPECT_TRUE(root.isHidden());
  EXPECT_EQ(root.alpha(), 0.25);
  EXPECT_TRUE(root.clipsToBounds());
  EXPECT_FALSE(root.isOpaque());
  EXPECT_FALSE(root.isUserInteractionEnabled());
  // The document names the edges by axis: flexibleMaxX is the right margin and flexibleMinY the
  // top one, as y grows downwards.
  EXPECT_EQ(root.autoresizingMask(),
            UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin);
  // UIEdgeInsets is filled in the order top, left, bottom, right, so four different values expose
  // a swapped pair.
  EXPECT_EQ(root.layoutMargins(), (UIEdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(root.backgroundColor()->rgba(), (std::array<double, 4>{0, 0, 0, 1}));
  // The older name calibratedWhite is reported under the same colour space name as
  // genericGamma22GrayColorSpace is in the tint test.
  EXPECT_EQ(root.backgroundColor()->colorSpace(), "gray-gamma-22");

  // Yields null for a subview that isn't a UILabel, and does no bounds check; the size asserted
  // above covers the indexes used.
  auto label = [&](std::size_t i) { return std::dynamic_pointer_cast<UILabel>(views[i]); };
  EXPECT_TRUE(label(0)->font()->isEqual(*UIFont::fontWithName("AppleSDGothicNeo-Regular", 16)));
  EXPECT_EQ(label(0)->textAlignment(), NSTextAlignmentRight);
  EXPECT_EQ(label(0)->contentHuggingPriorityHorizontal(), 251.0f);
  // The element sets only the horizontal hugging priority, so the vertical one must keep its
  // default.
  EXPECT_EQ(label(0)->contentHuggingPriorityVertical(), UILayoutPriorityDefaultLow);
  EXPECT_EQ(label(0)->compressionResistancePriorityVertical(), 749.0f);
  // A face the device lacks: the system font at the size given.
  EXPECT_TRUE(label(1)->font()->isEqual(*UIFont::systemFontOfSize(22)));
  EXPECT_TRUE(label(1)->adjustsFontSizeToFitWidth());
  // A system font without a weight equals the plain system font of that size; a weight or another
  // type shows in the face name instead, as the next labels check.
  EXPECT_TRUE(label(2)->font()->isEqual(*UIFont::systemFontOfSize(11)));
  EXPECT_EQ(label(3)->font()->fontName(), ".SFUI-Semibold");
  EXPECT_TRUE(label(3)->font()->isSystemFont());
  EXPECT_EQ(label(4)->font()->fontName(), ".SFUI-Bold");
  EXPECT_EQ(label(5)->font()->fontName(), ".SFUI-Italic");
  auto man = std::dynamic_pointer_cast<UIImageView>(views[6]);
  ASSERT_NE(man->image(), nullptr);
  EXPECT_EQ(man->image()->assetName(), "bg_man_pt");
  EXPECT_EQ(man->contentMode(), UIViewContentModeCenter);
  // The catalogue has no bg_woman_pt. The image view is still made and keeps its place in the
  // tree, just without a picture.
  EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(views[7])->image(), nullptr);
  EXPECT_TRUE(instance.connections.empty());
}

// The tint colours template pictures: a view's own, else its nearest ancestor's; a stand-in
// for an element the reader does not know keeps it too, and <nil> leaves it inherited.
TEST_F(InterfaceFileInstanceTest, TintColoursAreTheViewsOwnOrInherited) {
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(storyboardDocument(
      R"(<view key="view" id="r-1"><rect key="frame" x="0" y="0" width="10" height="10"/>
<color key="tintColor" red="1" green="0" blue="0" alpha="1" colorSpace="custom" customColorSpace="sRGB"/>
<subviews>
<imageView image="bg_man_pt" id="i-1"/>
<imageView image="bg_man_pt" id="i-2"><color key="tintColor" white="0.5" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/></imageView>
<button id="b-1"><color key="tintColor" red="0" green="0" blue="1" alpha="1" colorSpace="custom" customColorSpace="sRGB"/></button>
<imageView image="bg_man_pt" id="i-3"><nil key="tintColor"/></imageView>
</subviews>
</view>)")));
  const auto& views = instance.view->subviews();
  ASSERT_EQ(views.size(), 4u);
  // The root's tint, expected again on the first and last image views, neither of which has a
  // colour of its own.
  const std::array<double, 4> red{1, 0, 0, 1};
  EXPECT_EQ(instance.view->tintColor()->rgba(), red);
  EXPECT_EQ(views[0]->tintColor()->rgba(), red);
  // A single white component of 0.5 spreads to red, green and blue, while the colour space still
  // says grey.
  EXPECT_EQ(views[1]->tintColor()->rgba(), (std::array<double, 4>{0.5, 0.5, 0.5, 1}));
  EXPECT_EQ(views[1]->tintColor()->colorSpace(), "gray-gamma-22");
  EXPECT_EQ(views[2]->tintColor()->rgba(), (std::array<double, 4>{0, 0, 1, 1}));
  EXPECT_EQ(views[3]->tintColor()->rgba(), red);
}

// Gives the colours different values in the document and in their other sources, so each check
// shows which source won. The order is UIKit or the catalogue first, then the copy in the
// document's resources, and then the view's default.
TEST_F(InterfaceFileInstanceTest, ColoursResolveWhenTheViewsAreMade) {
  const std::string xml = storyboardDocument(R"(<view key="view" id="r-1"><subviews>
<label id="l-1"><color key="textColor" systemColor="labelColor"/><color key="backgroundColor" systemColor="documentOnlyColor"/></label>
<label id="l-2"><color key="textColor" name="catalogueColor"/><color key="backgroundColor" name="documentNamedColor"/></label>
<label id="l-3"><color key="textColor" name="nowhereColor"/><color key="backgroundColor" cocoaTouchSystemColor="whiteColor"/></label>
<label id="l-4"><color key="backgroundColor" white="1" colorSpace="calibratedWhite"/><nil key="backgroundColor"/></label>
</subviews></view>)",
                                             "",
                                             R"(<systemColor name="labelColor"><color white="0.5" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/></systemColor>
<systemColor name="documentOnlyColor"><color red="0.25" green="0.5" blue="0.75" alpha="1" colorSpace="custom" customColorSpace="sRGB"/></systemColor>
<namedColor name="catalogueColor"><color red="1" green="0" blue="0" alpha="1" colorSpace="custom" customColorSpace="sRGB"/></namedColor>
<namedColor name="documentNamedColor"><color red="0" green="1" blue="0" alpha="1" colorSpace="custom" customColorSpace="sRGB"/></namedColor>)");
  // Parsed once and instantiated twice. The same parsed file must serve both appearances, so it
  // can't have fixed the system colours while reading.
  const UIInterfaceFile file = parsed(xml);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Has to precede the instantiation, so that the views are made under this appearance.
    setAppearance(*environment_, UIAppearance{dark, false});
    UIInterfaceInstance instance = instantiateInterfaceFile(file);
    const auto& views = instance.view->subviews();
    auto label = [&](std::size_t i) { return std::dynamic_pointer_cast<UILabel>(views[i]); };
    // UIKit's own value for the appearance, over the document's one-appearance copy.
    const AssetColor labelColor = *systemColorNamed("labelColor", UIAppearance{dark, false});
    EXPECT_EQ(label(0)->textColor()->rgba(), labelColor.rgba);
    // UIKit has no system colour of this name, so the document's own copy is used, the same in
    // light and dark.
    EXPECT_EQ(label(0)->backgroundColor()->rgba(), (std::array<double, 4>{0.25, 0.5, 0.75, 1}));
    // The catalogue's colour, by name; the document's copy where the catalogue lacks it.
    EXPECT_EQ(label(1)->textColor()->name(), "catalogueColor");
    EXPECT_EQ(label(1)->textColor()->rgba(), (std::array<double, 4>{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(label(1)->backgroundColor()->name(), "documentNamedColor");
    EXPECT_EQ(label(1)->backgroundColor()->rgba(), (std::array<double, 4>{0, 1, 0, 1}));
    // Neither has it: the label keeps its default colour, with a note.
    EXPECT_EQ(label(2)->textColor()->rgba(), (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_EQ(label(2)->backgroundColor()->rgba(),
              systemColorNamed("whiteColor", UIAppearance{dark, false})->rgba);
    // The label has a white background followed by a nil for the same key; the later nil wins and
    // leaves no colour.
    EXPECT_EQ(label(3)->backgroundColor(), nullptr);
    EXPECT_THAT(instance.notes,
                ElementsAre("MainInterface.storyboard:8: the colour \"nowhereColor\" is neither in "
                            "the asset catalogue nor in the storyboard's <resources>; the view "
                            "has none"));
  }
}

}  // namespace
}  // namespace platform
