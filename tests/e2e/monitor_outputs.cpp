// Loaded into the program by the two-monitor tests (LD_PRELOAD), never part of it.
//
// Xvfb has one output, so monitors made with `xrandr --setmonitor NAME GEOMETRY none` have
// none, and GTK 3 passes over a monitor without an output (and takes two monitors with the
// same output for one). Here each such monitor gets an output of its own, as each head of a
// real two-head card has, which reads like the screen's one output; the primary output is
// the primary monitor's. The layout and the pointer stay the X server's.
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

namespace {

constexpr int kMaxMonitors = 16;
// Far above the ids the X server gives its own outputs.
constexpr RROutput kFirstStandIn = 0x1fff0000;

RROutput g_outputs[kMaxMonitors];
RROutput g_screen_output = None;
RROutput g_primary = None;

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool stand_in(RROutput output) {
  return output >= kFirstStandIn && output < kFirstStandIn + kMaxMonitors;
}

}  // namespace

extern "C" XRRMonitorInfo* XRRGetMonitors(Display* display, Window window, Bool get_active, int* count) {
  static auto get = real<XRRMonitorInfo* (*)(Display*, Window, Bool, int*)>("XRRGetMonitors");
  XRRMonitorInfo* monitors = get ? get(display, window, get_active, count) : nullptr;
  if (!monitors) return monitors;
  g_primary = None;
  for (int i = 0; i < *count; ++i)
    if (monitors[i].noutput > 0) g_screen_output = monitors[i].outputs[0];
  // XRRFreeMonitors frees the block the library allocated; these arrays are not part of it.
  for (int i = 0; i < *count && i < kMaxMonitors; ++i) {
    if (monitors[i].noutput == 0 && g_screen_output != None) {
      g_outputs[i] = kFirstStandIn + i;
      monitors[i].noutput = 1;
      monitors[i].outputs = &g_outputs[i];
    }
    if (monitors[i].primary && monitors[i].noutput > 0) g_primary = monitors[i].outputs[0];
  }
  return monitors;
}

extern "C" XRROutputInfo* XRRGetOutputInfo(Display* display, XRRScreenResources* resources,
                                           RROutput output) {
  static auto get =
      real<XRROutputInfo* (*)(Display*, XRRScreenResources*, RROutput)>("XRRGetOutputInfo");
  if (!get) return nullptr;
  return get(display, resources, stand_in(output) ? g_screen_output : output);
}

extern "C" RROutput XRRGetOutputPrimary(Display* display, Window window) {
  static auto get = real<RROutput (*)(Display*, Window)>("XRRGetOutputPrimary");
  if (g_primary != None) return g_primary;
  return get ? get(display, window) : None;
}
