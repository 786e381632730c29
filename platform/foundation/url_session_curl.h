// File: platform/foundation/url_session_curl.h
//
// Private to platform_foundation: the entry into the libcurl session, which
// NSURLSession::sessionWithConfiguration calls when no test factory is installed.
// Callable from any thread.

#pragma once

#include <memory>

#include "platform/foundation/ns_url_session.h"

namespace platform {

// A new session on the process's transfer thread, with its own copy of `configuration`
// (later changes to the caller's object do not reach it, as on the device).
[[nodiscard]] std::shared_ptr<NSURLSession> makeCurlSession(
    const NSURLSessionConfiguration& configuration);

}  // namespace platform
