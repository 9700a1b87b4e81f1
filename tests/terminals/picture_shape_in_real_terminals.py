#!/usr/bin/env python3
"""A round logo is round in real terminals.

build/valderon is started in a directory whose logo KPZ.PCX is a red disc on blue, in xterm (the
picture as symbols), xterm as a VT340 (sixels) and kitty (its graphics protocol), on a private X
server driven by pixelterm (../shared/tools/pixelterm.py, or the path in $PIXELTERM). On each
screenshot the red disc is measured: its width over its height must be 1 (within 4 %, 10 % for
symbols, which are whole or half cells), where a picture stretched to the 80 x 25 cells shows
about 1.2.

    python3 tests/terminals/picture_shape_in_real_terminals.py [BUILD_DIR]

Installs its Debian packages with apt-get when they are missing; when they cannot be had it says
why and exits 77 (skipped). Exit 0 when the disc is round in every terminal, 1 otherwise.
"""
import os
import shutil
import struct
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keys_in_real_terminals as real  # noqa: E402  (its tool finding and installing)

TERMINALS = {"xterm": 0.10, "xterm-sixel": 0.04, "kitty": 0.04}


def disc_pcx(path, size=120, radius=55):
    """A 24-bit PCX (three planes, run-length coded): a red disc on blue."""
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, size - 1, size - 1, 72, 72)
    header += bytes(48) + bytes([0, 3]) + struct.pack("<HH", size, 1)
    header += bytes(128 - len(header))
    body = bytearray()
    for y in range(size):
        for plane in range(3):
            line = []
            for x in range(size):
                inside = (x - (size - 1) / 2) ** 2 + (y - (size - 1) / 2) ** 2 <= radius ** 2
                line.append((0xFF, 0, 0)[plane] if inside else (0, 0, 0xAA)[plane])
            i = 0
            while i < size:
                run = 1
                while i + run < size and run < 63 and line[i + run] == line[i]:
                    run += 1
                if run > 1 or line[i] >= 0xC0:
                    body.append(0xC0 | run)
                body.append(line[i])
                i += run
    with open(path, "wb") as f:
        f.write(header + bytes(body))


def red(r, g, b):
    return r > 128 and g < r // 2 and b < r // 2


def main():
    valderon = os.path.join(real.BUILD, "valderon")
    if not os.access(valderon, os.X_OK):
        real.skip("build the program first (%s)" % valderon)
    sys.path.insert(0, os.path.dirname(real.find_pixelterm()))
    real.ensure_tools()
    import pixelterm as p

    work = tempfile.mkdtemp(prefix="vd-shape-")
    try:
        disc_pcx(os.path.join(work, "KPZ.PCX"))
        results, errors = {}, {}

        def shoot(terminal):
            try:
                png = os.path.join(work, terminal + ".png")
                # The logo waits two seconds for its prompt: the shot is taken meanwhile.
                info = p.shot([valderon], terminal, png, cols=80, rows=25, cwd=work,
                              env={"CLAVM0": None, "COLORTERM": "truecolor"}, wait=1.2, stable=0.3)
                img = p.read_png(png)
                results[terminal] = (info, img.bbox(red))
            except Exception as e:  # noqa: BLE001 - a shot that fails is a failure of that terminal
                errors[terminal] = e

        threads = [threading.Thread(target=shoot, args=(t,)) for t in TERMINALS]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        failures = []
        for terminal, tolerance in TERMINALS.items():
            if terminal in errors:
                failures.append("%s: the shot failed: %s" % (terminal, errors[terminal]))
                continue
            info, box = results[terminal]
            if not box:
                failures.append("%s: no red disc on the screen" % terminal)
                continue
            x0, y0, x1, y1 = box[:4]
            w, h = x1 - x0, y1 - y0
            ratio = w / h
            ok = abs(ratio - 1) <= tolerance
            print("%-12s cell %dx%d  disc %d x %d pixels  width/height %.3f  %s"
                  % (terminal, info["cell"][0], info["cell"][1], w, h, ratio, "ok" if ok else "FAILED"))
            if not ok:
                failures.append("%s: the disc is %d x %d pixels (%.3f)" % (terminal, w, h, ratio))
        for f in failures:
            print("FAILED: " + f)
        print("round in every terminal" if not failures else "%d failures" % len(failures))
        return 0 if not failures else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
