#include "platform/foundation/curl_transfer.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"

namespace platform {

namespace {

constexpr int kMaximumRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kUserAgent = "NotificationExtensions/1.0 (Linux)";
// curl's default (16 KiB) costs a read(2) per 16 KiB. 100 KiB, as curl's own tool asks for,
// stays below the allocator's mmap threshold (128 KiB): a larger buffer is a mapping of its
// own, made, faulted in and unmapped again for every download, and in a process of several
// threads each unmapping is a round of messages to the other processors.
constexpr long kReceiveBufferBytes = 100 * 1024;
// A certificate bundle is a few hundred kilobytes; the system's is about 200 KiB.
constexpr std::size_t kMaximumCertificateBytes = 16u << 20;

std::chrono::duration<double> idleTimeoutOf(const NSURLSessionConfiguration& configuration) {
  const double seconds = configuration.timeoutIntervalForRequest;
  // Not a usable interval: the device's default rather than no limit at all.
  if (!(seconds > 0.0) || !std::isfinite(seconds)) return std::chrono::seconds(60);
  return std::chrono::duration<double>(seconds);
}

// One hop's URL as curl will use it, or the error that refuses it before any connection.
struct CheckedURL {
  std::string text;
  bool https = false;
  bool unparsable = false;  // the text is no URL at all (as opposed to a refused one)
  std::optional<NSURLErrorCode> refusal;
};

// The scheme that `text` starts with (RFC 3986: a letter, then letters, digits, "+", "-"
// or "."), lower-cased; empty when it starts with none (a relative reference).
std::string schemeOf(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ':') return asciiLowerCase(text.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Decided on the text itself, before curl's parser, which takes "http:/host/a" and
// "http:///host/a" for "http://host/a" (and resolves a redirect's Location so): a web
// address needs "//" and a host after its scheme, and a scheme other than http and https
// (data:, file:, ftp:) is refused as one, however the rest of it reads. Whether `text`, if
// it has a scheme, is refused so; a relative reference is curl's to resolve.
bool refusedBeforeParsing(std::string_view text) {
  const std::string scheme = schemeOf(text);
  if (scheme.empty()) return false;
  const std::string_view rest = text.substr(scheme.size() + 1);
  const bool web = scheme == "http" || scheme == "https";
  const bool authority =
      rest.starts_with("//") && rest.size() > 2 && rest.find_first_of("/?#", 2) != 2;
  return !web || !authority;
}

CheckedURL checkURL(const std::string& text, const TransportSecurityPolicy& policy) {
  CheckedURL checked;
  if (refusedBeforeParsing(text)) {
    checked.refusal = NSURLErrorUnsupportedURL;
    return checked;
  }
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    checked.refusal = NSURLErrorUnsupportedURL;
    return checked;
  }
  // Any scheme parses, so that a foreign one is reported as unsupported rather than as a
  // malformed URL; without a default scheme a relative reference fails here.
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(parsed);
    checked.unparsable = true;
    checked.refusal = NSURLErrorUnsupportedURL;
    return checked;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed, CURLUPART_HOST, &host, CURLU_URLDECODE);
  curl_url_get(parsed, CURLUPART_URL, &full, 0);
  const std::string schemeText = scheme != nullptr ? asciiLowerCase(scheme) : std::string();
  const std::string hostText = host != nullptr ? std::string(host) : std::string();
  if (full != nullptr) checked.text = full;
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  curl_url_cleanup(parsed);

  checked.https = schemeText == "https";
  if ((schemeText != "http" && schemeText != "https") || hostText.empty() || checked.text.empty()) {
    checked.refusal = NSURLErrorUnsupportedURL;
  } else if (schemeText == "http" && !policy.allowsInsecureHTTPLoadsToHost(hostText)) {
    checked.refusal = NSURLErrorAppTransportSecurityRequiresSecureConnection;
  }
  return checked;
}

// Whether an IPv4 address (host order) is not the public internet's: this network,
// private (RFC 1918), shared (RFC 6598), loopback, link-local, IETF protocol assignments,
// benchmarking, multicast, reserved and broadcast.
bool isNonPublicIPv4(std::uint32_t a) {
  const auto in = [a](std::uint32_t network, int bits) {
    return (a >> (32 - bits)) == (network >> (32 - bits));
  };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
         in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) ||
         in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xE0000000, 3);
}

// The same for IPv6: unspecified, loopback, unique-local, link-local, site-local and
// multicast; an IPv4-mapped, -compatible or NAT64 address by the IPv4 address it carries.
bool isNonPublicIPv6(const in6_addr& address) {
  const std::uint8_t* b = address.s6_addr;
  if (IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_LOOPBACK(&address)) return true;
  if ((b[0] & 0xFE) == 0xFC || b[0] == 0xFF) return true;
  if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return true;  // fe80::/10 and fec0::/10
  static constexpr std::uint8_t kNAT64[12] = {0x00, 0x64, 0xFF, 0x9B};
  if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address) ||
      std::memcmp(b, kNAT64, sizeof kNAT64) == 0) {
    return isNonPublicIPv4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                           (std::uint32_t{b[14]} << 8) | b[15]);
  }
  return false;
}

// `base` with `reference` resolved against it, as a redirect's Location is.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> resolved;
  char* full = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    resolved = full;
  }
  curl_free(full);
  curl_url_cleanup(parsed);
  return resolved;
}

}  // namespace

std::shared_ptr<const TrustedCertificates> readTrustedCertificates(
    const NSURLSessionConfiguration& configuration) {
  if (!configuration.trustedCertificatesFile) return nullptr;
  auto certificates = std::make_shared<TrustedCertificates>();
  // Read here, once, as a regular file: curl would open the path for every connection and
  // wait for good on a FIFO put there.
  FileBytes file = readRegularFile(*configuration.trustedCertificatesFile, kMaximumCertificateBytes);
  certificates->readable = file.ok();
  if (file.ok()) certificates->pem = std::move(file.bytes);
  return certificates;
}

CurlTransfer::CurlTransfer(DownloadFileList& files, std::shared_ptr<NSObject> task,
                           std::shared_ptr<const NSURLSessionConfiguration> configuration,
                           std::shared_ptr<const TrustedCertificates> certificates,
                           std::shared_ptr<NSURL> url,
                           NSURLSessionDownloadCompletionHandler completionHandler)
    : task_(std::move(task)),
      files_(files),
      configuration_(std::move(configuration)),
      certificates_(std::move(certificates)),
      URL_(std::move(url)),
      idleTimeout_(idleTimeoutOf(*configuration_)),
      completionHandler_(std::move(completionHandler)) {}

std::optional<NSURLErrorCode> CurlTransfer::begin() {
  if (URL_ == nullptr) return NSURLErrorUnsupportedURL;
  CheckedURL first = checkURL(URL_->absoluteString(), configuration_->transportSecurity);
  if (first.refusal) return first.refusal;
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return NSURLErrorCannotConnectToHost;
  configureHandle();
  hopIsHTTPS_ = first.https;
  startHop(first.text);
  return std::nullopt;
}

NSURLErrorCode CurlTransfer::errorCodeFor(CURLcode result) const {
  switch (result) {
    case CURLE_URL_MALFORMAT:
      return NSURLErrorUnsupportedURL;
    // Every hop's scheme was checked before it started, so curl's "unsupported protocol"
    // can only mean an answer that is not HTTP at all (no status line, HTTP/0.9) or of a
    // version it cannot read.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:  // a malformed status line or header, a NUL in a header
    case CURLE_BAD_CONTENT_ENCODING:
      return NSURLErrorBadServerResponse;
    case CURLE_OUT_OF_MEMORY:
      // curl's refusal of a header line over its limit; past the headers, a real shortage.
      return hopHeadersEnded_ ? NSURLErrorNetworkConnectionLost : NSURLErrorBadServerResponse;
    case CURLE_RECV_ERROR:
      // Also a chunked body that does not parse, which curl tells only in its message.
      if (std::strstr(curlError_, "chunked-encoding") != nullptr) return NSURLErrorBadServerResponse;
      return NSURLErrorNetworkConnectionLost;
    case CURLE_COULDNT_RESOLVE_HOST:
      return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return NSURLErrorTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
      return NSURLErrorHTTPTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
      return NSURLErrorDataLengthExceedsMaximum;
    case CURLE_WRITE_ERROR:
      return NSURLErrorCannotCreateFile;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
      // Before the headers, the handshake failed; after them, the TLS stream broke (a close
      // without close-notify included), which cuts the body.
      return hopHeadersEnded_ ? NSURLErrorNetworkConnectionLost : NSURLErrorSecureConnectionFailed;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return NSURLErrorSecureConnectionFailed;
    default:
      // Everything else ends a transfer that had started: the body did not all arrive
      // (CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING, HTTP/2 stream errors...).
      return NSURLErrorNetworkConnectionLost;
  }
}

bool CurlTransfer::hopEnded(CURLcode result, std::shared_ptr<NSError>* error) {
  if (failure_) {
    *error = NSURLError(*failure_);
    return true;
  }
  if (result == CURLE_COULDNT_CONNECT && refusedAddress_) {
    *error = NSError::errorWithDomain(
        NSURLErrorDomain, NSURLErrorCannotConnectToHost,
        "The connection to the server could not be made: " + *refusedAddress_ +
            " is a private address, and this run refuses private addresses.");
    return true;
  }
  if (result != CURLE_OK) {
    *error = NSURLError(errorCodeFor(result));
    return true;
  }
  if (!hopIsRedirect_) {
    // Nothing failed, so the headers ended and the file exists, even for an empty body.
    if (fd_ < 0) *error = NSURLError(NSURLErrorCannotCreateFile);
    return true;
  }
  if (redirects_ >= kMaximumRedirects) {
    *error = NSURLError(NSURLErrorHTTPTooManyRedirects);
    return true;
  }
  // With FOLLOWLOCATION off, curl still resolves the Location against the hop's URL; an
  // empty Location gives none, and one that does not parse comes back as it was.
  char* next = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &next);
  if (next == nullptr || hopLocation_.value_or("").empty()) {
    *error = NSURLError(NSURLErrorBadServerResponse);
    return true;
  }
  if (refusedBeforeParsing(*hopLocation_)) {
    *error = NSURLError(NSURLErrorUnsupportedURL);
    return true;
  }
  std::string nextText = next;
  if (hopIsMapped_) {
    // curl resolved the Location against the URL it fetched, the map's replacement; the
    // redirect goes where it would from the URL as it was.
    nextText = resolveReference(hopURL_, *hopLocation_).value_or(*hopLocation_);
  }
  CheckedURL checked = checkURL(nextText, configuration_->transportSecurity);
  if (checked.refusal) {
    *error = NSURLError(checked.unparsable ? NSURLErrorBadServerResponse : *checked.refusal);
    return true;
  }
  ++redirects_;
  hopIsHTTPS_ = checked.https;
  startHop(checked.text);
  return false;
}

NSURLSessionTransferRecord CurlTransfer::record(const std::shared_ptr<NSError>& error) const {
  NSURLSessionTransferRecord record;
  if (URL_ != nullptr) record.URL = maskURLPasswords(URL_->absoluteString());
  if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response_)) {
    record.statusCode = http->statusCode();
  }
  record.bytesReceived = bodyBytes_;
  record.error = error;
  return record;
}

void CurlTransfer::configureHandle() {
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, curlError_);
  // The transfer thread is not the process's only thread; signals are not ours to take.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The end of the process must not wait for a name lookup that may never return: the
  // resolver's thread is left behind instead of joined.
  curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
  // Belt and braces: every hop is checked before it starts, and curl is told the same.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  // Connections go direct: the host has no proxy settings, and a proxy taken from the
  // environment would hide the host-name and connection errors the caller is told about.
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
  // Every encoding curl can decode, as the device asks for; the file gets the decoded body.
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

  // Idle, not total: a large file on a slow but live link still arrives; the interval
  // starts again with every byte that comes in, header bytes and TLS records included
  // (checked in onProgress, which curl calls about once a second even while nothing
  // arrives). curl's own low-speed limit counts body bytes only, and would end a response
  // whose headers still arrive, so it is not used.
  // chrono's own rounding rather than std::ceil, which is all that would make the program
  // load the maths library.
  const long idleMilliseconds =
      static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(idleTimeout_).count());
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, idleMilliseconds);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);

  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::onTLSContext);
  if (certificates_ != nullptr) {
    // In place of the system's store, not beside it: the built-in file and directory go.
    // An unreadable file trusts nothing, so every certificate fails its check.
    curl_blob blob{};
    blob.data = const_cast<char*>(certificates_->pem.data());
    blob.len = certificates_->pem.size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(easy_, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CURLcode CurlTransfer::onTLSContext(CURL*, void* tlsContext, void*) {
  // A TLS stream that ends without its close-notify may have been cut by anyone on the
  // path; for a body whose end is the end of the connection, that is a cut body, not a
  // whole one, so OpenSSL must report it rather than take it as the end.
  SSL_CTX_clear_options(static_cast<SSL_CTX*>(tlsContext), SSL_OP_IGNORE_UNEXPECTED_EOF);
  return CURLE_OK;
}

void CurlTransfer::startHop(const std::string& url) {
  lastArrival_ = files_.os().now();
  curlError_[0] = '\0';
  hopURL_ = url;
  hopStatus_ = 0;
  hopHeaders_.clear();
  hopHeaderBytes_ = 0;
  hopLocation_.reset();
  hopHeadersEnded_ = false;
  hopIsRedirect_ = false;
  refusedAddress_.reset();
  const std::string connectTo = connectionURL(hopURL_);
  hopIsMapped_ = connectTo != hopURL_;
  curl_easy_setopt(easy_, CURLOPT_URL, connectTo.c_str());  // curl keeps a copy
}

std::string CurlTransfer::connectionURL(const std::string& url) const {
  for (const auto& [prefix, replacement] : configuration_->URLMap) {
    if (!prefix.empty() && url.compare(0, prefix.size(), prefix) == 0) {
      return replacement + url.substr(prefix.size());
    }
  }
  return url;
}

bool CurlTransfer::refusesAddress(const sockaddr* address, std::string* shown) const {
  if (!configuration_->refusesPrivateAddresses) return false;
  char text[INET6_ADDRSTRLEN] = {};
  unsigned port = 0;
  bool nonPublic = false;
  std::string end;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    nonPublic = isNonPublicIPv4(ntohl(v4->sin_addr.s_addr));
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
    end = std::string(text) + ":" + std::to_string(port);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    nonPublic = isNonPublicIPv6(v6->sin6_addr);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
    end = "[" + std::string(text) + "]:" + std::to_string(port);
  } else {
    nonPublic = true;  // not an internet address at all (a Unix socket)
    std::snprintf(text, sizeof text, "an address of family %d", address->sa_family);
  }
  if (!nonPublic) return false;
  const auto& allowed = configuration_->allowedAddresses;
  if (!end.empty() && std::find(allowed.begin(), allowed.end(), end) != allowed.end()) return false;
  *shown = text;
  return true;
}

curl_socket_t CurlTransfer::onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<CurlTransfer*>(context);
  // Here, where the connection is made, and not on the URL's host name: the address is
  // the one connected to, after the name lookup and on every redirect, whatever the name.
  if (std::string shown; self->refusesAddress(&address->addr, &shown)) {
    self->refusedAddress_ = shown;
    return CURL_SOCKET_BAD;  // curl tries the name's next address, else fails to connect
  }
  const curl_socket_t socket =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  self->watchedSocket_ = socket;
  self->watchedPeer_.reset();
  return socket;
}

void CurlTransfer::noteSocketBytes() {
  // Only a connection this transfer opened is watched: a connection taken from curl's pool
  // restarts the interval with each header line and body piece only.
  if (watchedSocket_ == CURL_SOCKET_BAD) return;
  // The descriptor may have been closed and its number given to another socket since: the
  // connection is known by its two ends.
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localLength = sizeof local;
  socklen_t peerLength = sizeof peer;
  if (::getsockname(watchedSocket_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(watchedSocket_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    return;
  }
  const std::string ends = std::string(reinterpret_cast<const char*>(&local), localLength) +
                           std::string(reinterpret_cast<const char*>(&peer), peerLength);
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(watchedSocket_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return;
  }
  const std::uint64_t received = info.tcpi_bytes_received;
  if (watchedPeer_ != ends) {
    watchedPeer_ = ends;  // the first look at this connection: its count so far is the base
    socketBytes_ = received;
    return;
  }
  if (received != socketBytes_) {
    socketBytes_ = received;
    lastArrival_ = files_.os().now();
  }
}

OperatingSystem::Clock::time_point CurlTransfer::idleDeadline() const {
  return lastArrival_ + std::chrono::ceil<OperatingSystem::Clock::duration>(idleTimeout_);
}

int CurlTransfer::onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<CurlTransfer*>(context);
  self->noteSocketBytes();
  if (self->files_.os().now() - self->lastArrival_ < self->idleTimeout_) return 0;
  self->failure_ = NSURLErrorTimedOut;
  return 1;
}

}  // namespace platform
