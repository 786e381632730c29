#include "platform/uikit/interface_file.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <climits>
#include <cmath>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/foundation/json_document.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {
namespace {

// Each view level takes two JSON levels (the view and its "subviews" list) below the
// top-level object; one more for a view's own lists and objects.
constexpr std::size_t kMaxJSONDepth = 2 * kInterfaceFileMaxViewDepth + 2;
constexpr std::size_t kMaxNameBytes = 255;

constexpr struct {
  std::string_view name;
  UIViewContentMode mode;
} kContentModes[] = {
    {"scaleToFill", UIViewContentModeScaleToFill},
    {"scaleAspectFit", UIViewContentModeScaleAspectFit},
    {"scaleAspectFill", UIViewContentModeScaleAspectFill},
    {"redraw", UIViewContentModeRedraw},
    {"center", UIViewContentModeCenter},
    {"top", UIViewContentModeTop},
    {"bottom", UIViewContentModeBottom},
    {"left", UIViewContentModeLeft},
    {"right", UIViewContentModeRight},
    {"topLeft", UIViewContentModeTopLeft},
    {"topRight", UIViewContentModeTopRight},
    {"bottomLeft", UIViewContentModeBottomLeft},
    {"bottomRight", UIViewContentModeBottomRight},
};

constexpr std::string_view kViewClasses[] = {"UIView", "UILabel", "UIImageView"};
constexpr std::string_view kLabelKeys[] = {"text",          "textColor",     "font",
                                           "numberOfLines", "lineBreakMode", "textAlignment"};
constexpr std::string_view kImageViewKeys[] = {"image"};

std::optional<double> numberOf(const boost::json::value& value) {
  if (const auto* i = value.if_int64()) return static_cast<double>(*i);
  if (const auto* u = value.if_uint64()) return static_cast<double>(*u);
  if (const auto* d = value.if_double()) return *d;
  return std::nullopt;
}

std::optional<long> integerOf(const boost::json::value& value) {
  if (const auto* i = value.if_int64()) return static_cast<long>(*i);
  if (const auto* u = value.if_uint64()) {
    if (*u > static_cast<std::uint64_t>(LONG_MAX)) return std::nullopt;
    return static_cast<long>(*u);
  }
  // Writers that keep every number a double give 4.0 for 4.
  if (const auto* d = value.if_double()) {
    if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) > 1e15) return std::nullopt;
    return static_cast<long>(*d);
  }
  return std::nullopt;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<double, 4>> parseHexColor(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  std::array<double, 4> rgba{0.0, 0.0, 0.0, 1.0};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    const int high = hexDigit(text[1 + 2 * i]);
    const int low = hexDigit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    rgba[i] = static_cast<double>(high * 16 + low) / 255.0;
  }
  return rgba;
}

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads the parsed document into the description, stopping at the first fault.
class Reader {
 public:
  explicit Reader(std::string_view fileName) : fileName_(fileName) {}

  bool readFile(const boost::json::value& root, UIInterfaceFile& file) {
    const auto* top = root.if_object();
    if (top == nullptr)
      return fail("", "the file holds " + std::string(JSONKindName(root)) + ", not an object");
    if (auto it = top->find("viewController"); it != top->end() && !it->value().is_null()) {
      if (!readName(it->value(), "viewController", file.viewController.emplace())) return false;
    }
    auto view = top->find("view");
    if (view == top->end() || view->value().is_null()) return fail("", "\"view\" is missing");
    return readView(view->value(), "view", 1, file.view);
  }

  std::shared_ptr<NSError> error() const { return error_; }

 private:
  bool fail(std::string_view where, std::string_view what) {
    std::string description(fileName_);
    description.append(": ");
    if (!where.empty()) description.append(where).append(": ");
    description.append(what);
    error_ = NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileCorruptError, description);
    return false;
  }

  bool readName(const boost::json::value& value, const std::string& where, std::string& out) {
    const auto* text = value.if_string();
    if (text == nullptr)
      return fail(where, "needs a string, not " + std::string(JSONKindName(value)));
    if (text->empty()) return fail(where, "is empty");
    if (text->size() > kMaxNameBytes) {
      return fail(where, "is longer than " + std::to_string(kMaxNameBytes) + " bytes");
    }
    out.assign(text->data(), text->size());
    return true;
  }

  bool readText(const boost::json::value& value, const std::string& where, std::string& out) {
    const auto* text = value.if_string();
    if (text == nullptr)
      return fail(where, "needs a string, not " + std::string(JSONKindName(value)));
    if (text->size() > kInterfaceFileMaxTextBytes) {
      return fail(where, "is longer than " + std::to_string(kInterfaceFileMaxTextBytes) + " bytes");
    }
    out.assign(text->data(), text->size());
    return true;
  }

  bool readColor(const boost::json::value& value, const std::string& where,
                 std::optional<std::array<double, 4>>& out) {
    const auto* text = value.if_string();
    if (text == nullptr) {
      return fail(where, "needs a colour \"#RRGGBB\" or \"#RRGGBBAA\", not " +
                             std::string(JSONKindName(value)));
    }
    out = parseHexColor(*text);
    if (!out) return fail(where, "needs a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
    return true;
  }

  bool readInteger(const boost::json::value& value, const std::string& where, long lowest,
                   long highest, long& out) {
    std::optional<long> number = integerOf(value);
    if (!number || *number < lowest || *number > highest) {
      return fail(where, "needs a whole number from " + std::to_string(lowest) + " to " +
                             std::to_string(highest));
    }
    out = *number;
    return true;
  }

  bool readFrame(const boost::json::value& value, const std::string& where, CGRect& out) {
    const auto* list = value.if_array();
    if (list == nullptr || list->size() != 4) {
      return fail(where, "needs a list of 4 numbers [x, y, width, height]");
    }
    std::array<double, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
      std::optional<double> number = numberOf((*list)[i]);
      const bool isSize = i >= 2;
      if (!number || !std::isfinite(*number) || std::fabs(*number) > kInterfaceFileMaxCoordinate ||
          (isSize && *number < 0.0)) {
        static constexpr std::string_view kNames[] = {"x", "y", "width", "height"};
        return fail(where, std::string(kNames[i]) + " needs a number " +
                               (isSize ? "from 0" : "from -100000") + " to 100000");
      }
      numbers[i] = *number;
    }
    out = CGRectMake(numbers[0], numbers[1], numbers[2], numbers[3]);
    return true;
  }

  bool readFont(const boost::json::value& value, const std::string& where, UIInterfaceFont& out) {
    const auto* fields = value.if_object();
    if (fields == nullptr) {
      return fail(where, "needs an object {\"name\", \"size\"} or {\"system\": true, \"size\"}");
    }
    bool system = false;
    if (auto it = fields->find("system"); it != fields->end() && !it->value().is_null()) {
      const bool* flag = it->value().if_bool();
      if (flag == nullptr) return fail(where + " > system", "needs true or false");
      system = *flag;
    }
    auto name = fields->find("name");
    const bool hasName = name != fields->end() && !name->value().is_null();
    if (system == hasName) {
      return fail(where, "needs either a face \"name\" or \"system\": true");
    }
    if (hasName && !readName(name->value(), where + " > name", out.name.emplace())) return false;
    auto size = fields->find("size");
    if (size == fields->end() || size->value().is_null()) return fail(where, "\"size\" is missing");
    std::optional<double> points = numberOf(size->value());
    if (!points || !std::isfinite(*points) || *points <= 0.0 ||
        *points > kInterfaceFileMaxFontSize) {
      return fail(where + " > size", "needs a number of points above 0, at most 1000");
    }
    out.size = *points;
    return true;
  }

  bool readView(const boost::json::value& value, const std::string& where, std::size_t depth,
                UIInterfaceView& view) {
    if (depth > kInterfaceFileMaxViewDepth) {
      return fail(where, "views are nested deeper than " +
                             std::to_string(kInterfaceFileMaxViewDepth) + " levels");
    }
    if (++viewCount_ > kInterfaceFileMaxViews) {
      return fail(where,
                  "the file holds more than " + std::to_string(kInterfaceFileMaxViews) + " views");
    }
    const auto* fields = value.if_object();
    if (fields == nullptr) {
      return fail(where, "needs a view object, not " + std::string(JSONKindName(value)));
    }
    view.where = where;
    auto field = [&](std::string_view key) -> const boost::json::value* {
      auto it = fields->find(key);
      if (it == fields->end() || it->value().is_null()) return nullptr;
      return &it->value();
    };
    auto at = [&](std::string_view key) { return where + " > " + std::string(key); };

    if (const auto* v = field("class")) {
      if (!readName(*v, at("class"), view.className)) return false;
      if (!contains(kViewClasses, view.className)) {
        return fail(at("class"), "\"" + view.className +
                                     "\" is not a view class (UIView, UILabel or UIImageView)");
      }
    }
    const bool isLabel = view.className == "UILabel";
    const bool isImageView = view.className == "UIImageView";
    for (const auto& entry : *fields) {
      if (entry.value().is_null()) continue;
      if ((!isLabel && contains(kLabelKeys, entry.key())) ||
          (!isImageView && contains(kImageViewKeys, entry.key()))) {
        return fail(at(entry.key()), "is not a key of a " + view.className);
      }
    }
    if (const auto* v = field("outlet")) {
      if (!readName(*v, at("outlet"), view.outlet.emplace())) return false;
      if (!outlets_.insert(*view.outlet).second) {
        return fail(at("outlet"), "\"" + *view.outlet + "\" connects a second view");
      }
    }
    if (const auto* v = field("frame"); v != nullptr && !readFrame(*v, at("frame"), view.frame)) {
      return false;
    }
    if (const auto* v = field("backgroundColor");
        v != nullptr && !readColor(*v, at("backgroundColor"), view.backgroundColor)) {
      return false;
    }
    if (const auto* v = field("hidden")) {
      const bool* flag = v->if_bool();
      if (flag == nullptr) return fail(at("hidden"), "needs true or false");
      view.hidden = *flag;
    }
    if (const auto* v = field("contentMode")) {
      const auto* name = v->if_string();
      const auto* known = name == nullptr
                              ? nullptr
                              : std::find_if(std::begin(kContentModes), std::end(kContentModes),
                                             [&](const auto& mode) { return mode.name == *name; });
      if (known == nullptr || known == std::end(kContentModes)) {
        return fail(at("contentMode"),
                    "needs a content mode name such as \"scaleToFill\" or \"scaleAspectFill\"");
      }
      view.contentMode = known->mode;
    }
    if (const auto* v = field("text");
        v != nullptr && !readText(*v, at("text"), view.text.emplace())) {
      return false;
    }
    if (const auto* v = field("textColor");
        v != nullptr && !readColor(*v, at("textColor"), view.textColor)) {
      return false;
    }
    if (const auto* v = field("font");
        v != nullptr && !readFont(*v, at("font"), view.font.emplace())) {
      return false;
    }
    long number = 0;
    if (const auto* v = field("numberOfLines")) {
      if (!readInteger(*v, at("numberOfLines"), 0, kInterfaceFileMaxNumberOfLines, number)) {
        return false;
      }
      view.numberOfLines = number;
    }
    if (const auto* v = field("lineBreakMode")) {
      if (!readInteger(*v, at("lineBreakMode"), NSLineBreakByWordWrapping,
                       NSLineBreakByTruncatingMiddle, number)) {
        return false;
      }
      view.lineBreakMode = static_cast<NSLineBreakMode>(number);
    }
    if (const auto* v = field("textAlignment")) {
      if (!readInteger(*v, at("textAlignment"), NSTextAlignmentLeft, NSTextAlignmentNatural,
                       number)) {
        return false;
      }
      view.textAlignment = static_cast<NSTextAlignment>(number);
    }
    if (const auto* v = field("image");
        v != nullptr && !readName(*v, at("image"), view.image.emplace())) {
      return false;
    }
    if (const auto* v = field("subviews")) {
      const auto* list = v->if_array();
      if (list == nullptr) {
        return fail(at("subviews"), "needs a list of views, not " + std::string(JSONKindName(*v)));
      }
      view.subviews.reserve(std::min<std::size_t>(list->size(), kInterfaceFileMaxViews));
      for (std::size_t i = 0; i < list->size(); ++i) {
        UIInterfaceView& subview = view.subviews.emplace_back();
        if (!readView((*list)[i], at("subviews") + "[" + std::to_string(i) + "]", depth + 1,
                      subview)) {
          return false;
        }
      }
    }
    return true;
  }

  const std::string_view fileName_;
  std::size_t viewCount_ = 0;
  std::set<std::string, std::less<>> outlets_;
  std::shared_ptr<NSError> error_;
};

bool viewClassFits(std::string_view viewClass, std::string_view outletClass) {
  return outletClass == "UIView" || viewClass == outletClass;
}

bool checkOutlets(const UIInterfaceFile& file, const UIInterfaceView& view,
                  std::span<const UIOutlet> outlets, std::string_view className,
                  std::shared_ptr<NSError>* error) {
  if (view.outlet) {
    auto outlet = std::find_if(outlets.begin(), outlets.end(),
                               [&](const UIOutlet& o) { return o.name == *view.outlet; });
    std::string problem;
    if (outlet == outlets.end()) {
      problem = "\"" + *view.outlet + "\" is not an outlet of " + std::string(className);
    } else if (!viewClassFits(view.className, outlet->viewClass)) {
      problem = "the outlet \"" + *view.outlet + "\" of " + std::string(className) + " holds a " +
                std::string(outlet->viewClass) + ", not a " + view.className;
    }
    if (!problem.empty()) {
      setError(error,
               NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileCorruptError,
                                        file.name + ": " + view.where + " > outlet: " + problem));
      return false;
    }
  }
  for (const UIInterfaceView& subview : view.subviews) {
    if (!checkOutlets(file, subview, outlets, className, error)) return false;
  }
  return true;
}

std::shared_ptr<UIColor> colorFrom(const std::array<double, 4>& rgba) {
  return UIColor::colorWithRed(rgba[0], rgba[1], rgba[2], rgba[3]);
}

std::shared_ptr<UIView> makeView(const UIInterfaceView& description,
                                 std::vector<UIInterfaceConnection>& connections) {
  std::shared_ptr<UIView> view;
  if (description.className == "UILabel") {
    auto label = std::make_shared<UILabel>(description.frame);
    if (description.text) label->setText(*description.text);
    if (description.textColor) label->setTextColor(colorFrom(*description.textColor));
    if (description.font) {
      const UIInterfaceFont& font = *description.font;
      std::shared_ptr<UIFont> made;
      if (font.name) made = UIFont::fontWithName(*font.name, font.size);
      label->setFont(made ? made : UIFont::systemFontOfSize(font.size));
    }
    if (description.numberOfLines) label->setNumberOfLines(*description.numberOfLines);
    if (description.lineBreakMode) label->setLineBreakMode(*description.lineBreakMode);
    if (description.textAlignment) label->setTextAlignment(*description.textAlignment);
    view = label;
  } else if (description.className == "UIImageView") {
    auto imageView = std::make_shared<UIImageView>(description.frame);
    if (description.image) imageView->setImage(UIImage::imageNamed(*description.image));
    view = imageView;
  } else {
    view = std::make_shared<UIView>(description.frame);
  }
  if (description.backgroundColor)
    view->setBackgroundColor(colorFrom(*description.backgroundColor));
  view->setHidden(description.hidden);
  if (description.contentMode) view->setContentMode(*description.contentMode);
  if (description.outlet) connections.push_back({*description.outlet, view});
  for (const UIInterfaceView& subview : description.subviews) {
    view->addSubview(makeView(subview, connections));
  }
  return view;
}

}  // namespace

std::optional<UIInterfaceFile> parseInterfaceFile(std::string_view json, std::string_view name,
                                                  std::shared_ptr<NSError>* error) {
  JSONParseFailure failure;
  const std::optional<boost::json::value> root = parseJSONDocument(json, kMaxJSONDepth, &failure);
  if (!root) {
    const std::string what = failure.tooDeep
                                 ? "nested deeper than " + std::to_string(kMaxJSONDepth) + " levels"
                                 : "not JSON (" + failure.message + ")";
    setError(error, NSError::errorWithDomain(
                        NSCocoaErrorDomain, kInterfaceFileCorruptError,
                        std::string(name) + ":" + failure.position.text() + ": " + what));
    return std::nullopt;
  }
  UIInterfaceFile file;
  file.name = std::string(name);
  Reader reader(name);
  if (!reader.readFile(*root, file)) {
    setError(error, reader.error());
    return std::nullopt;
  }
  return file;
}

std::optional<UIInterfaceFile> readInterfaceFile(const std::filesystem::path& file,
                                                 std::shared_ptr<NSError>* error) {
  const std::string name = file.string();
  auto fail = [&](const std::string& what) {
    setError(error, NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileReadError,
                                             name + ": " + what));
    return std::nullopt;
  };
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return fail("there is no such file");
  if (!std::filesystem::is_regular_file(file, ec)) return fail("is not a regular file");
  std::ifstream input(file, std::ios::binary);
  if (!input) return fail("cannot be opened");
  std::string text;
  text.resize(kInterfaceFileMaxBytes + 1);
  input.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (input.bad()) return fail("cannot be read");
  text.resize(static_cast<std::size_t>(input.gcount()));
  if (text.size() > kInterfaceFileMaxBytes) {
    return fail("is larger than " + std::to_string(kInterfaceFileMaxBytes) + " bytes");
  }
  return parseInterfaceFile(text, name, error);
}

bool checkInterfaceFileOutlets(const UIInterfaceFile& file, std::span<const UIOutlet> outlets,
                               std::string_view className, std::shared_ptr<NSError>* error) {
  return checkOutlets(file, file.view, outlets, className, error);
}

UIInterfaceInstance instantiateInterfaceFile(const UIInterfaceFile& file) {
  UIInterfaceInstance instance;
  instance.view = makeView(file.view, instance.connections);
  return instance;
}

}  // namespace platform
