#include <gtest/gtest.h>

#include "engine/services.hpp"
#include "image/codec.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

// A mask must be a PNG: other formats are refused with the decoder's own
// text, whatever they would decode as.
TEST(EngineMaskCheck, OnlyPngBytesPass) {
  Services services = engine::make_services();
  image::Image img;
  img.width = 4;
  img.height = 2;
  img.channels = 3;
  img.pixels.assign(4 * 2 * 3, 200);
  auto jpeg = image::encode_jpeg(img, 90);
  ASSERT_TRUE(jpeg.ok());
  Status refused = services.image->check_png(*jpeg);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.failure().chain_text().empty());
  EXPECT_FALSE(services.image->check_png({}).ok());

  test_support::TempDir dir;
  std::string png = dir.path("m.png");
  ASSERT_EQ(::system(("convert -size 8x4 xc:red '" + png + "'").c_str()), 0);
  auto bytes = image::read_file(png);
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(services.image->check_png(*bytes).ok());
}

}  // namespace
}  // namespace quorvel
