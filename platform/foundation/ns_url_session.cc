// File: platform/foundation/ns_url_session.cc
//
// The session pieces that do not touch the network: configurations, the platform's URL
// errors, App Transport Security and the views of the environment. The transfers themselves are in
// ns_url_session_curl.cc.

#include "platform/foundation/ns_url_session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/process_context.h"

namespace platform {

namespace {

std::string normalisedHost(std::string_view host) {
  std::string text(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // "example.com." names the same host as "example.com"; a policy must not be dodged by it.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return asciiLowerCase(text);
}

bool isIPAddress(const std::string& host) {
  unsigned char buffer[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET, host.c_str(), buffer) == 1) return true;
  // A scoped IPv6 address ("fe80::1%eth0") is still a literal address.
  const std::string address = host.substr(0, host.find('%'));
  return inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::shared_ptr<NSError> NSURLError(NSURLErrorCode code) {
  std::string_view description;
  switch (code) {
    case NSURLErrorTimedOut:
      description = "The server did not answer in time.";
      break;
    case NSURLErrorUnsupportedURL:
      description = "The URL's scheme is not supported.";
      break;
    case NSURLErrorCannotFindHost:
      description = "No server with this host name could be found.";
      break;
    case NSURLErrorCannotConnectToHost:
      description = "The connection to the server could not be made.";
      break;
    case NSURLErrorNetworkConnectionLost:
      description = "The connection closed before the whole file arrived.";
      break;
    case NSURLErrorHTTPTooManyRedirects:
      description = "The server redirected too many times.";
      break;
    case NSURLErrorBadServerResponse:
      description = "The server's response could not be read.";
      break;
    case NSURLErrorAppTransportSecurityRequiresSecureConnection:
      description = "App Transport Security blocks plain http to this host; use https.";
      break;
    case NSURLErrorDataLengthExceedsMaximum:
      description = "The file is larger than the download limit.";
      break;
    case NSURLErrorSecureConnectionFailed:
      description = "A secure connection to the server could not be made.";
      break;
    case NSURLErrorServerCertificateUntrusted:
      description = "The server's certificate is not trusted.";
      break;
    case NSURLErrorCannotCreateFile:
      description = "The download could not be saved.";
      break;
  }
  if (description.empty()) description = "The download failed.";
  return NSError::errorWithDomain(NSURLErrorDomain, code, description);
}

bool TransportSecurityPolicy::allowsInsecureHTTPLoadsToHost(std::string_view host) const {
  const std::string name = normalisedHost(host);
  if (name.empty()) return false;
  // Local networking needs no exception on the device: addresses, single-label names and
  // multicast-DNS names cannot carry a certificate that a public authority vouches for.
  if (isIPAddress(name) || name.find('.') == std::string::npos || endsWith(name, ".local")) {
    return true;
  }
  // The most specific exception domain that covers the host decides, as on the device: an
  // exception listed for a domain replaces the global setting for that domain.
  const ExceptionDomain* best = nullptr;
  std::size_t bestLength = 0;
  for (const ExceptionDomain& exception : exceptionDomains) {
    const std::string domain = normalisedHost(exception.domain);
    if (domain.empty()) continue;
    const bool covers =
        name == domain || (exception.includesSubdomains && endsWith(name, "." + domain));
    if (covers && (best == nullptr || domain.size() > bestLength)) {
      best = &exception;
      bestLength = domain.size();
    }
  }
  if (best != nullptr) return best->allowsInsecureHTTPLoads;
  return allowsArbitraryLoads;
}

std::shared_ptr<NSURLSessionConfiguration>
NSURLSessionConfiguration::defaultSessionConfiguration() {
  return ProcessContext::current().defaultSessionConfiguration();
}

NSURLSessionConfiguration::NSURLSessionConfiguration(const NSURLSessionConfiguration& other)
    : NSObject(),
      timeoutIntervalForRequest(other.timeoutIntervalForRequest),
      maximumDownloadBytes(other.maximumDownloadBytes),
      downloadDirectory(other.downloadDirectory),
      trustedCertificatesFile(other.trustedCertificatesFile),
      transportSecurity(other.transportSecurity),
      refusesPrivateAddresses(other.refusesPrivateAddresses),
      allowedAddresses(other.allowedAddresses),
      URLMap(other.URLMap) {}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfiguration(
    std::shared_ptr<NSURLSessionConfiguration> configuration) {
  if (configuration == nullptr) {
    configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
  }
  return ProcessContext::current().makeSession(std::move(configuration));
}

}  // namespace platform
