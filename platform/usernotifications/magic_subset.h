// File: platform/usernotifications/magic_subset.h
//
// Cuts a compiled libmagic database down to the tests that can name one of a few MIME types.
//
// libmagic answers with the first of its tests that matches, trying them in the order of
// strength in which the compiled database stores them, and it touches every test it passes
// on the way: for an MPEG-4 file that is more than 7,000 tests, 2.6 MiB of the database
// brought into the process for one answer, more than for any other part of a download. The
// subset keeps, in their order, the top-level tests (each with its continuations) that name
// one of the types, directly or through the named tests they `use`, and those that look
// again at another part of the file (`indirect`), which may name anything; and the named
// tests that those use. On a file of one of the types the subset gives the whole database's
// answer unless a test it left out matches first, which only a file that two formats'
// signatures both claim can do; on any other file its answer means nothing, and the caller
// asks the whole database.
//
// The compiled form is libmagic's own file format 18 (libmagic 5.4x): a header record, then
// records of 376 bytes, the tests of set 0 followed by the named tests of set 1. Any other
// format is refused, and the caller then keeps the whole database.
//
// Thread contract: a pure function, callable from any thread.

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The subset of `database` (a compiled magic file, as read from disk) for `mimeTypes`, or
// nullopt with `failure` saying why `database` is not a compiled database of the known format.
[[nodiscard]] std::optional<std::vector<std::byte>> compiledMagicSubset(
    std::span<const std::byte> database, std::span<const std::string_view> mimeTypes,
    std::string* failure);

}  // namespace platform
