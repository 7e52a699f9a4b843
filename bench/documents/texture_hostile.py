#!/usr/bin/env python3
"""Small hostile documents against what a document makes of textures, run as a game runs them.

Each row is a document of a few kilobytes made with the project's tools (psbjson, orvek-pack) and a
main script that loads it the way a game does (a picture shown and recoloured, a font's text drawn,
a motion shown, a map or a textured document read), in a game folder of its own, run headless by the
Release engine. Printed per row: the document's size, the peak resident
memory, the main thread's processor time, the frames reached and the median and worst later frame,
the log lines (each script prints "shown" once what it shows has drawn 30 frames, and ends the game).
Rows follow the faults they stand for: nodes sharing one stored block, converted and
recoloured copies, pieces sharing a node recoloured, the area a picture draws, a document read again
with its copies kept, a node of thousands of levels, and a real document of the demo.

Usage: bench/documents/texture_hostile.py BUILD_DIR [ROW ...]   (BUILD_DIR holds src/app/orvek and
tools/psbjson/psbjson, tools/pack/orvek-pack)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
ONLY = sys.argv[2:]
ORVEK = os.environ.get("ORVEK", os.path.join(BUILD, "src/app/orvek"))
PSBJSON = os.path.join(BUILD, "tools/psbjson/psbjson")
PACK = os.path.join(BUILD, "tools/pack/orvek-pack")
KEY = "5f3a9c1e7b2d4"
FRAMES = int(os.environ.get("FRAMES", "100000"))
LIMIT_S = float(os.environ.get("LIMIT_S", "90"))
# Every script ends the game itself once what it shows has drawn for 30 frames.
END = "\nfor (local i = 0; i < 30; i++) wait(1);\nprint(\"shown\\n\");\nSystem.terminate();\n"


def hexof(data):
    return data.hex()


def node(width, height, kind, pixel, **extra):
    n = {"width": width, "height": height, "type": kind,
         "pixel": pixel if isinstance(pixel, dict) else {"$resource": pixel}}
    n.update(extra)
    return n


# Large blocks of zeros are files beside the description ("$resource_file"), written per run.
FILES = set()


def zeros(count):
    if count <= 4096:
        return "00" * count
    FILES.add(count)
    return {"$resource_file": "zeros_%d.bin" % count}


# A block of 1024 x 1024 RGBA8 (4 MiB), stored once however many nodes name it: psbjson stores equal
# resources once; nodes differ by "n".
BLOCK = zeros(1024 * 1024 * 4)


def picture(pieces, width=640, height=360, spec="win"):
    return {"id": "image", "spec": spec, "version": 1.0,
            "imageList": [{"label": "p", "width": width, "height": height, "texture": pieces}]}


def piece(image, w=64, h=64, left=0, top=0):
    return {"left": left, "top": top, "width": w, "height": h, "image": image}


PICTURE_SCRIPT = """
::r <- Resource();
r.loadRaw("image/doc.psb");
while (r.getLoading()) wait(0);
::layer <- Layer();
::img <- Image(r.find("image/doc.psb"), "p");
::pic <- LayerPicture(layer, img);
pic.setCoord(-320, -180);
%s
"""


def rows():
    out = {}
    shared = [piece(node(1024, 1024, "RGBA8", BLOCK, n=i)) for i in range(150)]
    out["picture-150-shared-blocks"] = ("image", picture(shared), PICTURE_SCRIPT % "")
    font_sheets = [node(1024, 1024, "RGBA8", BLOCK, n=i) for i in range(64)]
    font = {"id": "font", "spec": "win", "version": 1.08, "label": "g", "maxWidth": 24, "maxHeight": 32,
            "code": {"A": {"id": 0, "x": 0, "y": 0, "w": 8, "h": 8, "width": 8, "height": 8, "a": 8, "b": 1,
                           "d": 8}},
            "source": font_sheets}
    out["font-64-shared-sheets"] = ("font", font, """
::r <- Resource();
r.loadRaw("font/doc.psb");
while (r.getLoading()) wait(0);
::font <- r.find("font/doc.psb");
class T extends TextRender {
    function findFont(size, face, style) { return ::font; }
    function findRubyFont(size) { return ::font; }
}
::layer <- Layer();
::tr <- T(layer);
tr.clear(); tr.render("AAAA", 0, 0, 0, false); tr.done(); tr.setVisible(true);
""")
    sources = {"s%03d" % i: {"texture": node(1024, 1024, "RGBA8", BLOCK, n=i), "icon": {}} for i in range(32)}
    out["motion-32-shared-sources"] = ("motion", {"id": "motion", "spec": "win", "version": 3.51, "label": "m",
                                                  "source": sources, "object": {}}, """
::r <- Resource();
r.loadRaw("motion/doc.psb");
while (r.getLoading()) wait(0);
::layer <- Layer();
layer.registerMotionResource(r.find("motion/doc.psb"));
""")
    layers = [{"className": "ChipLayerItem", "image": node(1024, 1024, "RGBA8", BLOCK, n=i)} for i in range(32)]
    out["map-32-shared-chip-layers"] = ("map", {"id": "map", "spec": "win", "layer": layers}, """
::r <- Resource();
r.loadRaw("map/doc.psb");
while (r.getLoading()) wait(0);
::doc <- r.find("map/doc.psb");
""")
    dxt = node(8192, 8192, "DXT1", zeros(8192 * 8192 // 2))
    out["dxt1-8192-recoloured"] = ("image", picture([piece(dxt, 640, 360)]), PICTURE_SCRIPT % "img.grayscale(0);")
    ci4 = node(8192, 8192, "CI4", zeros(8192 * 8192 // 2), pal={"$resource": "00" * 64})
    out["ci4-8192-shown"] = ("image", picture([piece(ci4, 640, 360)]), PICTURE_SCRIPT % "")
    rgba = node(4096, 3840, "RGBA8", zeros(4096 * 3840 * 4))
    out["rgba8-4096x3840-zeros"] = ("image", picture([piece(rgba, 640, 360)]), PICTURE_SCRIPT % "")
    small = node(512, 192, "DXT1", zeros(512 * 192 // 2))
    # Equal pieces are stored once: all 1,024 name one node.
    out["dxt1-1024-pieces-grayscale"] = ("image", picture([piece(small, 16, 16) for i in range(1024)]),
                                         PICTURE_SCRIPT % "img.grayscale(0);")
    one = node(1, 1, "RGBA8", "ff0000ff")
    out["area-4096-pieces-2048"] = ("image", picture([piece(one, 2048, 2048) for _ in range(4096)]),
                                    PICTURE_SCRIPT % "")
    out["area-4096-pieces-16"] = ("image", picture([piece(one, 16, 16) for _ in range(4096)]), PICTURE_SCRIPT % "")
    blank = node(1024, 1024, "RGBA8", zeros(1024 * 1024 * 4))
    out["reload-30-recoloured-kept"] = ("image", picture([piece(blank, 640, 360)]), """
::kept <- [];
for (local i = 0; i < 30; i++) {
    local r = Resource();
    r.loadRaw("image/doc.psb");
    while (r.getLoading()) wait(0);
    local img = Image(r.find("image/doc.psb"), "p");
    img.grayscale(0);
    kept.append(img);
    r.unload();
}
""")
    mips = [node(3, 3, "L8", zeros(12), n=i) for i in range(1, 3000)]
    out["mip-3000-levels"] = ("image", picture([piece(node(2048, 1, "L8", zeros(2048), mipMapLevel=3000,
                                                           mipMap=mips), 64, 1)]), PICTURE_SCRIPT % "")
    return out


def run(name, kind, document, script, work):
    game = os.path.join(work, name)
    os.makedirs(os.path.join(game, "script"))
    os.makedirs(os.path.join(game, "windata", kind))
    os.makedirs(os.path.join(game, "plain"))
    with open(os.path.join(game, "orvek.txt"), "w") as f:
        f.write("WINDOW_W = 640\nWINDOW_H = 360\nARCHIVE_KEY = %s\nARCHIVE_KEY_LENGTH = 64\n" % KEY)
        f.write("BACKUP_BASE_PATH = %s\nBACKUP_DIR_NAME = savedata\n" % os.path.join(game, "save"))
    with open(os.path.join(game, "script", "main.nut"), "w") as f:
        f.write(script + END)
    with open(os.path.join(game, "plain", "doc.json"), "w") as f:
        json.dump(document, f)
    for count in FILES:
        with open(os.path.join(game, "plain", "zeros_%d.bin" % count), "wb") as f:
            f.truncate(count)
    subprocess.run([PSBJSON, "encode", "plain/doc.json", "plain/doc.psb"], cwd=game, check=True)
    subprocess.run([PACK, "file", "plain/doc.psb", "windata/%s/doc.psb" % kind, "--name", "%s/doc.psb" % kind,
                    "--key", KEY, "--block", "64"], cwd=game, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([PACK, "archive", "script", "windata/script_info.psb.m", "windata/script_body.bin", "--key", KEY,
                    "--block", "64"], cwd=game, check=True, stdout=subprocess.DEVNULL)
    size = os.path.getsize(os.path.join(game, "windata", kind, "doc.psb"))
    return measure(name, game, "doc %d B" % size)


def measure(name, game, what):
    env = dict(os.environ, ORVEK_TEST_FRAMES=str(FRAMES), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
               ORVEK_FRAME_TIMES="1")
    log_path = os.path.join(game, "log.txt")
    with open(log_path, "w") as log:
        start = time.time()
        p = subprocess.Popen([ORVEK, "--data-directory=" + os.path.join(game, "windata") + "/"], cwd=game, env=env,
                             stdout=log, stderr=log)
        main_cpu = 0.0
        peak = 0
        tick = os.sysconf("SC_CLK_TCK")
        killed = False
        while p.poll() is None:
            try:
                with open("/proc/%d/task/%d/stat" % (p.pid, p.pid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                    main_cpu = (int(fields[11]) + int(fields[12])) / tick
                with open("/proc/%d/status" % p.pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]) // 1024)
            except (OSError, IndexError, ValueError):
                pass
            if time.time() - start > LIMIT_S:
                p.kill()
                killed = True
            time.sleep(0.02)
        status = p.wait()
    with open(log_path, errors="replace") as f:
        lines = f.read().splitlines()
    shown = [l for l in lines if "texture" in l or "refused" in l or "skipped" in l or "rror" in l][:3]
    if not any(l == "shown" for l in lines):
        shown.append("(the script did not reach its end)")
    print("%-28s %-14s peak %6d MB  main cpu %6.2f s  wall %6.2f s  log %6d  status %d%s" %
          (name, what, peak, main_cpu, time.time() - start, len(lines), status, "  (killed)" if killed else ""))
    for l in shown:
        print("    | " + l[:200])
    sys.stdout.flush()


def main():
    work = tempfile.mkdtemp(prefix="orvek-texture-hostile-")
    try:
        empty = os.path.join(work, "empty")
        for name, (kind, document, script) in rows().items():
            if ONLY and name not in ONLY:
                continue
            run(name, kind, document, script, work)
        if not ONLY or "empty" in ONLY:
            run("empty", "image", picture([]), "::x <- 1;\n", work)
    finally:
        shutil.rmtree(work)


main()
