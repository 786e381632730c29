#include "platform/uikit/storyboard/storyboard_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/storyboard_text.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::storyboardDocument;

// Every element, attribute and colour form the reader takes, in one scene.
constexpr std::string_view kEveryForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" toolsVersion="22155" targetRuntime="iOS.CocoaTouch" initialViewController="M4Y-Lb-cyx">
  <scenes>
    <scene sceneID="sc1-aa-bb1">
      <objects>
        <viewController id="other-vc" customClass="SomethingElse" sceneMemberID="viewController">
          <view key="view" id="ovw-aa-bb1"/>
        </viewController>
      </objects>
    </scene>
    <scene sceneID="cwh-vc-ff4">
      <objects>
        <viewController id="M4Y-Lb-cyx" customClass="NotificationViewController" customModule="ExpandedViewExtension" customModuleProvider="target" sceneMemberID="viewController">
          <layoutGuides>
            <viewControllerLayoutGuide type="top" id="top-lg-001"/>
            <viewControllerLayoutGuide type="bottom" id="bot-lg-002"/>
          </layoutGuides>
          <view key="view" contentMode="scaleToFill" simulatedAppContext="notificationCenter" id="S3S-Oj-5AN">
            <rect key="frame" x="0.0" y="0.0" width="375" height="300"/>
            <autoresizingMask key="autoresizingMask" widthSizable="YES" heightSizable="YES"/>
            <subviews>
              <imageView clipsSubviews="YES" userInteractionEnabled="NO" contentMode="scaleAspectFill" image="bg_man_pt" translatesAutoresizingMaskIntoConstraints="NO" id="img-aa-001">
                <rect key="frame" x="0.0" y="0.0" width="375" height="300"/>
              </imageView>
              <label opaque="NO" hidden="YES" alpha="0.5" contentMode="left" horizontalHuggingPriority="251" verticalHuggingPriority="252" horizontalCompressionResistancePriority="749" verticalCompressionResistancePriority="748" text="Title &amp; more" textAlignment="center" lineBreakMode="middleTruncation" numberOfLines="2" adjustsFontSizeToFit="YES" translatesAutoresizingMaskIntoConstraints="NO" id="lbl-aa-002">
                <rect key="frame" x="16" y="16.5" width="343" height="30"/>
                <fontDescription key="fontDescription" type="system" weight="semibold" pointSize="22"/>
                <color key="textColor" red="1" green="0.5" blue="0.25" alpha="0.75" colorSpace="custom" customColorSpace="displayP3"/>
                <nil key="highlightedColor"/>
              </label>
              <label lineBreakMode="wordWrap" id="lbl-aa-003">
                <rect key="frame" x="16" y="56" width="343" height="228"/>
                <string key="text">Two
lines</string>
                <fontDescription key="fontDescription" name="AppleSDGothicNeo-Medium" family="Apple SD Gothic Neo" pointSize="16"/>
                <color key="textColor" white="0.25" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>
              </label>
              <label lineBreakMode="tailTruncation" id="lbl-aa-004">
                <fontDescription key="fontDescription" type="boldSystem" pointSize="12"/>
                <color key="textColor" systemColor="labelColor"/>
                <color key="backgroundColor" systemColor="customDocumentColor"/>
              </label>
              <label lineBreakMode="headTruncation" id="lbl-aa-005">
                <rect key="frame" x="0" y="0" width="10" height="10"/>
                <fontDescription key="fontDescription" type="italicSystem" pointSize="13"/>
                <color key="textColor" xcode11CocoaTouchSystemColor="labelColor" cocoaTouchSystemColor="darkTextColor"/>
                <color key="backgroundColor" cocoaTouchSystemColor="whiteColor"/>
              </label>
              <label lineBreakMode="clip" id="lbl-aa-006">
                <rect key="frame" x="0" y="0" width="10" height="10"/>
                <fontDescription key="fontDescription" style="UICTFontTextStyleHeadline"/>
                <color key="textColor" name="sunflowerYellowThree"/>
                <color key="backgroundColor" red="0.5" green="0.5" blue="0.5" alpha="1" colorSpace="calibratedRGB"/>
              </label>
              <button opaque="NO" contentMode="scaleToFill" lineBreakMode="middleTruncation" id="btn-aa-007">
                <rect key="frame" x="1" y="2" width="3" height="4"/>
                <fontDescription key="fontDescription" type="boldSystem" pointSize="15"/>
                <color key="backgroundColor" white="1" alpha="0.5" colorSpace="calibratedWhite"/>
                <subviews>
                  <view customClass="GradientView" id="sub-aa-008">
                    <rect key="frame" x="0" y="0" width="3" height="4"/>
                  </view>
                </subviews>
              </button>
            </subviews>
            <viewLayoutGuide key="safeArea" id="2BE-c3-nQJ"/>
            <viewLayoutGuide key="layoutMargins" id="mrg-lg-003"/>
            <edgeInsets key="layoutMargins" top="1" left="2" bottom="3" right="4"/>
            <color key="backgroundColor" red="0.10588235294117647" green="0.16470588235294117" blue="0.22745098039215686" alpha="1" colorSpace="custom" customColorSpace="sRGB"/>
            <constraints>
              <constraint firstItem="lbl-aa-002" firstAttribute="leading" secondItem="2BE-c3-nQJ" secondAttribute="leading" constant="16" id="c01-aa-001"/>
              <constraint firstAttribute="trailingMargin" secondItem="lbl-aa-002" secondAttribute="trailing" relation="greaterThanOrEqual" constant="-8.5" priority="750" identifier="titleTrailing" id="c02-aa-002"/>
              <constraint firstItem="img-aa-001" firstAttribute="width" secondItem="img-aa-001" secondAttribute="height" multiplier="5:4" id="c03-aa-003"/>
              <constraint firstItem="lbl-aa-003" firstAttribute="top" secondItem="top-lg-001" secondAttribute="bottom" multiplier="0.5" id="c04-aa-004"/>
              <constraint firstItem="mrg-lg-003" firstAttribute="bottom" secondItem="lbl-aa-003" secondAttribute="baseline" relation="lessThanOrEqual" installed="NO" id="c05-aa-005"/>
            </constraints>
          </view>
          <connections>
            <outlet property="titleLabel" destination="lbl-aa-002" id="o01-aa-001"/>
            <action selector="tap:" destination="btn-aa-007" id="o02-aa-002"/>
            <outlet property="backgroundImage" destination="img-aa-001" id="o03-aa-003"/>
          </connections>
        </viewController>
      </objects>
    </scene>
  </scenes>
  <resources>
    <image name="bg_man_pt" width="375" height="300"/>
    <systemColor name="customDocumentColor">
      <color red="0.25" green="0.5" blue="0.75" alpha="1" colorSpace="custom" customColorSpace="sRGB"/>
    </systemColor>
    <namedColor name="sunflowerYellowThree">
      <color red="0.996" green="0.812" blue="0.188" alpha="1" colorSpace="custom" customColorSpace="sRGB"/>
    </namedColor>
  </resources>
</document>
)";

// `count` distinct attributes of an element, `a0="" a1="" ...`.
std::string attributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "a" + std::to_string(i) + "=\"\" ";
  return out;
}

UIInterfaceFile parsed(std::string_view xml) {
  std::shared_ptr<NSError> error;
  auto file = parseStoryboard(xml, "MainInterface.storyboard", &error);
  EXPECT_TRUE(file.has_value()) << (error ? error->localizedDescription() : "");
  return file.value_or(UIInterfaceFile{});
}

AssetColor color(std::string space, double r, double g, double b, double a) {
  return AssetColor{std::move(space), {r, g, b, a}};
}

TEST(StoryboardReaderTest, ReadsTheInitialControllerAndItsClass) {
  const UIInterfaceFile file = parsed(kEveryForm);
  EXPECT_EQ(file.name, "MainInterface.storyboard");
  EXPECT_EQ(file.viewController, "NotificationViewController");
  EXPECT_EQ(file.customModule, "ExpandedViewExtension");
  ASSERT_EQ(file.controllerLayoutGuides.size(), 2u);
  EXPECT_EQ(file.controllerLayoutGuides[0].id, "top-lg-001");
  EXPECT_EQ(file.controllerLayoutGuides[0].guide, NSLayoutItemGuide::kTopLayoutGuide);
  EXPECT_EQ(file.controllerLayoutGuides[1].guide, NSLayoutItemGuide::kBottomLayoutGuide);
}

TEST(StoryboardReaderTest, ReadsEveryViewAttribute) {
  const UIInterfaceFile file = parsed(kEveryForm);
  const UIInterfaceView& root = file.view;
  EXPECT_EQ(root.element, "view");
  EXPECT_EQ(root.id, "S3S-Oj-5AN");
  EXPECT_EQ(root.line, 18);
  EXPECT_EQ(root.frame, CGRectMake(0, 0, 375, 300));
  EXPECT_EQ(root.autoresizingMask, UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  EXPECT_EQ(root.layoutMargins, (UIEdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(root.backgroundColor->value, color("srgb", 27 / 255.0, 42 / 255.0, 58 / 255.0, 1));
  ASSERT_EQ(root.layoutGuides.size(), 2u);
  EXPECT_EQ(root.layoutGuides[0].id, "2BE-c3-nQJ");
  EXPECT_EQ(root.layoutGuides[0].guide, NSLayoutItemGuide::kSafeArea);
  EXPECT_EQ(root.layoutGuides[1].guide, NSLayoutItemGuide::kLayoutMargins);
  ASSERT_EQ(root.subviews.size(), 7u);

  const UIInterfaceView& image = root.subviews[0];
  EXPECT_EQ(image.className, "UIImageView");
  EXPECT_EQ(image.image, "bg_man_pt");
  EXPECT_EQ(image.contentMode, UIViewContentModeScaleAspectFill);
  EXPECT_TRUE(image.clipsSubviews);
  EXPECT_FALSE(image.userInteractionEnabled);
  EXPECT_FALSE(image.translatesAutoresizingMaskIntoConstraints);

  const UIInterfaceView& title = root.subviews[1];
  EXPECT_EQ(title.className, "UILabel");
  EXPECT_EQ(title.line, 25);
  EXPECT_EQ(title.frame, CGRectMake(16, 16.5, 343, 30));
  EXPECT_FALSE(title.opaque);
  EXPECT_TRUE(title.hidden);
  EXPECT_EQ(title.alpha, 0.5);
  EXPECT_EQ(title.contentMode, UIViewContentModeLeft);
  EXPECT_EQ(title.horizontalHuggingPriority, 251.0f);
  EXPECT_EQ(title.verticalHuggingPriority, 252.0f);
  EXPECT_EQ(title.horizontalCompressionResistancePriority, 749.0f);
  EXPECT_EQ(title.verticalCompressionResistancePriority, 748.0f);
  EXPECT_EQ(title.text, "Title & more");
  EXPECT_EQ(title.textAlignment, NSTextAlignmentCenter);
  EXPECT_EQ(title.lineBreakMode, NSLineBreakByTruncatingMiddle);
  EXPECT_EQ(title.numberOfLines, 2);
  EXPECT_EQ(title.adjustsFontSizeToFit, true);
  EXPECT_EQ(title.font, (UIInterfaceFont{UIInterfaceFont::Kind::kSystem, "", "", "semibold", 22}));
  EXPECT_EQ(title.textColor->value, color("display-p3", 1, 0.5, 0.25, 0.75));

  const UIInterfaceView& body = root.subviews[2];
  EXPECT_EQ(body.text, "Two\nlines");
  EXPECT_EQ(body.lineBreakMode, NSLineBreakByWordWrapping);
  EXPECT_EQ(body.font, (UIInterfaceFont{UIInterfaceFont::Kind::kNamed, "AppleSDGothicNeo-Medium",
                                        "Apple SD Gothic Neo", "", 16}));
  EXPECT_EQ(body.textColor->value, color("gray-gamma-22", 0.25, 0.25, 0.25, 1));

  const UIInterfaceView& system = root.subviews[3];
  EXPECT_EQ(system.frame, std::nullopt);
  EXPECT_EQ(system.font->kind, UIInterfaceFont::Kind::kBoldSystem);
  EXPECT_EQ(system.font->pointSize, 12);
  EXPECT_EQ(*system.textColor,
            (UIInterfaceColor{UIInterfaceColor::Kind::kSystem, "labelColor", std::nullopt}));
  // A system colour UIKit lacks resolves through the document's resources.
  EXPECT_EQ(*system.backgroundColor,
            (UIInterfaceColor{UIInterfaceColor::Kind::kSystem, "customDocumentColor",
                              color("srgb", 0.25, 0.5, 0.75, 1)}));

  const UIInterfaceView& fixed = root.subviews[4];
  EXPECT_EQ(fixed.lineBreakMode, NSLineBreakByTruncatingHead);
  EXPECT_EQ(fixed.font->kind, UIInterfaceFont::Kind::kItalicSystem);
  // The dynamic colour of files for iOS 13 and later wins over the fixed one beside it.
  EXPECT_EQ(fixed.textColor->name, "labelColor");
  EXPECT_EQ(*fixed.backgroundColor,
            (UIInterfaceColor{UIInterfaceColor::Kind::kSystem, "whiteColor", std::nullopt}));

  const UIInterfaceView& named = root.subviews[5];
  EXPECT_EQ(named.lineBreakMode, NSLineBreakByClipping);
  EXPECT_EQ(named.font, (UIInterfaceFont{UIInterfaceFont::Kind::kSystem, "", "", "semibold", 17}));
  EXPECT_EQ(*named.textColor, (UIInterfaceColor{UIInterfaceColor::Kind::kNamed,
                                                "sunflowerYellowThree",
                                                color("srgb", 0.996, 0.812, 0.188, 1)}));
  EXPECT_EQ(named.backgroundColor->value, color("srgb", 0.5, 0.5, 0.5, 1));

  // An element this platform does not make: a plain view with what every view has.
  const UIInterfaceView& button = root.subviews[6];
  EXPECT_EQ(button.element, "button");
  EXPECT_EQ(button.className, "UIView");
  EXPECT_EQ(button.frame, CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(button.font, std::nullopt);
  EXPECT_EQ(button.lineBreakMode, std::nullopt);
  EXPECT_EQ(button.backgroundColor->value, color("gray-gamma-22", 1, 1, 1, 0.5));
  ASSERT_EQ(button.subviews.size(), 1u);
  EXPECT_EQ(button.subviews[0].className, "UIView");
}

TEST(StoryboardReaderTest, KeepsConstraintsOnTheViewThatHoldsThem) {
  const UIInterfaceFile file = parsed(kEveryForm);
  const auto& constraints = file.view.constraints;
  ASSERT_EQ(constraints.size(), 5u);
  EXPECT_EQ(constraints[0].id, "c01-aa-001");
  EXPECT_EQ(constraints[0].firstItem, "lbl-aa-002");
  EXPECT_EQ(constraints[0].firstAttribute, NSLayoutAttributeLeading);
  EXPECT_EQ(constraints[0].secondItem, "2BE-c3-nQJ");
  EXPECT_EQ(constraints[0].secondAttribute, NSLayoutAttributeLeading);
  EXPECT_EQ(constraints[0].relation, NSLayoutRelationEqual);
  EXPECT_EQ(constraints[0].multiplier, 1.0);
  EXPECT_EQ(constraints[0].constant, 16.0);
  EXPECT_EQ(constraints[0].priority, UILayoutPriorityRequired);
  EXPECT_TRUE(constraints[0].active);

  EXPECT_EQ(constraints[1].firstItem, "");  // the holding view
  EXPECT_EQ(constraints[1].firstAttribute, NSLayoutAttributeTrailingMargin);
  EXPECT_EQ(constraints[1].relation, NSLayoutRelationGreaterThanOrEqual);
  EXPECT_EQ(constraints[1].constant, -8.5);
  EXPECT_EQ(constraints[1].priority, 750.0f);
  EXPECT_EQ(constraints[1].identifier, "titleTrailing");

  EXPECT_EQ(constraints[2].multiplier, 1.25);  // "5:4"
  EXPECT_EQ(constraints[3].secondItem, "top-lg-001");
  EXPECT_EQ(constraints[3].multiplier, 0.5);
  EXPECT_EQ(constraints[4].secondAttribute, NSLayoutAttributeLastBaseline);
  EXPECT_EQ(constraints[4].relation, NSLayoutRelationLessThanOrEqual);
  EXPECT_FALSE(constraints[4].active);
  EXPECT_EQ(constraints[4].line, 75);
}

TEST(StoryboardReaderTest, OutletsAreKeptInTheDocumentsOrder) {
  const UIInterfaceFile file = parsed(kEveryForm);
  ASSERT_EQ(file.outlets.size(), 2u);  // the action is no outlet
  EXPECT_EQ(file.outlets[0].property, "titleLabel");
  EXPECT_EQ(file.outlets[0].destination, "lbl-aa-002");
  EXPECT_EQ(file.outlets[0].line, 79);
  EXPECT_EQ(file.outlets[1].property, "backgroundImage");
  EXPECT_EQ(file.outlets[1].destination, "img-aa-001");
}

TEST(StoryboardReaderTest, NotesWhatItMakesInAWayOfItsOwn) {
  const UIInterfaceFile file = parsed(kEveryForm);
  EXPECT_THAT(
      file.notes,
      ElementsAre(
          "MainInterface.storyboard:38: <label id=\"lbl-aa-004\">: it has no <rect "
          "key=\"frame\">; it takes its superview's bounds",
          "MainInterface.storyboard:55: <button id=\"btn-aa-007\">: this platform makes no "
          "button; it is made as a plain UIView with its frame, colour and subviews",
          "MainInterface.storyboard:60: <view id=\"sub-aa-008\">: the class GradientView is not "
          "one this platform has; it is made as a UIView"));
}

TEST(StoryboardReaderTest, NotesAnAttributedTextItDoesNotRead) {
  const UIInterfaceFile file = parsed(storyboardDocument(R"(<view key="view" id="r-1"><rect key="frame" x="0" y="0" width="1" height="1"/><subviews>
<label text="plain" id="l-1"><rect key="frame" x="0" y="0" width="1" height="1"/>
<attributedString key="attributedText"><fragment content="styled"/></attributedString>
</label></subviews></view>)"));
  EXPECT_EQ(file.view.subviews.at(0).text, "plain");
  EXPECT_THAT(file.notes, ElementsAre("MainInterface.storyboard:7: <attributedString "
                                      "key=\"attributedText\">: a label's attributed text is not "
                                      "read here; it shows its text attribute"));
}

// A root view with one subview `subview`, for the table of faults.
std::string withSubview(std::string_view subview) {
  return storyboardDocument(std::string(R"(<view key="view" id="root-vw-001">
<rect key="frame" x="0" y="0" width="375" height="300"/>
<subviews>
)") + std::string(subview) + "\n</subviews>\n</view>");
}

// Views nested `depth` deep, the root at depth 1.
std::string nested(std::size_t depth) {
  std::string view;
  for (std::size_t i = 0; i < depth; ++i) {
    view += (i == 0 ? R"(<view key="view" id="v)" : R"(<view id="v)") + std::to_string(i) +
            R"("><rect key="frame" x="0" y="0" width="1" height="1"/><subviews>)";
  }
  for (std::size_t i = 0; i < depth; ++i) view += "</subviews></view>";
  return storyboardDocument(view);
}

TEST(StoryboardReaderTest, BrokenStoryboardsSayWhatAndWhere) {
  const std::string kLabel = R"(<label id="lbl-aa-001" )";
  const struct {
    std::string xml;
    std::string message;
  } kCases[] = {
      {"", "MainInterface.storyboard:1:1: is not valid XML (Document is empty)"},
      {"<document>\n<scenes>\n</document>", "MainInterface.storyboard:3:12: is not valid XML"},
      {"{\"view\": {}}", "MainInterface.storyboard:1:1: is not valid XML"},
      {"<plist version=\"1.0\"/>",
       "MainInterface.storyboard:1: <plist>: expected the document element <document>"},
      {R"(<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB"/>)",
       "MainInterface.storyboard:1: <document> type=\"com.apple.InterfaceBuilder3.CocoaTouch.XIB\": "
       "expected type=\"com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB\""},
      {R"(<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB"/>)",
       "<document>: expected initialViewController=\"ID\""},
      {R"(<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" initialViewController="x"><scenes/></document>)",
       "<document> initialViewController=\"x\": expected the id of an object that a scene holds"},
      {R"(<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" initialViewController="x"><scenes><scene><objects>
<navigationController id="x"/></objects></scene></scenes></document>)",
       "MainInterface.storyboard:2: <navigationController id=\"x\">: expected a <viewController>, "
       "as a content extension's initial view controller is, not a <navigationController>"},
      {storyboardDocument(""), "MainInterface.storyboard:4: <viewController id=\"M4Y-Lb-cyx\">: "
                               "expected its root view, a <view key=\"view\"> inside"},
      {storyboardDocument(R"(<view key="view"/>)"),
       "MainInterface.storyboard:5: <view key=\"view\">: expected the attribute id"},
      {storyboardDocument(R"(<view key="view" id="a"/><view key="view" id="b"/>)"),
       "<view key=\"view\" id=\"b\">: expected one root view, found a second"},
      {withSubview(R"(<view id="root-vw-001"/>)"),
       "MainInterface.storyboard:8: <view id=\"root-vw-001\"> id=\"root-vw-001\": expected an id "
       "of its own; line 5 has the same"},
      {withSubview(kLabel + R"(lineBreakMode="truncateTail"/>)"),
       "MainInterface.storyboard:8: <label id=\"lbl-aa-001\"> lineBreakMode=\"truncateTail\": "
       "expected one of wordWrap, characterWrap, clip, headTruncation, tailTruncation, "
       "middleTruncation"},
      {withSubview(kLabel + R"(lineBreakMode="4"/>)"), "expected one of wordWrap"},
      {withSubview(kLabel + R"(textAlignment="centre"/>)"),
       "textAlignment=\"centre\": expected one of natural, left, center, right, justified"},
      {withSubview(kLabel + R"(numberOfLines="-1"/>)"),
       "numberOfLines=\"-1\": expected a whole number from 0 to 100000"},
      {withSubview(kLabel + R"(numberOfLines="1.5"/>)"), "expected a whole number"},
      {withSubview(kLabel + R"(hidden="true"/>)"), "hidden=\"true\": expected YES or NO"},
      {withSubview(kLabel + R"(alpha="1.5"/>)"), "alpha=\"1.5\": expected a number from 0 to 1"},
      {withSubview(kLabel + R"(contentMode="fill"/>)"),
       "contentMode=\"fill\": expected one of scaleToFill, scaleAspectFit"},
      {withSubview(kLabel + R"(horizontalHuggingPriority="1001"/>)"),
       "expected a number from 1 to 1000"},
      {withSubview(kLabel + "text=\"" + std::string(64 * 1024 + 1, 'x') + "\"/>"),
       "text=\"xxxxx"},
      {withSubview(R"(<view text="Title" id="v-1"/>)"),
       "<view id=\"v-1\"> text=\"Title\": expected only on a label; this is a UIView"},
      {withSubview(R"(<imageView numberOfLines="2" id="v-1"/>)"),
       "numberOfLines=\"2\": expected only on a label; this is a UIImageView"},
      {withSubview(kLabel + R"(image="bg_man_pt"/>)"),
       "image=\"bg_man_pt\": expected only on an image view; this is a UILabel"},
      {withSubview(R"(<view id="v-1"><fontDescription key="fontDescription" type="system" pointSize="17"/></view>)"),
       "<fontDescription key=\"fontDescription\">: expected only on a label; this is a UIView"},
      {withSubview(R"(<view id="v-1"><color key="textColor" white="1" colorSpace="calibratedWhite"/></view>)"),
       "<color key=\"textColor\">: expected only on a label; this is a UIView"},
      {withSubview(R"(<view id="v-1"><rect key="frame" x="0" y="0" width="-1" height="3"/></view>)"),
       "MainInterface.storyboard:8: <rect key=\"frame\"> width=\"-1\": expected a number from 0 "
       "to 100000"},
      {withSubview(R"(<view id="v-1"><rect key="frame" x="0" y="0" width="1"/></view>)"),
       "<rect key=\"frame\">: expected the attribute height"},
      {withSubview(R"(<view id="v-1"><rect key="frame" x="1e400" y="0" width="1" height="1"/></view>)"),
       "x=\"1e400\": expected a number from -100000 to 100000"},
      {withSubview(kLabel + R"(><fontDescription key="fontDescription" type="heavySystem" pointSize="1"/></label>)"),
       "type=\"heavySystem\": expected system, boldSystem or italicSystem"},
      {withSubview(kLabel + R"(><fontDescription key="fontDescription" type="system" pointSize="0"/></label>)"),
       "pointSize=\"0\": expected a number from 0.001 to 1000"},
      {withSubview(kLabel + R"(><fontDescription key="fontDescription" type="system" weight="fat" pointSize="3"/></label>)"),
       "weight=\"fat\": expected a weight"},
      {withSubview(kLabel + R"(><fontDescription key="fontDescription" family="Helvetica"/></label>)"),
       "<fontDescription key=\"fontDescription\">: expected type=\"system|boldSystem|italicSystem\""},
      {withSubview(kLabel + R"(><color key="textColor" red="1" green="1" blue="1" alpha="1" colorSpace="custom" customColorSpace="adobeRGB1998"/></label>)"),
       "customColorSpace=\"adobeRGB1998\": expected a colour space of sRGB, displayP3"},
      {withSubview(kLabel + R"(><color key="textColor" red="1" green="1" alpha="1" colorSpace="custom" customColorSpace="sRGB"/></label>)"),
       "<color key=\"textColor\">: expected the attribute blue"},
      {withSubview(kLabel + R"(><color key="textColor" red="2" green="1" blue="1" colorSpace="custom" customColorSpace="sRGB"/></label>)"),
       "red=\"2\": expected a number from 0 to 1"},
      {withSubview(kLabel + R"(><color key="textColor" red="1" green="1" blue="1"/></label>)"),
       "<color key=\"textColor\">: expected a colour: red, green, blue and alpha with colorSpace"},
      {withSubview(kLabel + R"(><color key="textColor" systemColor="systemMauveColor"/></label>)"),
       "systemColor=\"systemMauveColor\": expected the name of one of UIKit's system colours, or "
       "of a <systemColor> in the document's <resources>"},
      {withSubview(kLabel + R"(><color key="textColor" cocoaTouchSystemColor="mauveColor"/></label>)"),
       "cocoaTouchSystemColor=\"mauveColor\": expected the name of one of UIKit's colours"},
      {withSubview(R"(<view id="v-1"><color key="tintColor" red="1"/></view>)"),
       "<color key=\"tintColor\">: expected a colour"},
      {withSubview(R"(<view id="v-1"><viewLayoutGuide key="readableContent" id="g-1"/></view>)"),
       "key=\"readableContent\": expected one of safeArea, layoutMargins"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="height" constant="3"/></constraints></view>)"),
       "<constraint>: expected the attribute id"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="tallness" id="c-1"/></constraints></view>)"),
       "<constraint id=\"c-1\"> firstAttribute=\"tallness\": expected a layout attribute"},
      {withSubview(R"(<view id="v-1"><constraints><constraint constant="3" id="c-1"/></constraints></view>)"),
       "<constraint id=\"c-1\">: expected the attribute firstAttribute"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="top" secondItem="v-1" id="c-1"/></constraints></view>)"),
       "expected secondAttribute with secondItem"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="top" secondItem="v-1" secondAttribute="top" relation="atMost" id="c-1"/></constraints></view>)"),
       "relation=\"atMost\": expected one of lessThanOrEqual, greaterThanOrEqual"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="width" secondItem="v-1" secondAttribute="height" multiplier="4:0" id="c-1"/></constraints></view>)"),
       "multiplier=\"4:0\": expected a ratio whose second number is not 0"},
      {withSubview(R"(<view id="v-1"><constraints><constraint firstAttribute="top" secondItem="gone-id" secondAttribute="top" id="c-1"/></constraints></view>)"),
       "MainInterface.storyboard:8: <constraint id=\"c-1\"> secondItem=\"gone-id\": expected the "
       "id of a view or layout guide of the scene"},
      {withSubview(R"(<view id="v-1"><constraints><tally id="c-1"/></constraints></view>)"),
       "<tally id=\"c-1\">: expected only <constraint> elements in <constraints>"},
      {storyboardDocument(R"(<view key="view" id="r-1"/>)", R"(<outlet destination="r-1" id="o-1"/>)"),
       "MainInterface.storyboard:6: <outlet id=\"o-1\">: expected the attribute property"},
      {storyboardDocument(R"(<view key="view" id="r-1"/>)", R"(<outlet property="titleLabel" id="o-1"/>)"),
       "<outlet id=\"o-1\">: expected the attribute destination"},
      {storyboardDocument(R"(<view key="view" id="r-1"/>)", "",
                          R"(<systemColor name="x"><colour/></systemColor>)"),
       "<systemColor>: expected a <color> inside"},
      {storyboardDocument(R"(<view key="view" id="r-1"/>)", "", "", R"(customClass="")"),
       "<viewController id=\"M4Y-Lb-cyx\"> customClass=\"\": expected a name, not the empty text"},
      {nested(kInterfaceFileMaxViewDepth + 1), "expected views nested at most 32 deep"},
      {"<!DOCTYPE document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>\n" +
           storyboardDocument(R"(<view key="view" id="&b;"/>)").substr(39),
       "MainInterface.storyboard:1: <!DOCTYPE>: expected no document type declaration"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE document SYSTEM \"http://127.0.0.1:9/evil.dtd\">\n<document/>",
       "MainInterface.storyboard:2: <!DOCTYPE>: expected no document type declaration"},
      {withSubview(R"(<label id="v-1" text="&undefined;"/>)"),
       "MainInterface.storyboard:8:34: is not valid XML (Entity 'undefined' not defined)"},
      {withSubview("<label id=\"v-1\" text=\"\xff\"/>"),
       "MainInterface.storyboard:8:23: is not valid XML (Input is not proper UTF-8"},
      // Counted before libxml2 reads the document, whose check of an element's attributes
      // takes time in the square of their number.
      {withSubview("<label id=\"v-1\" " + attributes(200'000) + "/>"),
       "MainInterface.storyboard:8: expected an element with at most 128 attributes"},
      {withSubview("<label id=\"v-1\" " + attributes(128) + "/>"),
       "MainInterface.storyboard:8: expected an element with at most 128 attributes"},
      {withSubview("<label id=\"v-1\"/>" + [] {
         std::string many;
         for (int i = 0; i < 100'000; ++i) many += "<x/>";
         return many;
       }()),
       "MainInterface.storyboard:8: expected at most 100000 elements in the document"},
      // In an encoding where markup is not ASCII bytes, the count could not see it.
      {"<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?>\n<document/>",
       "MainInterface.storyboard: expected a storyboard in UTF-8 or UTF-16, as Interface Builder "
       "writes it, not EBCDIC-US"},
      {std::string("\x4C\x6F\xA7\x94\x40\xA5\x85\x99", 8),
       "MainInterface.storyboard: expected a storyboard in UTF-8 or UTF-16, as Interface Builder "
       "writes it, not EBCDIC"},
      // UTF-32 without a byte-order mark, declared "UTF-32", which libxml2 would read on
      // in the other byte order after the declaration.
      {[] {
         std::string wide;
         for (const char c : withSubview(R"(<label id="v-1"/>)")) {
           wide += std::string("\0\0\0", 3) + c;
         }
         const std::string declared = "encoding=\"UTF-8\"";
         std::string marked;
         for (const char c : std::string_view("encoding=\"UTF-32\"")) marked += std::string("\0\0\0", 3) + c;
         std::string plain;
         for (const char c : declared) plain += std::string("\0\0\0", 3) + c;
         wide.replace(wide.find(plain), plain.size(), marked);
         return wide;
       }(),
       "MainInterface.storyboard: expected a storyboard in UTF-8 or UTF-16, as Interface Builder "
       "writes it, not UTF-32"},
      // The encoding layer's own words, in the one message: a UTF-16 surrogate unpaired.
      {[] {
         std::string wide = "\xFF\xFE";
         for (const char c : withSubview(R"(<label id="v-1" text="x"/>)")) wide += std::string{c, '\0'};
         wide.replace(wide.find(std::string("x\0\"\0", 4)), 2, std::string("\x00\xD8", 2));
         return wide;
       }(),
       "is not valid XML (input conversion failed due to input error, bytes 0x00 0xD8 0x22 0x00)"},
      // Counted in characters: a code unit whose byte is a quote or ">" is neither.
      {[] {
         std::string wide = "\xFF\xFE";
         for (const char c : withSubview("<label id=\"v-1\" x=\"!\" " + attributes(200) + "/>")) {
           wide += std::string{c, '\0'};
         }
         wide.replace(wide.find(std::string("!\0", 2)), 2, std::string("\x00\x22", 2));  // U+2200
         return wide;
       }(),
       "MainInterface.storyboard:8: expected an element with at most 128 attributes"},
      {[] {
         std::string wide = "\xFF\xFE";
         for (const char c : withSubview("<label x!=\"\" " + attributes(200) + "/>")) {
           wide += std::string{c, '\0'};
         }
         wide.replace(wide.find(std::string("!\0", 2)), 2, std::string("\x00\x3E", 2));  // U+3E00
         return wide;
       }(),
       "MainInterface.storyboard:8: expected an element with at most 128 attributes"},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& test = kCases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + test.xml.substr(0, 300));
    std::shared_ptr<NSError> error;
    EXPECT_EQ(parseStoryboard(test.xml, "MainInterface.storyboard", &error), std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), kInterfaceFileCorruptError);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
  }
}

TEST(StoryboardReaderTest, TheViewBoundsHoldAtTheirEdge) {
  EXPECT_TRUE(parseStoryboard(nested(kInterfaceFileMaxViewDepth), "s", nullptr).has_value());
  // 126 attributes besides the key and the id.
  EXPECT_TRUE(parseStoryboard(
      storyboardDocument(R"(<view key="view" id="r-1" )" + attributes(126) + "/>"), "s", nullptr));
  // The same document in UTF-16, as some editors save it, counts the same.
  std::string wide = "\xFF\xFE";
  for (const char c : storyboardDocument(R"(<view key="view" id="r-1" )" + attributes(126) + "/>")) {
    wide += std::string{c, '\0'};
  }
  EXPECT_TRUE(parseStoryboard(wide, "s", nullptr));

  std::string many = R"(<view key="view" id="root"><subviews>)";
  for (std::size_t i = 1; i < kInterfaceFileMaxViews; ++i) {
    many += R"(<view id="v)" + std::to_string(i) + R"("/>)";
  }
  EXPECT_TRUE(parseStoryboard(storyboardDocument(many + "</subviews></view>"), "s", nullptr));
  many += R"(<view id="one-too-many"/>)";
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(parseStoryboard(storyboardDocument(many + "</subviews></view>"), "s", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->localizedDescription(),
              HasSubstr("<view id=\"one-too-many\">: expected at most 1000 views in the file"));
}

TEST(StoryboardReaderTest, ReadsFilesWithinTheirSizeBound) {
  testing::TempDir dir;
  const std::string good = storyboardDocument(R"(<view key="view" id="r-1"/>)");
  const struct {
    std::string name;
    std::string text;  // empty: no file at all
    long code;         // 0: read
    std::string message;
  } kCases[] = {
      {"good.storyboard", good, 0, ""},
      {"missing.storyboard", "", kInterfaceFileReadError, "missing.storyboard: cannot be read: No such file or directory"},
      {"large.storyboard", good + std::string(kStoryboardMaxBytes, ' '), kInterfaceFileReadError,
       "large.storyboard: cannot be read: it is larger than 4194304 bytes"},
      {"broken.storyboard", "<document", kInterfaceFileCorruptError,
       "broken.storyboard:1:10: is not valid XML"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    if (!test.text.empty()) dir.writeFile(test.name, test.text);
    std::shared_ptr<NSError> error;
    auto file = readStoryboard(dir.path() / test.name, &error);
    if (test.code == 0) {
      ASSERT_TRUE(file.has_value()) << error->localizedDescription();
      EXPECT_EQ(file->name, (dir.path() / test.name).string());
      continue;
    }
    EXPECT_EQ(file, std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), test.code);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
  }
  // A folder in the file's place.
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(readStoryboard(dir.path(), &error));
  EXPECT_THAT(error->localizedDescription(), HasSubstr(": cannot be read: it is a directory, not a regular file"));
  EXPECT_EQ(error->code(), kInterfaceFileReadError);
}

// The reader keeps no state between calls: threads may read storyboards at the same time.
TEST(StoryboardReaderTest, ThreadsReadAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> read{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&read, i] {
      for (int j = 0; j < 20; ++j) {
        const bool good = (i + j) % 2 == 0;
        auto file = parseStoryboard(good ? std::string(kEveryForm) : std::string("<document"),
                                    "s", nullptr);
        if (file.has_value() == good) ++read;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read.load(), 80);
}

TEST(StoryboardReaderTest, ReadsTheBundlesOwnStoryboard) {
  std::shared_ptr<NSError> error;
  auto file = readStoryboard(
      NE_SOURCE_DIR "/bundles/ExpandedViewExtension/Base.lproj/MainInterface.storyboard", &error);
  ASSERT_TRUE(file.has_value()) << error->localizedDescription();
  EXPECT_EQ(file->viewController, "NotificationViewController");
  EXPECT_EQ(file->customModule, "ExpandedViewExtension");
  EXPECT_TRUE(file->notes.empty());
  ASSERT_EQ(file->view.subviews.size(), 3u);
  EXPECT_EQ(file->view.subviews[0].className, "UIImageView");
  EXPECT_EQ(file->view.subviews[1].text, "Title");
  EXPECT_EQ(file->view.subviews[2].numberOfLines, 0);
  EXPECT_EQ(file->view.constraints.size(), 11u);
  ASSERT_EQ(file->outlets.size(), 3u);
  EXPECT_EQ(file->outlets[0].property, "backgroundImage");
  EXPECT_EQ(file->outlets[1].property, "titleLabel");
  EXPECT_EQ(file->outlets[2].property, "contentLabel");
}

}  // namespace
}  // namespace platform
