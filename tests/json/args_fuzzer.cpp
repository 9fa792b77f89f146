// Command arguments: any text parsed as a document, then handed to every
// value reader. Whatever is accepted must write and read back unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/from_value.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "records/records.hpp"

using namespace quorvel;

// Input that the parser refuses ends the run with 0 and counts as no failure. `std::abort` is how
// a broken rule is reported to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (!parsed) return 0;
  const json::Value& v = *parsed;
  std::string once = json::to_text(v);
  auto again = json::parse(once);
  // The first text may differ from the input, so it is the second that must match the first: `1e2`
  // is written as `100.0`, and `100.0` must come out as `100.0` again.
  if (!again || json::to_text(*again) != once) std::abort();

  (void)json::string_from_value(v);
  (void)json::bool_from_value(v);
  (void)json::u8_from_value(v);
  (void)json::i8_from_value(v);
  (void)json::u32_from_value(v);
  (void)json::u64_from_value(v);
  (void)json::i64_from_value(v);
  (void)json::strings_from_value(v);
  (void)json::bytes_from_value(v);
  (void)ExportOptions::from_json_value(v);
  (void)ApiCall::from_json_value(v);
  // Refusing a number is fine, but an accepted one must be finite.
  if (auto f = json::f32_from_value(v); f && !std::isfinite(*f)) std::abort();
  if (auto patches = PhotoPatch::list_from_json_value(v)) {
    for (const PhotoPatch& p : *patches) {
      if (p.edit) {
        // Edits are compared by their written text, presets further down by value.
        std::string t = p.edit->to_json_text();
        auto back = Edit::from_json_text(t);
        if (!back || back->to_json_text() != t) std::abort();
      }
    }
  }
  if (auto presets = Preset::list_from_json_value(v)) {
    std::string pretty;
    Preset::list_to_json_text_pretty(*presets, pretty);
    auto back = Preset::list_from_json_text(pretty);
    if (!back || !(*back == *presets)) std::abort();
  }
  return 0;
}
