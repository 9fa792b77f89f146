// Decoding (JPEG, PNG, TIFF, WebP; format by signature, the extension as the
// fallback) and encoding (baseline JPEG at a quality, 8-bit RGB TIFF).
// Every decoder checks the decoded size from the image header against
// kDecodeLimitBytes before it allocates the pixels. All functions are
// thread-safe and keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "image/image.hpp"
#include "platform/files.hpp"

namespace quorvel::image {

using platform::read_file;
using platform::write_file_atomic;

enum class Format { unknown, jpeg, png, tiff, webp, gif, bmp, heif };

// The format named by the first bytes (up to 16 are looked at).
Format format_from_signature(std::span<const std::uint8_t> head);
// The format named by an extension ("jpg", ".JPEG", "tif"...), compared
// without regard to case; unknown for any other.
Format format_from_extension(std::string_view ext);
// The signature's format, else the extension's.
Format detect_format(std::span<const std::uint8_t> head, std::string_view ext_hint);

// How a decoder may shrink the image while decoding. With a box, the result
// is the image reduced by area averaging to fit within box x box when the
// stored image is larger (never enlarged); a JPEG may be decoded at a reduced
// DCT scale first as long as that stays at least twice the final size.
struct DecodeOptions {
  std::uint32_t fit_box = 0;  // 0: full size
};

// A decoded image as stored (not yet turned upright), with the orientation
// recorded in the file (JPEG/WebP: EXIF; PNG: eXIf; TIFF: first IFD) and
// the stored size before any reduction.
struct Decoded {
  Image image;
  Orientation orientation = Orientation::none;
  std::uint32_t stored_width = 0;
  std::uint32_t stored_height = 0;
};

// Decodes the bytes as the given format. unknown fails with
// "formato de imagem não reconhecido", gif/bmp/heif with
// "formato de imagem não suportado".
Result<Decoded> decode_as(Format format, std::span<const std::uint8_t> bytes,
                          const DecodeOptions& options = {});

// Decodes by signature (the extension as the fallback) and turns the image
// upright by its recorded orientation.
Result<Image> decode_bytes(std::span<const std::uint8_t> bytes, std::string_view ext_hint = {});

// The bytes of an image file, read only when it is a regular file and at
// most the size it had when opened (a link swapped to a device or a named
// pipe is refused at once). Fails with "abrindo <path>" and the OS error
// when it cannot be opened, or "não é um arquivo comum" when it is not a
// regular file; with the bare OS error for a folder or a failed read.
Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path);

// Reads (read_image_file) and decodes a file by its content (its extension
// as the fallback) and turns it upright.
Result<Image> decode_file(const std::filesystem::path& path);

// PNG only (no guessing), not turned.
Result<Image> decode_png(std::span<const std::uint8_t> bytes);

// Baseline JPEG of the image (converted to RGB first) at quality 1..100.
Result<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality);

// Uncompressed 8-bit RGB TIFF (alpha dropped, grey expanded).
Result<std::vector<std::uint8_t>> encode_tiff(const Image& img);

// encode_jpeg, then write_file_atomic.
Status write_jpeg(const Image& img, int quality, const std::filesystem::path& path);

// encode_tiff, then write_file_atomic.
Status write_tiff(const Image& img, const std::filesystem::path& path);

}  // namespace quorvel::image
