// TIFF through libtiff, read from memory; every layout libtiff's RGBA
// interface knows, returned as grey, RGB or RGBA.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/codec_internal.hpp"

namespace quorvel::image::detail {

namespace {

struct Memory {
  std::span<const std::uint8_t> bytes;
  toff_t pos = 0;
  std::string message;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (n <= 0 || m->pos >= m->bytes.size()) return 0;
  const std::size_t take = std::min<std::size_t>(std::size_t(n), m->bytes.size() - m->pos);
  std::memcpy(buf, m->bytes.data() + m->pos, take);
  m->pos += take;
  return tsize_t(take);
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) {
  return 0;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = m->pos;
  if (whence == SEEK_END) base = m->bytes.size();
  m->pos = base + off;
  return m->pos;
}
int mem_close(thandle_t) {
  return 0;
}
toff_t mem_size(thandle_t h) {
  return static_cast<Memory*>(h)->bytes.size();
}
// The bytes are already in memory: libtiff reads them in place (its
// copying path also fails on some tiled layouts in this version).
int mem_map(thandle_t h, tdata_t* base, toff_t* size) {
  auto* m = static_cast<Memory*>(h);
  *base = const_cast<std::uint8_t*>(m->bytes.data());
  *size = m->bytes.size();
  return 1;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* m = static_cast<Memory*>(user);
  if (m->message.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    m->message = buf;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

}  // namespace

Result<Decoded> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  Memory mem{bytes, 0, {}};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return Failure("TIFF: sem memória");
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kDecodeLimitBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &mem);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &mem);
  TIFF* tif = TIFFClientOpenExt("memória", "r", &mem, mem_read, mem_write, mem_seek, mem_close,
                                mem_size, mem_map, mem_unmap, opts);
  TIFFOpenOptionsFree(opts);
  auto failed = [&](const char* what) {
    std::string msg = "TIFF inválido: ";
    msg += mem.message.empty() ? what : mem.message;
    return Failure(msg);
  };
  if (!tif) return failed("cabeçalho ilegível");
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 1, bps = 1, orient = ORIENTATION_TOPLEFT, photometric = 0;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (w == 0 || h == 0) {
    TIFFClose(tif);
    return failed("tamanho nulo");
  }
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool alpha = extra_count > 0 || (photometric == PHOTOMETRIC_RGB && spp >= 4);
  // Plain 8-bit grey, RGB and RGBA strips are read as they are stored, at
  // their own size; every other layout goes through libtiff's RGBA
  // interface, which fills 4 bytes a pixel, narrowed in place afterwards.
  const bool plain = !TIFFIsTiled(tif) && bps == 8 && planar == PLANARCONFIG_CONTIG &&
                     ((photometric == PHOTOMETRIC_MINISBLACK && spp == 1) ||
                      (photometric == PHOTOMETRIC_RGB && (spp == 3 || (spp == 4 && alpha))));
  auto room = reserve_decoded(w, h, plain ? std::uint64_t(spp) : 4);
  if (!room) {
    TIFFClose(tif);
    return room.take_failure();
  }
  Image img;
  if (plain) {
    img = Image(w, h, std::uint8_t(spp));
    if (std::uint64_t(TIFFScanlineSize64(tif)) != img.row_bytes()) {
      TIFFClose(tif);
      return failed("disposição de amostras inesperada");
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, img.row(y), y, 0) < 0) {
        TIFFClose(tif);
        return failed("dados corrompidos");
      }
    }
    TIFFClose(tif);
  } else {
    // The raster is the image's own buffer at 4 bytes a pixel (pixel
    // buffers are aligned for 32-bit words). Asking for the file's own
    // orientation makes libtiff flip nothing; the caller turns the image
    // upright.
    img = Image(w, h, 4);
    auto* raster = reinterpret_cast<std::uint32_t*>(img.pixels.data());
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, raster, orient, 0);
    TIFFClose(tif);
    if (!ok) return failed("dados corrompidos");
    const bool grey =
        !alpha && spp == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const std::uint8_t ch = alpha ? 4 : grey ? 1 : 3;
    // Narrowed in place, front to back: pixel i is written at i * ch, never
    // past the word of a pixel not yet read.
    const std::size_t n = std::size_t(w) * h;
    std::uint8_t* d = img.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t p;
      std::memcpy(&p, d + 4 * i, 4);
      if (ch == 1) {
        d[i] = std::uint8_t(TIFFGetR(p));
      } else {
        d[i * ch] = std::uint8_t(TIFFGetR(p));
        d[i * ch + 1] = std::uint8_t(TIFFGetG(p));
        d[i * ch + 2] = std::uint8_t(TIFFGetB(p));
        if (ch == 4) d[i * ch + 3] = std::uint8_t(TIFFGetA(p));
      }
    }
    img.channels = ch;
    img.pixels.resize(n * ch);
  }
  Decoded out;
  out.stored_width = w;
  out.stored_height = h;
  out.image = reduce_for(std::move(img), options);
  room->release();
  out.orientation = recorded_orientation(bytes);
  return out;
}

}  // namespace quorvel::image::detail
