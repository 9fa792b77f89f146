/*
 * Turns a script message into plain strings on the way in and a command's reply into a JavaScript
 * value on the way out. message_texts copies the list's elements out; message_answer returns a
 * closure that, when the reply comes, builds its value through reply_value and returns it to the
 * page. Success is a bare string and a rejection a two-element array, so the shape alone tells
 * them apart.
 */
#include "shell/message_answer.hpp"

#include <memory>
#include <utility>

namespace quorvel::shell {

namespace {

// The text's bytes, without a copy.
GBytes* bytes_of(std::string text) {
  // The string moves to the heap so that its buffer keeps its address while the GBytes lives; the
  // free function deletes it with the last reference.
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// A text of the page's world holding the UTF-8 bytes as they are (NUL bytes
// included); takes the bytes.
JSCValue* text_value(JSCContext* context, GBytes* bytes) {
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

JSCValue* pair_value(JSCContext* context, const char* kind, GBytes* text) {
  JSCValue* first = jsc_value_new_string(context, kind);
  JSCValue* second = text_value(context, text);
  JSCValue* pair =
      jsc_value_new_array(context, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE);
  g_object_unref(first);
  g_object_unref(second);
  return pair;
}

// The value of an answer: raw bytes cannot travel in a reply.
JSCValue* reply_value(JSCContext* context, commands::Reply reply) {
  switch (reply.kind) {
    case commands::Reply::Kind::Json:
      return text_value(context, bytes_of(page_text(std::move(reply.text))));
    case commands::Reply::Kind::Bytes:
      return pair_value(context, "rejection", bytes_of(std::string(kBytesByMessageText)));
    case commands::Reply::Kind::Rejection:
      break;
  }
  return pair_value(context, "rejection", bytes_of(page_text(std::move(reply.text))));
}

}  // namespace

std::vector<std::string> message_texts(JSCValue* message) {
  std::vector<std::string> out;
  if (!jsc_value_is_array(message)) return out;
  JSCValue* length = jsc_value_object_get_property(message, "length");
  const double n = jsc_value_to_double(length);
  g_object_unref(length);
  // Written as a negation so that NaN, which fails both comparisons, is refused too. A list of 17
  // gives an empty result, not its first 16 texts.
  if (!(n >= 0 && n <= 16)) return out;
  for (guint i = 0; i < static_cast<guint>(n); ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(message, i);
    const bool text = jsc_value_is_string(item);
    if (text) {
      GBytes* bytes = jsc_value_to_string_as_bytes(item);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      // The data pointer can be null for an empty text, and a std::string must not be built from
      // null.
      out.emplace_back(data ? data : "", size);
      g_bytes_unref(bytes);
    }
    g_object_unref(item);
    // One element of another type voids the whole list: ["a", 1] gives nothing, not ["a"].
    if (!text) return {};
  }
  return out;
}

PageAnswer message_answer(WebKitScriptMessageReply* reply, JSCContext* context) {
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  // The reply's value is made in the context the message came in.
  std::shared_ptr<JSCContext> in(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
  return [held, in](commands::Reply r) {
    JSCValue* value = reply_value(in.get(), std::move(r));
    webkit_script_message_reply_return_value(held.get(), value);
    g_object_unref(value);
  };
}

}  // namespace quorvel::shell
