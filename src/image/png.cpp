// PNG through libpng, every layout decoded to 8-bit grey, RGB or RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "image/codec_internal.hpp"

namespace quorvel::image {

namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  char message[256] = {};
};

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->pos > r->bytes.size() || n > r->bytes.size() - r->pos) {
    png_error(png, "o arquivo termina antes da imagem");
  }
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
}

void on_error(png_structp png, png_const_charp msg) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", msg ? msg : "");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Reader reader;
  Image image;
  std::vector<png_bytep> rows;
  std::uint32_t width = 0, height = 0;
  DecodeBudget::Hold room;
  std::optional<Failure> limit_failure;
};

enum class Outcome { ok, failed, too_large };

// The channels every layout is decoded to: 8 bits a sample (16-bit samples
// are stripped row by row), palettes expanded, grey with any transparency
// widened to RGBA.
std::uint8_t decoded_channels(int colour, bool trns) {
  const bool has_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  const bool grey = (colour & PNG_COLOR_MASK_COLOR) == 0;
  if (grey && !has_alpha) return 1;
  return has_alpha ? 4 : 3;
}

Outcome run(State& s) {
  if (setjmp(png_jmpbuf(s.png))) return Outcome::failed;
  png_set_read_fn(s.png, &s.reader, on_read);
  png_read_info(s.png, s.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  const std::uint8_t ch = decoded_channels(colour, trns);
  if (!detail::reserve_into(s, w, h, ch)) return Outcome::too_large;
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  if (ch == 4 && (colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(s.png);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != std::size_t(w) * ch) {
    png_error(s.png, "disposição de amostras inesperada");
  }
  s.image = Image(w, h, ch);
  s.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = s.image.row(y);
  png_read_image(s.png, s.rows.data());
  png_read_end(s.png, nullptr);
  s.width = w;
  s.height = h;
  return Outcome::ok;
}

}  // namespace

namespace detail {

Result<Decoded> decode_png_data(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return Failure("PNG inválido: assinatura ausente");
  }
  // The header is the first chunk; its size is checked before libpng reads
  // (and allocates for) anything else.
  if (bytes.size() >= 26 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const auto be = [&](std::size_t i) {
      return std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 |
             std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    };
    // A transparency chunk, which may widen the layout, comes later: the
    // exact size is checked again once it is known.
    const int colour = bytes[25];
    const std::uint8_t ch = decoded_channels(colour, false);
    if (auto f = check_decoded_size(be(16), be(20), ch)) return std::move(*f);
  }
  auto s = std::make_unique<State>();
  s->reader.bytes = bytes;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s->reader, on_error, on_warning);
  if (!s->png) return Failure("PNG: sem memória");
  s->info = png_create_info_struct(s->png);
  if (!s->info) {
    png_destroy_read_struct(&s->png, nullptr, nullptr);
    return Failure("PNG: sem memória");
  }
  // CRC errors in ancillary chunks are warnings, in critical ones errors.
  const Outcome o = run(*s);
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  if (o == Outcome::too_large) return std::move(*s->limit_failure);
  if (o == Outcome::failed) return Failure(std::string("PNG inválido: ") + s->reader.message);
  Decoded d;
  d.stored_width = s->width;
  d.stored_height = s->height;
  d.image = reduce_for(std::move(s->image), options);
  s->room.release();
  d.orientation = recorded_orientation(bytes);
  return d;
}

}  // namespace detail

}  // namespace quorvel::image
