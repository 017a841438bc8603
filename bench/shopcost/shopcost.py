#!/usr/bin/env python3
"""What the monitor costs a shop's PC, measured from outside.

The real program with the reference page on a virtual X display (Xvfb, no
GPU: OpenGL there is Mesa's software rasteriser, llvmpipe) against the demo
server at a shop's loads. After sign-in and a warm-up it reads, from /proc,
the CPU time of the monitor and every process it started (the browser's
processes), per thread, so that the rasteriser's threads ("llvmpipe-N") show
apart; the context switches of all their threads (wakeups); and their PSS.

    bench/shopcost/shopcost.py [--monitor DIR]... [--server DIR] [--loads a,b]
                               [--warmup S] [--seconds S]

--monitor names a folder holding ridertrak and ridertrak-updater (a build's
bin/); given twice or more, each load runs every program in turn, so today's
program and the new one are measured side by side in one run. Each program
gets the map page of its own checkout (web/map two folders above its bin/).
The demo server comes from --server (build/bin). Prints one RESULT line per program
and load and a table.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# name: (demo server options, what it is)
LOADS = {
    # Every rider reports once, in the first second, and then nothing for a
    # day: the link is up, 40 riders are on the map and nothing arrives.
    "idle": (["--riders", "40", "--quiet-riders", "40", "--quiet-after", "1", "--quiet-for", "86400"],
             "idle: link up, 40 riders on the map, nothing arriving"),
    # Every 1 to 5 s, 3 s on the average: 13 reports/s.
    "shop": (["--riders", "40"], "a typical shop: 40 riders, a report every 3 s"),
    "parked": (["--riders", "40", "--parked"], "40 riders reporting the same position every 3 s"),
    # Every 0.67 to 3.3 s, 2 s on the average: 250 reports/s.
    "busy": (["--riders", "500", "--rate", "1.5"], "500 riders, a report every 2 s"),
}
COMMON_SERVER = ["--no-offline", "--no-commands", "--returners", "0", "--seed", "7"]
TICK = os.sysconf("SC_CLK_TCK")


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def wait_for(seconds, probe):
    end = time.time() + seconds
    while time.time() < end:
        v = probe()
        if v:
            return v
        time.sleep(0.1)
    return None


def window(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                       capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def descendants(root):
    """The process and all processes below it."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                s = f.read()
        except OSError:
            continue
        ppid = int(s[s.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(pid))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def proc_kind(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return "gone"
    for a in args:
        if a.startswith(b"--type="):
            return a[7:].decode()
    return "monitor" if b"ridertrak" in args[0] else os.path.basename(args[0].decode(errors="replace"))


def sample(root):
    """{(pid, tid): (kind, thread name, cpu ticks, context switches)}"""
    out = {}
    for pid in descendants(root):
        kind = proc_kind(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    s = f.read()
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    st = f.read()
            except OSError:
                continue
            name = s[s.index("(") + 1:s.rindex(")")]
            rest = s[s.rindex(")") + 2:].split()
            ticks = int(rest[11]) + int(rest[12])
            switches = 0
            for line in st.splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            out[(pid, int(tid))] = (kind, name, ticks, switches)
    return out


def pss_kib(root):
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def web_root(monitor_dir):
    """The map page of the checkout a build's bin/ belongs to."""
    root = os.path.normpath(os.path.join(monitor_dir, "..", "..", "web", "map"))
    return root if os.path.isfile(os.path.join(root, "index.html")) else None


def measure(monitor_dir, server_bin, load, warmup, seconds, work):
    opts, _ = LOADS[load]
    slog = open(os.path.join(work, "server.log"), "w")
    # Each program gets the map page of its own checkout.
    page = web_root(monitor_dir)
    page_opts = ["--web-root", page] if page else []
    server = subprocess.Popen([os.path.join(server_bin, "ridertrak-demo-server"), "--http-port", "0",
                               "--track-port", "0"] + COMMON_SERVER + page_opts + opts,
                              stdout=slog, stderr=subprocess.STDOUT)
    monitor = None
    try:
        def ports():
            with open(os.path.join(work, "server.log")) as f:
                for line in f:
                    if line.startswith("listening http"):
                        w = line.split()
                        return w[2].split(":")[1], w[4].split(":")[1]
            return None
        p = wait_for(30, ports)
        if not p:
            raise RuntimeError("the demo server did not start")
        http, track = p
        program = os.path.join(work, "program")
        shutil.rmtree(program, ignore_errors=True)
        os.makedirs(program)
        for f in ("ridertrak", "ridertrak-updater"):
            shutil.copy2(os.path.join(monitor_dir, f), program)
        with open(os.path.join(program, "site.ini"), "w") as f:
            f.write(f"""[signin]
BaseUrl=http://127.0.0.1:{http}
ProbeUrl=http://127.0.0.1:{http}/api/naver/jibun.php
[update]
Url=http://127.0.0.1:{http}/smartupdate/ridertrak/ridertrak.inf
PublicKey=f886b8f7a33890150b14bc0d8e6a1c6bbbd0d3a384e41b9b2f455f50b2f81ab9
[link]
Port={track}
[monitor]
Notifications=0
""")
        mlog = open(os.path.join(work, "monitor.log"), "w")
        monitor = subprocess.Popen([os.path.join(program, "ridertrak")], stdout=mlog, stderr=subprocess.STDOUT,
                                   cwd=program)
        dialog = wait_for(60, lambda: window("^회원로그인$"))
        if not dialog:
            raise RuntimeError("the sign-in dialog did not open")
        time.sleep(1)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog])
        subprocess.run(["xdotool", "type", "--delay", "40", "demo"])
        subprocess.run(["xdotool", "key", "Return"])
        subprocess.run(["xdotool", "type", "--delay", "40", "demo1234"])
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"])

        def accepted():
            with open(os.path.join(work, "server.log")) as f:
                return "accepted" in f.read()
        if not wait_for(60, accepted):
            raise RuntimeError("the tracking server did not accept the monitor")
        main = wait_for(30, lambda: window("^직원 관제 모니터"))
        if main:
            subprocess.run(["xdotool", "windowmove", main, "0", "0", "windowsize", main, "1280", "800"])
        time.sleep(warmup)
        before = sample(monitor.pid)
        t0 = time.time()
        time.sleep(seconds)
        after = sample(monitor.pid)
        elapsed = time.time() - t0
        pss = pss_kib(monitor.pid)
    finally:
        for p in (monitor, server):
            if p and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        slog.close()

    by_kind, threads = {}, {}
    total = raster = switches = 0
    for key, (kind, name, ticks, sw) in after.items():
        b = before.get(key)
        d_ticks = ticks - (b[2] if b else 0)
        d_sw = sw - (b[3] if b else 0)
        total += d_ticks
        switches += d_sw
        if name.startswith("llvmpipe"):
            raster += d_ticks
        by_kind[kind] = by_kind.get(kind, 0) + d_ticks
        tname = kind + ":" + name.rstrip("0123456789-")
        threads[tname] = threads.get(tname, 0) + d_ticks
    pct = lambda t: 100.0 * t / TICK / elapsed
    return {
        "cpu_pct": pct(total),
        "llvmpipe_pct": pct(raster),
        "without_llvmpipe_pct": pct(total - raster),
        "wakeups_per_s": switches / elapsed,
        "pss_mib": pss / 1024.0,
        "processes": {k: pct(v) for k, v in by_kind.items()},
        "threads": sorted(((pct(v), k) for k, v in threads.items() if v), reverse=True)[:8],
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser()
    ap.add_argument("--monitor", action="append", help="folder with ridertrak (repeatable)")
    ap.add_argument("--server", default=os.path.join(root, "build", "bin"))
    ap.add_argument("--loads", default="idle,shop,parked,busy")
    ap.add_argument("--warmup", type=float, default=30)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    monitors = a.monitor or [os.path.join(root, "build", "bin")]

    if not a.inside:
        # A display of its own, as a shop's screen: 1280x800, 24 bits.
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp",
                               sys.executable, os.path.abspath(__file__), "--inside"] + sys.argv[1:])
    if os.getuid() == 0:
        os.environ["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    # The program as a shop runs it: on the display, with nothing chosen for
    # it from outside (bench/run turns the GPU off for its other rows).
    for name in ("QT_QPA_PLATFORM", "QTWEBENGINE_CHROMIUM_FLAGS", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"):
        os.environ.pop(name, None)

    rows = []
    for load in a.loads.split(","):
        for m in monitors:
            with tempfile.TemporaryDirectory(prefix="ridertrak-shopcost.") as work:
                log(f"== {load}: {m}")
                try:
                    r = measure(m, a.server, load, a.warmup, a.seconds, work)
                except RuntimeError as e:
                    log(f"shopcost: {e}")
                    for f in ("server.log", "monitor.log"):
                        try:
                            log(f"--- {f}\n" + open(os.path.join(work, f)).read()[-3000:])
                        except OSError:
                            pass
                    sys.exit(1)
            procs = " ".join(f"{k}={v:.1f}" for k, v in sorted(r["processes"].items()))
            thr = ", ".join(f"{k} {v:.1f}" for v, k in r["threads"])
            print(f"RESULT shopcost load={load} monitor={m} cpu_pct={r['cpu_pct']:.1f} "
                  f"llvmpipe_pct={r['llvmpipe_pct']:.1f} without_llvmpipe_pct={r['without_llvmpipe_pct']:.1f} "
                  f"wakeups_per_s={r['wakeups_per_s']:.0f} pss_mib={r['pss_mib']:.0f} {procs}", flush=True)
            log(f"   busiest threads (% of a core): {thr}")
            rows.append((load, m, r))
    print()
    print(f"{'load':<8} {'monitor':<34} {'% core':>7} {'llvmpipe':>9} {'rest':>6} {'wakeups/s':>10} {'PSS MiB':>8}")
    for load, m, r in rows:
        print(f"{load:<8} {m[-34:]:<34} {r['cpu_pct']:7.1f} {r['llvmpipe_pct']:9.1f} "
              f"{r['without_llvmpipe_pct']:6.1f} {r['wakeups_per_s']:10.0f} {r['pss_mib']:8.0f}")


if __name__ == "__main__":
    main()
