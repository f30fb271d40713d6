#!/usr/bin/env python3
"""Start-up time of Quillmar against a bare Qt main window, seen from outside the programs.

Run on an X server with a window manager (scripts/with-xvfb.sh):

    bench_startup.py [--runs N] [--also NAME=PROGRAM]... QUILLMAR BARE_WINDOW

Each program is copied with a 23-byte note (Quillmar.txt) into a fresh folder and started
alternately, N times each, on a private session bus. For every start:

  paint  exec -> the first drawing that covers the program's whole window (a damage report of
         the X server on the root window whose rectangle holds the window's)
  idle   exec -> the later of the window being mapped and the last moment the process's CPU
         time advanced, once it has stood still for 300 ms with no thread runnable
  cpu    the process's CPU time at idle; VmHWM its peak resident memory then

Before each pair of starts it waits (up to 15 s) for the machine to be calm.

The program is then ended with SIGTERM. Nothing is asked of the programs themselves.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

NOTE = b"Quillmar start-up note\n"  # 23 bytes
QUIET_S = 0.3
TIMEOUT_S = 20.0
CLK_TCK = os.sysconf("SC_CLK_TCK")

# Xlib constants
PROPERTY_CHANGE_MASK = 1 << 22
STRUCTURE_NOTIFY_MASK = 1 << 17
PROPERTY_NOTIFY = 28
MAP_NOTIFY = 19
IS_VIEWABLE = 2
XA_CARDINAL = 6
XA_WINDOW = 33
DAMAGE_REPORT_RAW_RECTANGLES = 0


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = XAnyEvent._fields_ + [("atom", ctypes.c_ulong), ("time", ctypes.c_ulong),
                                     ("state", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = XAnyEvent._fields_ + [("mapped_window", ctypes.c_ulong),
                                     ("override_redirect", ctypes.c_int)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = XAnyEvent._fields_ + [("damage", ctypes.c_ulong), ("level", ctypes.c_int),
                                     ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                                     ("area", XRectangle), ("geometry", XRectangle)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XEvent(ctypes.Union):
    _fields_ = [("any", XAnyEvent), ("xproperty", XPropertyEvent), ("xmap", XMapEvent),
                ("xdamage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


def load(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


class Display:
    """The few Xlib and Damage calls the measurement needs."""

    def __init__(self):
        x = self.x = load("X11", "libX11.so.6")
        d = self.d = load("Xdamage", "libXdamage.so.1")
        vp, ul, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        x.XOpenDisplay.restype = vp
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ul
        x.XDefaultRootWindow.argtypes = [vp]
        x.XConnectionNumber.argtypes = [vp]
        x.XInternAtom.restype = ul
        x.XInternAtom.argtypes = [vp, ctypes.c_char_p, i]
        x.XSelectInput.argtypes = [vp, ul, ctypes.c_long]
        x.XPending.argtypes = [vp]
        x.XNextEvent.argtypes = [vp, ctypes.POINTER(XEvent)]
        x.XGetWindowProperty.argtypes = [
            vp, ul, ul, ctypes.c_long, ctypes.c_long, i, ul, ctypes.POINTER(ul),
            ctypes.POINTER(i), ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(vp)]
        x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, i, i, ctypes.POINTER(i),
                                            ctypes.POINTER(i), ctypes.POINTER(ul)]
        x.XFree.argtypes = [vp]
        x.XFlush.argtypes = [vp]
        x.XSync.argtypes = [vp, i]
        d.XDamageQueryExtension.argtypes = [vp, ctypes.POINTER(i), ctypes.POINTER(i)]
        d.XDamageCreate.restype = ul
        d.XDamageCreate.argtypes = [vp, ul, i]
        d.XDamageSubtract.argtypes = [vp, ul, ul, ul]
        # Windows that vanish between a look-up and a query are expected; ignore their errors.
        self.on_error = ctypes.CFUNCTYPE(i, vp, vp)(lambda dpy, err: 0)
        x.XSetErrorHandler(self.on_error)

        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("bench_startup: cannot open the X display (run it under scripts/with-xvfb.sh)")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)
        self.client_list = x.XInternAtom(self.dpy, b"_NET_CLIENT_LIST", 0)
        self.wm_pid = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not d.XDamageQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            sys.exit("bench_startup: the X server has no DAMAGE extension")
        self.damage_notify = event_base.value
        x.XSelectInput(self.dpy, self.root, PROPERTY_CHANGE_MASK)
        d.XDamageCreate(self.dpy, self.root, DAMAGE_REPORT_RAW_RECTANGLES)
        x.XSync(self.dpy, 0)

    def cardinals(self, window, prop, kind):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, prop, 0, 4096, 0, kind,
                                     ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                     ctypes.byref(after), ctypes.byref(data)) != 0:
            return []
        if not data.value:
            return []
        values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]
        self.x.XFree(data)
        return values

    def clients(self):
        return self.cardinals(self.root, self.client_list, XA_WINDOW)

    def pid_of(self, window):
        pids = self.cardinals(window, self.wm_pid, XA_CARDINAL)
        return pids[0] if pids else None

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def root_rect(self, window):
        """The window's rectangle in root coordinates, or None."""
        attrs = self.attributes(window)
        if attrs is None:
            return None
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(rx),
                                     ctypes.byref(ry), ctypes.byref(child))
        return (rx.value, ry.value, attrs.width, attrs.height)

    def events(self):
        event = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            yield event

    def watch_structure(self, window):
        self.x.XSelectInput(self.dpy, window, STRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def runnable(pid):
    """True while a thread of pid runs, waits to run or waits on the disk."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                text = f.read()
        except OSError:
            continue
        if text[text.rindex(")") + 2] in "RD":
            return True
    return False


def peak_rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def covers(outer, inner):
    ox, oy, ow, oh = outer
    ix, iy, iw, ih = inner
    return ox <= ix and oy <= iy and ox + ow >= ix + iw and oy + oh >= iy + ih


def busy_ticks():
    """CPU ticks the whole machine has spent on anything but idling."""
    with open("/proc/stat") as f:
        ticks = [int(v) for v in f.readline().split()[1:]]
    return sum(ticks) - ticks[3] - ticks[4]  # less idle and iowait


def wait_calm(limit_s=15.0):
    """Waits (at most limit_s) for a second in which the machine used under half a core, so
    that other work on a shared machine disturbs the starts less."""
    start = time.monotonic()
    before = busy_ticks()
    while time.monotonic() - start < limit_s:
        time.sleep(1.0)
        now = busy_ticks()
        if (now - before) / CLK_TCK < 0.5:
            return
        before = now


def start_session_bus(env):
    """A private D-Bus session bus, as a desktop session has one; None without dbus-daemon."""
    if not shutil.which("dbus-daemon"):
        return None, None
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, env=env, text=True)
    address = proc.stdout.readline().strip()
    return (address, proc) if address else (None, proc)


def measure(x, program, env):
    """One start of program: a dict with paint, idle, cpu and hwm, or with an error."""
    for _ in x.events():  # damage left over from the last program's exit
        pass
    t0 = time.monotonic()
    proc = subprocess.Popen([program], cwd=os.path.dirname(program), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    result = {}
    window, mapped, paint = None, None, None
    rects = set()
    damage = []  # (time, rectangle) since the start
    last_cpu, last_change = None, t0
    try:
        while True:
            readable, _, _ = select.select([x.fd], [], [], 0.002)
            now = time.monotonic()
            for event in x.events():
                kind = event.any.type
                if kind == PROPERTY_NOTIFY and window is None \
                        and event.xproperty.atom == x.client_list:
                    for client in x.clients():
                        if x.pid_of(client) == proc.pid:
                            window = client
                            x.watch_structure(window)
                            attrs = x.attributes(window)
                            if attrs and attrs.map_state == IS_VIEWABLE:
                                mapped = now
                elif kind == MAP_NOTIFY and window is not None \
                        and event.xmap.window == window and mapped is None:
                    mapped = now
                elif kind == x.damage_notify and paint is None:
                    area = event.xdamage.area
                    damage.append((now, (area.x, area.y, area.width, area.height)))
            if mapped is not None and paint is None:
                # Every place the window has had: the window manager may move it after mapping.
                rect = x.root_rect(window)
                if rect:
                    rects.add(rect)
                paint = next((t for t, area in damage if any(covers(area, r) for r in rects)),
                             None)
            cpu = cpu_ticks(proc.pid)
            if cpu is None or proc.poll() is not None:
                result["error"] = "exited before idle"
                break
            if cpu != last_cpu:
                last_cpu, last_change = cpu, now
            elif runnable(proc.pid):
                last_change = now
            if mapped is not None and paint is not None \
                    and now - max(last_change, mapped) >= QUIET_S:
                result.update(paint=paint - t0, idle=max(last_change, mapped, paint) - t0,
                              cpu=last_cpu / CLK_TCK, hwm=peak_rss_mib(proc.pid))
                break
            if now - t0 > TIMEOUT_S:
                result["error"] = "no whole-window paint" if mapped else "no window"
                break
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    return result


def summary(values):
    values = sorted(values)
    q = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
    return values[len(values) // 2] if len(values) % 2 else statistics.median(values), q[0], q[2], \
        values[0], values[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=20, help="starts of each program")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                        help="another program to start in the same rounds, such as an older build")
    parser.add_argument("quillmar")
    parser.add_argument("bare")
    args = parser.parse_args()

    x = Display()
    base = tempfile.mkdtemp(prefix="bench-startup-")
    env = dict(os.environ, HOME=base, XDG_CONFIG_HOME=os.path.join(base, "config"),
               XDG_CACHE_HOME=os.path.join(base, "cache"), LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    address, bus = start_session_bus(env)
    if address:
        env["DBUS_SESSION_BUS_ADDRESS"] = address
    programs = {}
    others = [tuple(also.split("=", 1)) for also in args.also]
    for name, path in [("quillmar", args.quillmar), ("bare window", args.bare)] + others:
        folder = os.path.join(base, name.replace(" ", "-"))
        os.makedirs(folder)
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy2(os.path.realpath(path), copy)
        programs[name] = copy
    results = {name: [] for name in programs}
    errors = {name: [] for name in programs}
    try:
        for run in range(args.runs):
            wait_calm()
            for name, program in programs.items():
                with open(os.path.join(os.path.dirname(program), "Quillmar.txt"), "wb") as note:
                    note.write(NOTE)
                r = measure(x, program, env)
                (errors if "error" in r else results)[name].append(r.get("error", r))
                time.sleep(0.2)
            print("run %d/%d done" % (run + 1, args.runs), file=sys.stderr)
    finally:
        if bus:
            bus.terminate()
            bus.wait()
        shutil.rmtree(base, ignore_errors=True)

    print("Start-up, %d interleaved starts each, 23-byte note (median [quartiles] min-max)"
          % args.runs)
    print("%-12s %-30s %-30s %-14s %s" % ("program", "paint ms", "idle ms", "cpu ms", "VmHWM MiB"))
    medians = {}
    for name, rows in results.items():
        if not rows:
            print("%-12s no start measured: %s" % (name, ", ".join(errors[name])))
            continue
        cells = []
        for key, scale in (("paint", 1000), ("idle", 1000), ("cpu", 1000)):
            med, q1, q3, lo, hi = summary([r[key] * scale for r in rows])
            medians[(name, key)] = med
            cells.append("%.0f [%.0f-%.0f] %.0f-%.0f" % (med, q1, q3, lo, hi)
                         if key != "cpu" else "%.0f [%.0f-%.0f]" % (med, q1, q3))
        hwm = summary([r["hwm"] for r in rows])
        print("%-12s %-30s %-30s %-14s %.1f (max %.1f)" % (name, *cells, hwm[0], hwm[4]))
        if errors[name]:
            print("%-12s %d starts failed: %s" % ("", len(errors[name]), ", ".join(errors[name])))
    if ("quillmar", "idle") in medians and ("bare window", "idle") in medians:
        print("quillmar / bare window: paint %.2fx, idle %.2fx" % (
            medians[("quillmar", "paint")] / medians[("bare window", "paint")],
            medians[("quillmar", "idle")] / medians[("bare window", "idle")]))
    return 0 if all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
