/*
 * Pins down the order the store's sorts give, on inputs built in memory. The sort tests sort a
 * vector in place and compare it with a literal result, or check positions where a NaN or a signed
 * zero rules out plain equality. Lower-casing is tested apart, since photo paths are ordered by
 * their lower-cased text. The tests share no state and can run in any order.
 */
#include "store/sort.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::store {
namespace {

Photo photo(std::string rel, std::string name = {}) {
  Photo p;
  p.relPath = std::move(rel);
  p.name = std::move(name);
  return p;
}

// A name, when there is one, is added after a #, so records whose sort keys are equal can still be
// told apart, as in img_2.jpg#1.
std::vector<std::string> rel_paths(const std::vector<Photo>& photos) {
  std::vector<std::string> out;
  for (const auto& p : photos) out.push_back(p.relPath + (p.name.empty() ? "" : "#" + p.name));
  return out;
}

// A lone Σ has no letter before it, so it gives σ and not the final form. The byte 0xff is not
// UTF-8 and comes out as U+FFFD instead of failing.
TEST(Lowercase, WholeTextWithTheRootLocale) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"IMG_0001.JPG", "img_0001.jpg"},
      {"ÇÃO/ÉCOLE", "ção/école"},
      {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},  // final sigma at the end of each word
      {"\u0130", "i\u0307"},       // dotted capital I: root mapping, not Turkish
      {"Σ", "σ"},
      {"a\xff", "a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowercase(c.in), c.out) << c.in;
}

// Digits compare one by one, so IMG_10 comes before IMG_9. É is lowered to é, whose first byte
// 0xC3 is above every ASCII letter.
TEST(SortPhotosByRelPath, LowerCasedBytesAndStable) {
  const struct {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"B.jpg", "a.jpg", "c.jpg"}, {"a.jpg", "B.jpg", "c.jpg"}},
      {{"a/b.jpg", "a.jpg", "a-b.jpg"}, {"a-b.jpg", "a.jpg", "a/b.jpg"}},  // - . /
      {{"IMG_9.jpg", "IMG_10.jpg"}, {"IMG_10.jpg", "IMG_9.jpg"}},
      {{"É.jpg", "f.jpg", "e.jpg"}, {"e.jpg", "f.jpg", "É.jpg"}},  // code points, not collation
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Photo> photos;
    for (const auto& r : c.in) photos.push_back(photo(r));
    sort_photos_by_rel_path(photos);
    EXPECT_EQ(rel_paths(photos), c.out);
  }
  // Equal keys keep their input order and records keep their own relPath.
  std::vector<Photo> same = {photo("img_2.jpg", "1"), photo("IMG_2.jpg", "2"),
                             photo("Img_2.jpg", "3")};
  sort_photos_by_rel_path(same);
  EXPECT_EQ(rel_paths(same),
            (std::vector<std::string>{"img_2.jpg#1", "IMG_2.jpg#2", "Img_2.jpg#3"}));
}

TEST(SortAlbumsNewestFirst, EqualTimesKeepListingOrder) {
  std::vector<AlbumSummary> albums;
  for (auto [id, t] : std::vector<std::pair<const char*, std::int64_t>>{
           {"a", 5}, {"b", 9}, {"c", 5}, {"d", 0}, {"e", -3}}) {
    AlbumSummary a;
    a.id = id;
    a.updatedAt = t;
    albums.push_back(a);
  }
  // b (9) leads, a and c tie at 5 and stay in input order, and the negative time of e goes below
  // the 0 of d.
  sort_albums_newest_first(albums);
  std::string order;
  for (const auto& a : albums) order += a.id;
  EXPECT_EQ(order, "bacde");
}

// Comparing bytes would put "Photo Tools" first, as a space (0x20) is below / (0x2F). By
// component, "Photo" is a prefix of "Photo Tools" and comes first.
TEST(SortEditorAppsByPath, ComparesWholeComponents) {
  const struct {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"/Applications/Photo Tools/x.app", "/Applications/Photo/z.app"},
       {"/Applications/Photo/z.app", "/Applications/Photo Tools/x.app"}},
      {{"b", "/b", "../b", "./b", "a"}, {"/b", "./b", "../b", "a", "b"}},
      {{"/a/b/", "/a//b", "/a/./b"}, {"/a/b/", "/a//b", "/a/./b"}},  // all equal: input order
      {{"/a/b/c", "/a/b"}, {"/a/b", "/a/b/c"}},
  };
  for (const auto& c : cases) {
    auto texts = c.in;
    sort_editor_apps_by_path(texts);
    EXPECT_EQ(texts, c.out);
    std::vector<std::filesystem::path> paths(c.in.begin(), c.in.end());
    // The path overload must agree with the text overload and keep each spelling, such as /a//b.
    sort_editor_apps_by_path(paths);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), c.out);
  }
}

TEST(SortFloats, AscendingAndDescendingWithNanLast) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> f = {3, nanf, 1, 2, nanf, 1};
  sort_f32_ascending(f);
  ASSERT_EQ(f.size(), 6u);
  // A NaN equals nothing, itself included, so the numbers are compared as a vector and the NaNs by
  // position.
  EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 4), (std::vector<float>{1, 1, 2, 3}));
  EXPECT_TRUE(std::isnan(f[4]) && std::isnan(f[5]));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> d = {nan, 3, 1, nan, 2};
  sort_f64_descending(d);
  EXPECT_EQ(std::vector<double>(d.begin(), d.begin() + 3), (std::vector<double>{3, 2, 1}));
  EXPECT_TRUE(std::isnan(d[3]) && std::isnan(d[4]));

  // -0 and +0 are equal and keep their order.
  std::vector<double> zeros = {0.0, -0.0, 1.0};
  // 0.0 == -0.0 holds, so the sign bit is what shows whether the two changed places.
  sort_f64_descending(zeros);
  EXPECT_FALSE(std::signbit(zeros[1]));
  EXPECT_TRUE(std::signbit(zeros[2]));
  std::vector<float> zf = {-0.0f, 0.0f, -1.0f};
  sort_f32_ascending(zf);
  EXPECT_TRUE(std::signbit(zf[1]));
  EXPECT_FALSE(std::signbit(zf[2]));

  // Many NaNs among many values: every element comes back once.
  std::vector<double> big;
  // The multiples of 7 below 1000 run from 0 to 994, which makes 143 NaNs. The remainders modulo
  // 101 scatter the numbers and repeat some.
  for (int i = 0; i < 1000; ++i) big.push_back(i % 7 == 0 ? nan : double((i * 37) % 101));
  sort_f64_descending(big);
  int nans = 0;
  for (std::size_t i = 0; i < big.size(); ++i) {
    if (std::isnan(big[i])) {
      ++nans;
    } else {
      EXPECT_EQ(nans, 0) << "a number after a NaN";
      if (i > 0) {
        EXPECT_GE(big[i - 1], big[i]);
      }
    }
  }
  EXPECT_EQ(nans, 143);
}

TEST(SortStrings, BytesAscendingPrefixFirst) {
  std::vector<std::string> t = {"9", "10", "b", "ab", "a", "é", "B", ""};
  // "10" precedes "9" because 1 is below 9, B (0x42) precedes a (0x61), and é begins with 0xC3,
  // above all ASCII.
  sort_strings(t);
  EXPECT_EQ(t, (std::vector<std::string>{"", "10", "9", "B", "a", "ab", "b", "é"}));
}

}  // namespace
}  // namespace quorvel::store
