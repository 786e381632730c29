// File: platform/usernotifications/attachment_formats.h
//
// What libmagic calls the formats the platform supports, by kind. A file may be of another
// supported format of its kind than its extension says (PNG bytes in a .jpg), as on the
// device, but never of another kind or of a format the platform cannot show. The attachment
// check reads this table, and so does the build step that cuts libmagic's database down to
// the tests that can name these formats (make_platform_magic.cc).
//
// Thread contract: constant data.

#pragma once

#include <string_view>

namespace platform {

struct AttachmentFormat {
  std::string_view mimeType;
  std::string_view kind;  // "image", "audio" or "video"
};

inline constexpr AttachmentFormat kAttachmentFormats[] = {
    {"image/jpeg", "image"},
    {"image/png", "image"},
    {"image/gif", "image"},
    {"audio/mpeg", "audio"},
    {"audio/x-m4a", "audio"},
    {"audio/mp4", "audio"},
    // An audio-only MPEG-4 file whose brand is a generic one ("mp42", "isom") carries no mark
    // that tells it from a movie, so libmagic names it a video.
    {"video/mp4", "audio"},
    {"audio/x-wav", "audio"},
    {"audio/wav", "audio"},
    {"audio/vnd.wave", "audio"},
    {"audio/x-aiff", "audio"},
    {"audio/aiff", "audio"},
    {"video/mp4", "video"},
    {"video/x-m4v", "video"},
    {"video/quicktime", "video"},
    {"video/mpeg", "video"},
    {"video/x-msvideo", "video"},
    {"video/avi", "video"},
};

}  // namespace platform
