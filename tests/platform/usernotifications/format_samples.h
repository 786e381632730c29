// Small real files of each format that the platform attaches, and the bodies that servers send
// instead, for the tests of the type check.

#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace platform::samples {

using namespace std::string_literals;

inline std::string bigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string littleEndian32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// The smallest files of each format that the content check recognises. Each starts as the
// format's own standard lays it out, so these are real files, not just magic numbers.
inline std::string jpegBytes() {
  // SOI, a JFIF APP0 segment, EOI.
  return "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9"s;
}

inline std::string pngBytes() {
  // Signature, then IHDR of a 1x1 grey picture, IDAT with its one zlib-compressed row, IEND
  // (chunk CRCs as computed for these exact bytes).
  return "\x89PNG\r\n\x1A\n"
         "\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00\x3A\x7E\x9B\x55"
         "\x00\x00\x00\x0AIDAT\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01\x48\xAF\xA4\x71"
         "\x00\x00\x00\x00IEND\xAE\x42\x60\x82"s;
}

inline std::string gifBytes() {
  // Header, a 1x1 screen with a two-colour table, one image, trailer.
  return "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"s;
}

// An ISO base media file: an `ftyp` box with the brand that names the format, then an
// empty `free` box.
inline std::string isoMediaBytes(std::string_view brand) {
  const std::string brands = std::string(brand) + "isomiso2mp41";
  std::string box = bigEndian32(static_cast<std::uint32_t>(16 + brands.size())) + "ftyp" +
                    std::string(brand) + bigEndian32(0x200) + brands;
  return box + bigEndian32(8) + "free";
}

inline std::string mp3Bytes() {
  // An ID3v2.3 tag without frames, then MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz).
  std::string frames;
  for (int i = 0; i < 3; ++i) frames += "\xFF\xFB\x90\x64"s + std::string(413, '\0');
  return "ID3\x03\x00\x00\x00\x00\x00\x00"s + frames;
}

inline std::string wavBytes() {
  const std::string format =
      "\x01\x00\x01\x00"s + littleEndian32(8000) + littleEndian32(8000) + "\x01\x00\x08\x00"s;
  return "RIFF" + littleEndian32(40) + "WAVEfmt " + littleEndian32(16) + format + "data" +
         littleEndian32(4) + "\x80\x80\x80\x80";
}

inline std::string aiffBytes() {
  const std::string common = "\x00\x01"s + bigEndian32(1) + "\x00\x08"s +
                             "\x40\x0D\xFA\x00\x00\x00\x00\x00\x00\x00"s;  // 8000 Hz
  return "FORM" + bigEndian32(46) + "AIFFCOMM" + bigEndian32(18) + common + "SSND" +
         bigEndian32(12) + bigEndian32(0) + bigEndian32(0) + std::string(4, '\0');
}

inline std::string mpegBytes() {
  // An MPEG-2 program stream pack header.
  return "\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x8B\xB8"s + std::string(50, '\0');
}

inline std::string aviBytes() {
  return "RIFF" + littleEndian32(100) + "AVI LIST" + littleEndian32(68) + "hdrlavih" +
         littleEndian32(56) + std::string(56, '\0');
}

// Bytes that no check takes for text or for any format, the same at every run.
inline std::string noiseBytes(std::size_t size) {
  std::mt19937 generator(12);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A large text body as a misconfigured server sends one: lines of words and commas.
inline std::string textBody(std::size_t size) {
  const std::string line = "lorem ipsum dolor sit amet, consectetur adipiscing elit, 42\n";
  std::string text;
  text.reserve(size + line.size());
  while (text.size() < size) text += line;
  return text;
}

// An error page as web servers send one, padded with markup to `size`.
inline std::string htmlPage(std::size_t size) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body>\n";
  while (page.size() < size) page += "<p>The requested picture was not found on this server.</p>\n";
  return page + "</body></html>\n";
}

}  // namespace platform::samples
