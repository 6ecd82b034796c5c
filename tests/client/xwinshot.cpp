// Finds a top-level window of the X display by its title and, as asked,
// saves a picture of it as a PNG file once it has been drawn, or asks it to
// close as the window manager's close box would. For the demo and the client's black-box runs.
//
//   xwinshot [--wait SECONDS] [--close] TITLE [OUT.png]
//
// Exit status 0 when done, 1 when no such window was shown within the wait,
// 2 for a bad command line or display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool TitleIs(Display* dpy, Window w, const std::string& title) {
  char* name = nullptr;
  bool same = false;
  if (XFetchName(dpy, w, &name) && name) {
    same = title == name;
    XFree(name);
  }
  return same;
}

// The first mapped window below `w` (depth first) titled `title`.
Window Find(Display* dpy, Window w, const std::string& title) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return 0;
  if (TitleIs(dpy, w, title)) return w;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = Find(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows top down
  bool operator==(const Picture& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// The window as it is shown now, with whatever lies on top of it.
bool Grab(Display* dpy, Window w, Picture* out) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
  XImage* img = XGetImage(dpy, a.root, x, y, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  out->width = a.width;
  out->height = a.height;
  out->rgb.resize(static_cast<size_t>(a.width) * a.height);
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) {
      unsigned long p = XGetPixel(img, c, r);
      uint32_t red = (p & img->red_mask) >> __builtin_ctzl(img->red_mask);
      uint32_t green = (p & img->green_mask) >> __builtin_ctzl(img->green_mask);
      uint32_t blue = (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask);
      out->rgb[static_cast<size_t>(r) * a.width + c] = red << 16 | green << 8 | blue;
    }
  }
  XDestroyImage(img);
  return true;
}

// Once the window has been drawn: the same picture twice, half a second
// apart (at most 15 seconds).
bool GrabSettled(Display* dpy, Window w, Picture* out) {
  Picture last;
  bool have = false;
  for (int i = 0; i < 30; ++i) {
    XSync(dpy, False);
    Picture now;
    if (!Grab(dpy, w, &now)) return false;
    if (have && now == last) {
      *out = now;
      return true;
    }
    last = now;
    have = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  *out = last;
  return have;
}

bool SavePng(Display* dpy, Window w, const char* path) {
  Picture pic;
  if (!GrabSettled(dpy, w, &pic)) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(pic.width) * 3);
    for (int r = 0; r < pic.height; ++r) {
      for (int c = 0; c < pic.width; ++c) {
        uint32_t p = pic.rgb[static_cast<size_t>(r) * pic.width + c];
        row[c * 3] = static_cast<png_byte>(p >> 16);
        row[c * 3 + 1] = static_cast<png_byte>(p >> 8);
        row[c * 3 + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

void Close(Display* dpy, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

}  // namespace

int main(int argc, char** argv) {
  double wait_s = 0;
  bool close = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--wait") && i + 1 < argc) {
      wait_s = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--close")) {
      close = true;
    } else {
      break;
    }
  }
  if (i >= argc || argc - i > 2) {
    std::fprintf(stderr, "usage: xwinshot [--wait SECONDS] [--close] TITLE [OUT.png]\n");
    return 2;
  }
  std::string title = argv[i];
  const char* out = i + 1 < argc ? argv[i + 1] : nullptr;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xwinshot: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);  // windows may go while they are looked at
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(wait_s * 1000));
  Window w = 0;
  for (;;) {
    XSync(dpy, False);
    w = Find(dpy, DefaultRootWindow(dpy), title);
    if (w || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int rc = 1;
  if (w) {
    rc = 0;
    if (out && !SavePng(dpy, w, out)) {
      std::fprintf(stderr, "xwinshot: cannot save %s\n", out);
      rc = 2;
    }
    if (close) Close(dpy, w);
  }
  XCloseDisplay(dpy);
  return rc;
}
