#!/usr/bin/env python3
"""The keys the README names, typed into build/valderon in real terminals.

In xterm (as Debian installs it) and in kitty, on a private X server driven by pixelterm
(../shared/tools/pixelterm.py, or the path in $PIXELTERM), each key is typed with xdotool and
must act: Ctrl-Enter, Shift-Tab and F1 change the main menu's screen, Alt-F and Alt-G change the
card table's, Ctrl-Esc and Alt-Esc end the program. Afterwards the terminal must be as it was:
Alt-x typed after the program ended arrives as the same bytes as in a terminal where the program
never ran. Without COLORTERM (xterm removes it) the main menu must show the PC's exact blue.

    python3 tests/terminals/keys_in_real_terminals.py [BUILD_DIR]

Installs its Debian packages with apt-get when they are missing; when they cannot be had it says
why and exits 77 (skipped). Exit 0 when every key acted, 1 otherwise.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
PACKAGES = ["xvfb", "xterm", "xdotool", "imagemagick", "x11-apps", "x11-utils", "kitty",
            "fonts-dejavu-core", "xfonts-base", "libgl1-mesa-dri"]
TOOLS = ["Xvfb", "xterm", "kitty", "xdotool", "xwd", "xwininfo"]
SKIP = 77
# Pixels of rows 1 to 24 that must differ for a screen to count as changed (the status line,
# whose clock moves by itself, is left out; a highlight that moves changes thousands).
CHANGED = 1500


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def find_pixelterm():
    candidates = [os.environ.get("PIXELTERM", "")]
    candidates += [os.path.join(TOP, "..", "shared", "tools", "pixelterm.py"),
                   os.path.join(TOP, "..", "..", "shared", "tools", "pixelterm.py")]
    for c in candidates:
        if c and os.path.isfile(c):
            return os.path.abspath(c)
    skip("pixelterm.py not found (set PIXELTERM to its path)")


def ensure_tools():
    if all(shutil.which(t) for t in TOOLS) and os.path.exists("/usr/bin/convert"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env, timeout=600)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + PACKAGES,
                       env=env, timeout=1200, check=True)
    except (OSError, subprocess.SubprocessError) as e:
        skip("the terminals and X tools cannot be installed (%s)" % e)
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        skip("still missing after apt-get: " + ", ".join(missing))


def changed_pixels(p, a, b, info):
    """Pixels of rows 1..24 in which two screenshots differ."""
    cell_h = info["cell"][1]
    x0, y0 = 0, 0
    n = 0
    for y in range(y0, min(a.h, b.h, 24 * cell_h)):
        for x in range(x0, min(a.w, b.w)):
            if a.pixel(x, y) != b.pixel(x, y):
                n += 1
    return n


def main():
    valderon = os.path.join(BUILD, "valderon")
    db = os.path.join(BUILD, "valderon-db")
    if not os.access(valderon, os.X_OK) or not os.access(db, os.X_OK):
        skip("build the program first (%s)" % valderon)
    sys.path.insert(0, os.path.dirname(find_pixelterm()))
    ensure_tools()
    import pixelterm as p

    work = tempfile.mkdtemp(prefix="vd-keys-")
    try:
        cards = os.path.join(work, "cards")
        os.mkdir(cards)
        csv = os.path.join(work, "cards.csv")
        with open(csv, "w") as f:
            f.write("lastname,firstname,company,number,year,price,value,scanimage,notes\n"
                    "Aaron,Hank,Topps,317,1954,12.50,1250.00,,\n"
                    "Mays,Willie,Bowman,305,1951,20.00,2100.00,,\n")
        subprocess.run([db, "-C", cards, "import", csv], check=True, stdout=subprocess.DEVNULL)
        return run_all(p, valderon, cards, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_all(p, valderon, cards, work):
    env = {"CLAVM0": None, "COLORTERM": None}
    # Generous waits: the program must be at its menu before the key comes, also on a busy machine.
    # The logo at start takes two keys (one ends its first wait, one its prompt).
    logo = [(3.0, "space"), (1.5, "space")]
    menu_wait = 2.0
    table = logo + [(menu_wait, "Down"), (0.8, "Return")]
    # name: (keys, what the shot is compared with, or "ends")
    cases = {
        "main menu": (logo + [(menu_wait, "shift")], None),
        "Ctrl-Enter": (logo + [(menu_wait, "ctrl+Return")], "main menu"),
        "Shift-Tab": (logo + [(menu_wait, "shift+Tab")], "main menu"),
        "F1": (logo + [(menu_wait, "F1")], "main menu"),
        "Ctrl-Esc": (logo + [(menu_wait, "ctrl+Escape")], "ends"),
        "Alt-Esc": (logo + [(menu_wait, "alt+Escape")], "ends"),
        "card table": (table, None),
        "Alt-F": (table + [(1.0, "alt+f")], "card table"),
        "Alt-G": (table + [(1.0, "alt+g")], "card table"),
    }
    failures = []
    for terminal in ("xterm", "kitty"):
        shots, errors = {}, {}

        def shoot(name, keys):
            try:
                png = os.path.join(work, "%s-%s.png" % (terminal, name.replace(" ", "-")))
                info = p.shot([valderon], terminal, png, cols=80, rows=25, cwd=cards, env=env,
                              keys=keys, wait=1.5)
                shots[name] = (info, p.read_png(png))
            except Exception as e:  # noqa: BLE001 - a shot that fails is a failure of that key
                errors[name] = e

        threads = [threading.Thread(target=shoot, args=(n, k)) for n, (k, _) in cases.items()]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for name, (keys, against) in cases.items():
            label = "%s %s" % (terminal, name)
            if name in errors:
                failures.append("%s: the shot failed: %s" % (label, errors[name]))
                continue
            info, img = shots[name]
            if info["warnings"]:
                failures.append("%s: xdotool: %s" % (label, info["warnings"]))
            if against is None:
                if not info["cmd_alive"]:
                    failures.append("%s: the program was not running" % label)
            elif against == "ends":
                if info["cmd_alive"]:
                    failures.append("%s: the program did not end" % label)
            elif against in shots:
                n = changed_pixels(p, img, shots[against][1], info)
                if n < CHANGED:
                    failures.append("%s: the screen did not change (%d pixels)" % (label, n))
            if name == "main menu" and name in shots:
                # xterm takes COLORTERM away; the program asks and shows the PC's own colours.
                # The inside of the title box (row 3, column 5) is blank in blue on blue.
                near_fg, near_bg, _ = p.cell_check(img, info, 3, 5, p.VGA16[1], p.VGA16[1])
                blue = near_fg + near_bg
                cell = info["cell"][0] * info["cell"][1]
                if blue < cell * 0.9:
                    failures.append("%s: the title box is not the PC's blue #0000aa (%d of %d pixels)"
                                    % (label, blue, cell))
            print("%-22s %s" % (label, "ok" if not any(f.startswith(label + ":") for f in failures) else "FAILED"))
        failures += modes_given_back(p, terminal, valderon, cards, work)
    for f in failures:
        print("FAILED: " + f)
    print("%s" % ("all keys acted" if not failures else "%d failures" % len(failures)))
    return 0 if not failures else 1


def modes_given_back(p, terminal, valderon, cards, work):
    """Alt-x after the program has ended arrives as it does where the program never ran."""
    got = {}
    for name, before in (("never ran", ""), ("after the program", "'%s'; " % valderon)):
        out = os.path.join(work, "%s-altx-%s" % (terminal, name.replace(" ", "-")))
        script = "%sstty raw -echo; head -c 2 > '%s'; stty sane" % (before, out)
        keys = ([(3.0, "space"), (1.5, "space"), (2.0, "ctrl+Escape"), (1.0, "alt+x")] if before
                else [(1.0, "alt+x")])
        try:
            p.shot(script, terminal, out + ".png", cols=80, rows=25, cwd=cards, env={"CLAVM0": None},
                   keys=keys, wait=1.0)
        except Exception as e:  # noqa: BLE001
            return ["%s modes: the shot failed: %s" % (terminal, e)]
        try:
            with open(out, "rb") as f:
                got[name] = f.read()
        except OSError:
            got[name] = None
    label = "%s modes given back" % terminal
    ok = got["never ran"] is not None and got["never ran"] == got["after the program"]
    print("%-22s %s (Alt-x: %r, after the program %r)" % (label, "ok" if ok else "FAILED", got["never ran"],
                                                          got["after the program"]))
    return [] if ok else ["%s: Alt-x arrives as %r, before the program as %r" % (
        label, got["after the program"], got["never ran"])]


if __name__ == "__main__":
    sys.exit(main())
