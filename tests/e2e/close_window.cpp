// Asks the windows of one process to close, as a window manager does when
// the user clicks a window's close button: a WM_DELETE_WINDOW message to
// each of its shown top-level windows that takes it (only to those titled
// <title> when one is given). With --list it asks nothing and prints the
// titles of the process's shown top-level windows, one a line.
//
//   quorvel-close-window <pid> [<title>]
//   quorvel-close-window --list <pid>
//
// Exits 0 when at least one window was asked (or listed), 1 when none was
// found, 2 on a usage or display error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool window_pid(Display* dpy, Window w, Atom pid_atom, unsigned long* pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  bool found = type == XA_CARDINAL && format == 32 && count == 1;
  if (found) *pid = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return found;
}

bool takes_delete(Display* dpy, Window w, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(dpy, w, &protocols, &count)) return false;
  bool takes = false;
  for (int i = 0; i < count; ++i) takes = takes || protocols[i] == delete_atom;
  XFree(protocols);
  return takes;
}

// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string title_of(Display* dpy, Window w) {
  const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      type == utf8 && format == 8 && data) {
    out.assign(reinterpret_cast<char*>(data), count);
  } else {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
  }
  if (data) XFree(data);
  return out;
}

bool shown(Display* dpy, Window w) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 3 && std::strcmp(argv[1], "--list") == 0;
  if (!list && argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <pid> [<title>] | --list <pid>\n", argv[0]);
    return 2;
  }
  const char* pid_text = list ? argv[2] : argv[1];
  const char* only = !list && argc == 3 ? argv[2] : nullptr;
  char* end = nullptr;
  const unsigned long pid = std::strtoul(pid_text, &end, 10);
  if (*pid_text == '\0' || *end != '\0') {
    std::fprintf(stderr, "not a process id: %s\n", pid_text);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom protocols_atom = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

  Window root = DefaultRootWindow(dpy), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> asked;
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      const Window w = children[i];
      unsigned long owner = 0;
      if (!window_pid(dpy, w, pid_atom, &owner) || owner != pid || !shown(dpy, w)) continue;
      if (list) {
        std::printf("%s\n", title_of(dpy, w).c_str());
        asked.push_back(w);
        continue;
      }
      if (!takes_delete(dpy, w, delete_atom)) continue;
      if (only && title_of(dpy, w) != only) continue;
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols_atom;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(delete_atom);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, w, False, NoEventMask, &e);
      asked.push_back(w);
    }
    if (children) XFree(children);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (asked.empty()) {
    std::fprintf(stderr, "no shown window of process %lu\n", pid);
    return 1;
  }
  return 0;
}
