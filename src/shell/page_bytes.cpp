/*
 * Passes raw bytes to the web process as a file descriptor attached to a user message, so the
 * message itself carries just the route and the size. send_page_bytes takes a duplicate of the
 * reply's file or a memory file from sealed_file, sends it, and calls done when the other side has
 * answered or failed.
 */
#include "shell/page_bytes.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace quorvel::shell {

namespace {

constexpr const char* kBytesMessage = "quorvel-bytes";

// A memory file holding the bytes, sealed so that they stay as written;
// -1 when it cannot be made.
int sealed_file(const std::vector<std::uint8_t>& bytes) {
  const int fd = ::memfd_create("quorvel-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // A write may take fewer bytes than asked: of 10 bytes, a first write of 4 leaves 6 to write
  // from offset 4. An empty vector skips the loop and gives an empty file.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // The seals come after the writing, since F_SEAL_WRITE would refuse it; F_SEAL_SEAL then fixes
  // the set of seals.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string web_extension_folder() {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  // Without a readable link the folder is looked for under the current directory.
  gchar* dir = self ? g_path_get_dirname(self) : g_strdup(".");
  gchar* folder = g_build_filename(dir, "quorvel-web", nullptr);
  std::string out = folder;
  g_free(folder);
  g_free(dir);
  g_free(self);
  return out;
}

void send_page_bytes(WebKitWebView* view, const std::string& route, const commands::Reply& bytes,
                     std::function<void(bool)> done) {
  // The duplicate can be closed without closing the reply's file, but the two share one file
  // offset.
  const int fd = bytes.file ? ::fcntl(bytes.file->fd(), F_DUPFD_CLOEXEC, 0) : sealed_file(bytes.bytes);
  if (fd < 0) {
    done(false);
    return;
  }
  const std::uint64_t size = bytes.file ? bytes.file->size() : bytes.bytes.size();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kBytesMessage, g_variant_new("(st)", route.c_str(), static_cast<guint64>(size)), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* done = static_cast<std::function<void(bool)>*>(data);
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // An error, or a reply under another name, counts as not held.
        const bool held =
            reply && g_strcmp0(webkit_user_message_get_name(reply), kBytesMessage) == 0;
        if (reply) g_object_unref(reply);
        if (error) g_error_free(error);
        (*done)(held);
        delete done;
      },
      new std::function<void(bool)>(std::move(done)));
}

}  // namespace quorvel::shell
