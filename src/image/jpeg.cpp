// JPEG through libjpeg(-turbo): decoding with size, scan and memory limits,
// optional reduction while decoding, and baseline encoding.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "image/codec_internal.hpp"
#include "image/resample.hpp"

namespace quorvel::image {

namespace {

// Progressive files may carry any number of scans, and every scan costs the
// decoder a pass over the whole image. Cameras write one scan and editors
// about ten (a few dozen at most with tuned scripts); a file of thousands of
// refinement scans is an attack, refused once it passes this count.
constexpr int kMaxScans = 100;
constexpr long kMaxMemory = 512L * 1024 * 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  bool too_many_scans;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // A stream that ends early decodes to grey; treat it as the broken file it is.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (d->input_scan_number > kMaxScans) {
    err->too_many_scans = true;
    std::longjmp(err->jump, 1);
  }
  if (err->truncated) std::longjmp(err->jump, 1);
}

void init_error(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.message[0] = 0;
  err.truncated = false;
  err.too_many_scans = false;
}

Failure decode_failure(const ErrorManager& err) {
  if (err.too_many_scans) {
    return Failure("JPEG inválido: mais de " + std::to_string(kMaxScans) + " varreduras");
  }
  if (err.truncated) return Failure("JPEG inválido: o arquivo termina antes da imagem");
  return Failure(std::string("JPEG inválido: ") + err.message);
}

void cmyk_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, bool inverted) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned c = src[4 * i], m = src[4 * i + 1], y = src[4 * i + 2], k = src[4 * i + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    dst[3 * i] = std::uint8_t((c * k + 127) / 255);
    dst[3 * i + 1] = std::uint8_t((m * k + 127) / 255);
    dst[3 * i + 2] = std::uint8_t((y * k + 127) / 255);
  }
}

// Everything the decoder touches lives here, outside the frame that calls
// setjmp, so that a longjmp skips no destructor.
struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  std::vector<std::uint8_t> rowbuf;
  std::vector<std::uint8_t> rgbrow;
  std::optional<AreaReducer> reducer;
  Image full;
  DecodeBudget::Hold room;
  std::optional<Failure> limit_failure;
  bool created = false;
};

bool run_decode(DecodeState& s, std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  jpeg_decompress_struct& cinfo = s.cinfo;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  s.created = true;
  cinfo.mem->max_memory_to_use = kMaxMemory;
  s.progress.progress_monitor = on_progress;
  cinfo.progress = &s.progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const std::uint32_t W = cinfo.image_width, H = cinfo.image_height;
  // CMYK is turned into RGB row by row: the image holds 1 or 3 channels.
  const std::uint8_t ch = grey ? 1 : 3;
  if (!detail::reserve_into(s, W, H, ch)) return false;
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  // Reduction: the final size comes from the stored size; the DCT scale is
  // the smallest one whose output is still twice that size.
  Size target{W, H};
  const std::uint32_t box = options.fit_box;
  const bool reduce = box != 0 && (W > box || H > box);
  if (reduce) {
    target = fit_within(W, H, box, box);
    unsigned num = 8;
    for (unsigned m = 1; m < 8; ++m) {
      const std::uint64_t w = (std::uint64_t(W) * m + 7) / 8, h = (std::uint64_t(H) * m + 7) / 8;
      if (w >= 2ull * target.width && h >= 2ull * target.height) {
        num = m;
        break;
      }
    }
    // libjpeg-turbo is fastest at 8/8 and its SIMD-reduced 4/8, 2/8, 1/8.
    if (num != 8 && num != 4 && num != 2 && num != 1) num = num <= 4 ? 4 : 8;
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    // The reduction averages several pixels into one, so the smoother
    // chroma upsampling would not show; the merged one is much cheaper.
    cinfo.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&cinfo);
  const std::uint32_t ow = cinfo.output_width, oh = cinfo.output_height;
  const std::size_t comps = std::size_t(cinfo.output_components);
  s.rowbuf.resize(std::size_t(ow) * comps);
  if (cmyk) s.rgbrow.resize(std::size_t(ow) * 3);
  const bool inverted = cinfo.saw_Adobe_marker;
  if (reduce) {
    s.reducer.emplace(ow, oh, std::min(target.width, ow), std::min(target.height, oh), ch);
  } else {
    s.full = Image(ow, oh, ch);
  }
  while (cinfo.output_scanline < oh) {
    const std::uint32_t y = cinfo.output_scanline;
    std::uint8_t* dst = reduce ? s.rowbuf.data() : (cmyk ? s.rowbuf.data() : s.full.row(y));
    JSAMPROW rows[1] = {dst};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    const std::uint8_t* row = dst;
    if (cmyk) {
      cmyk_to_rgb(dst, s.rgbrow.data(), ow, inverted);
      row = s.rgbrow.data();
      if (!reduce) std::memcpy(s.full.row(y), row, std::size_t(ow) * 3);
    }
    if (reduce) s.reducer->push_row(row);
    if (s.err.truncated) std::longjmp(s.err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  if (s.err.truncated) std::longjmp(s.err.jump, 1);
  return true;
}

struct VectorDest {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
  std::uint8_t buf[8192];
};

void dest_init(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
}
boolean dest_empty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
  d->out->insert(d->out->end(), d->buf, d->buf + sizeof d->buf);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
  return TRUE;
}
void dest_term(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
  d->out->insert(d->out->end(), d->buf, d->buf + (sizeof d->buf - d->pub.free_in_buffer));
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDest dest;
  bool created = false;
};

bool run_encode(EncodeState& s, const Image& rgb, int quality) {
  jpeg_compress_struct& cinfo = s.cinfo;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&cinfo);
  s.created = true;
  s.dest.pub.init_destination = dest_init;
  s.dest.pub.empty_output_buffer = dest_empty;
  s.dest.pub.term_destination = dest_term;
  cinfo.dest = &s.dest.pub;
  cinfo.image_width = rgb.width;
  cinfo.image_height = rgb.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<std::uint8_t*>(rgb.row(cinfo.next_scanline))};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

namespace detail {

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  auto state = std::make_unique<DecodeState>();
  state->cinfo.err = jpeg_std_error(&state->err.pub);
  init_error(state->err);
  const bool ok = run_decode(*state, bytes, options);
  Decoded out;
  if (ok) {
    out.stored_width = state->cinfo.image_width;
    out.stored_height = state->cinfo.image_height;
  }
  if (state->created) jpeg_destroy_decompress(&state->cinfo);
  if (state->limit_failure) return std::move(*state->limit_failure);
  if (!ok) return decode_failure(state->err);
  out.image = state->reducer ? state->reducer->take() : std::move(state->full);
  out.orientation = recorded_orientation(bytes);
  return out;
}

}  // namespace detail

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality) {
  if (img.empty()) return Failure("imagem vazia");
  if (img.width > 65500 || img.height > 65500) return Failure("imagem grande demais para JPEG");
  quality = std::clamp(quality, 1, 100);
  const Image converted = img.channels == 3 ? Image() : to_rgb(img);
  const Image& rgb = img.channels == 3 ? img : converted;
  std::vector<std::uint8_t> out;
  auto state = std::make_unique<EncodeState>();
  state->cinfo.err = jpeg_std_error(&state->err.pub);
  init_error(state->err);
  state->dest.out = &out;
  const bool ok = run_encode(*state, rgb, quality);
  if (state->created) jpeg_destroy_compress(&state->cinfo);
  if (!ok) return Failure(std::string("JPEG: ") + state->err.message);
  return out;
}

}  // namespace quorvel::image
