/*
 * Checks how a request path becomes a response from a table of compressed files built into the
 * program. The URI is first cut down to its path, which is then decoded and looked up, with the
 * index page as the answer when nothing matches. The tests also fix the exact lookup beneath this,
 * the content type chosen by extension, and the error given when even the page cannot be
 * delivered.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::shell {
namespace {

// The table generated from tests/shell/fixture_assets by quorvel-assetgen.
const AssetTable& fixture() {
  // Built once and shared, so that entries keep their addresses; a test below compares the
  // pointers returned by find.
  static const AssetTable table = embedded_assets();
  return table;
}

const char kIndex[] = "<!doctype html><title>fixture</title>\n";

TEST(AssetLookup, AnswersTheRequestAlgorithm) {
  // The lookup is lenient in the path's form but not in its slashes: "//index.html" reaches the
  // page only as the fallback. "/models/" does too, since a folder is no entry. The empty file is
  // told apart from the fallback by its text/plain type and empty body.
  const struct {
    const char* path;
    const char* body;
    const char* type;
  } cases[] = {
      {"", kIndex, "text/html"},
      {"/", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      // path + ".html", also after a trailing "/"
      {"/about", "about page\n", "text/html"},
      {"/about/", "about page\n", "text/html"},
      // path + "/index.html", found through percent-decoding
      {"/fotos%20de%20s%C3%A3o%20paulo", "sub index\n", "text/html"},
      {"/fotos de são paulo/", "sub index\n", "text/html"},
      {"/fotos%20de%20s%c3%a3o%20paulo/index.html", "sub index\n", "text/html"},
      // no entry: the page
      {"/models/", kIndex, "text/html"},
      {"/album/0123456789abcdef", kIndex, "text/html"},
      {"/%FF%FE", kIndex, "text/html"},
      {"//index.html", kIndex, "text/html"},
      {"/assets/index-abc.js", "export const x = 1;\n", "text/javascript"},
      {"/assets/index%2Dabc.js", "export const x = 1;\n", "text/javascript"},
      {"/models/m-weights_manifest.json", "[{\"weights\":[]}]\n", "application/json"},
      {"/empty.txt", "", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SchemeAnswer a = answer_asset_request(fixture(), c.path);
    // An unknown path also gives 200, because it gets the page and not an error.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.content_type, c.type);
  }
}

TEST(AssetLookup, EntriesAreExactPathsOfBrotliStreamsWithA22BitWindow) {
  ASSERT_EQ(fixture().entries().size(), 6u);
  for (const auto& e : fixture().entries()) {
    SCOPED_TRACE(e.path);
    // Guards the read of the first byte. It holds for the empty file too, whose compressed stream
    // still has content.
    ASSERT_GT(e.size, 0u);
    // First bit set and the next three 5: WBITS = 17 + 5 (RFC 7932, 9.1).
    EXPECT_EQ(e.data[0] & 1, 1);
    // Together the two checks ask for a first byte whose low four bits are 1011, that is (5 << 1)
    // | 1 = 11.
    EXPECT_EQ((e.data[0] >> 1) & 7, 5);
    EXPECT_EQ(e.path[0], '/');
    EXPECT_EQ(fixture().find(e.path), &e);
  }
  // The lookup in the table itself has no fallbacks: a cut extension, a missing slash and other
  // letter case each find nothing.
  EXPECT_EQ(fixture().find("/about.htm"), nullptr);
  EXPECT_EQ(fixture().find("about.html"), nullptr);
  EXPECT_EQ(fixture().find("/ABOUT.html"), nullptr);
}

TEST(AssetLookup, WithoutAPageAnswersStatus500) {
  static const unsigned char kGarbage[] = {0xff, 0xff, 0xff, 0xff};
  // The entry exists, so finding it succeeds and the failure arises only when its four bytes are
  // decompressed.
  const AssetEntry damaged[] = {{"/index.html", kGarbage, sizeof kGarbage, 10}};
  const struct {
    const char* name;
    AssetTable table;
  } cases[] = {
      {"empty table", AssetTable({})},
      {"damaged stream", AssetTable(damaged)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path matches nothing, so the answer depends on the page, which is either absent or
    // unreadable here.
    SchemeAnswer a = answer_asset_request(c.table, "/nothing");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
    EXPECT_FALSE(a.body.empty());
  }
}

TEST(AssetLookup, ContentTypesFollowTheExtension) {
  // Only the last segment's extension counts, in either letter case: "/a.JPG" would be a JPEG, but
  // a dot in a folder name is ignored.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b.js", "text/javascript"},
      {"/assets/index-1a2b.css", "text/css"},
      {"/favicon.png", "image/png"},
      {"/assets/01-ab.jpg", "image/jpeg"},
      {"/assets/01-ab.JPG", "image/jpeg"},
      {"/models/face_landmark_68_model.bin", "application/octet-stream"},
      {"/models/x-weights_manifest.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetLookup, UrlPathIsThePartAfterTheHost) {
  // Query and fragment are cut off, while percent escapes stay as they are for the lookup to
  // decode. A URI without a path gives an empty string, which the lookup answers with the page.
  const struct {
    const char* uri;
    const char* path;
  } cases[] = {
      {"quorvel://localhost/", "/"},
      {"quorvel://localhost", ""},
      {"quorvel://localhost/a/b.js?v=1#top", "/a/b.js"},
      {"quorvel://localhost/a%20b", "/a%20b"},
      {"quorvel://localhost?x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace quorvel::shell
