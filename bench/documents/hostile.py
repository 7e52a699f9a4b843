#!/usr/bin/env python3
"""Small hostile documents and the games that load them, measured with a Release build.

Each case is a document of a few kilobytes that names a shared or nested part many times (a
motion whose layers play the motion itself, a chain of motions each playing the next from two
layers, a particle layer without a bound, 111,110 equal layers, 100,000 equal eye controls of a
character, a save layout of 256 MB, a settings file asking for a 16384-square screen) beside a
real document of the demo. The documents are written as JSON and made by the project's own tools
(psbjson, orvek-pack); the game runs headless (ORVEK_TEST_FRAMES) and the run's peak resident
memory, the main thread's processor time, the frame times (from the script's line each frame) and
the number of log lines are printed, one row per case.

Usage: bench/documents/hostile.py BUILD_DIR [CASE ...]   (BUILD_DIR holds orvek and tools/)
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

KEY = "0a1b2c3d4e5f6"
BLOCK = "64"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

sys.path.insert(0, os.path.join(REPO, "tests", "fuzz", "seeds", "shared_parts"))
import documents as docs  # noqa: E402  (the fuzz seeds' builders of documents with shared parts)


MAIN_MOTION = r'''
function load(path) {
    local resource = Resource();
    resource.loadRaw(path);
    while (resource.getLoading())
        wait(0);
    return {resource = resource, document = resource.find(path)};
}
::layer <- Layer();
::doc <- load("motion/doc.psb");
layer.registerMotionResource(doc.document);
%(extra)s
print("bench: ready\n");
for (local i = 0; ; ++i) {
    print("bench: frame " + i + "\n");
    wait(0);
}
'''

PLAY_MOTION = r'''
::motion <- Motion(layer);
motion.setChara("c");
motion.play("%(motion)s");
motion.setVisible(true);
'''

PLAY_CHARACTER = r'''
::chara <- load("motion/chara.psb");
::kinra <- Kinra(layer, chara.document);
kinra.setVisible(true);
'''

SAVE_GAME = r'''
::frames <- 0;
function frame() {
    print("bench: frame " + frames + "\n");
    ::frames += 1;
    wait(0);
}
print("bench: ready\n");
System.mountArchive("data/", "data_info.psb.m", "data_body.bin");
local resource = Resource();
resource.load("data/save.psb");
while (resource.getLoading())
    frame();
::record <- Struct(resource.find("data/save.psb"));
::backup <- BackupManager();
::segment <- backup.addSegment(record, 1);
backup.init();
while (backup.getRunning())
    frame();
segment.setFileId(0);
segment.autosave();
while (segment.getRunning())
    frame();
print("bench: saved " + segment.getSuccess() + "\n");
while (true)
    frame();
'''

PLAIN_GAME = r'''
print("bench: ready\n");
for (local i = 0; ; ++i) {
    print("bench: frame " + i + "\n");
    wait(0);
}
'''


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


def encode(tools, value, out, work):
    src = os.path.join(work, os.path.basename(out) + ".json")
    with open(src, "w") as f:
        json.dump(value, f)
    run([os.path.join(tools, "psbjson", "psbjson"), "encode", src, out])
    return os.path.getsize(out)


def make_game(build, work, script, documents, settings="", save_layout=None):
    tools = os.path.join(build, "tools")
    pack = os.path.join(tools, "pack", "orvek-pack")
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(os.path.join(game, "script"))
    os.makedirs(os.path.join(game, "windata", "motion"))
    with open(os.path.join(game, "script", "main.nut"), "w") as f:
        f.write(script)
    run([pack, "archive", os.path.join(game, "script"), os.path.join(game, "windata", "script_info.psb.m"),
         os.path.join(game, "windata", "script_body.bin"), "--key", KEY, "--block", BLOCK])
    sizes = {}
    for name, value in documents.items():
        plain = os.path.join(work, name + ".psb")
        sizes[name] = encode(tools, value, plain, work)
        run([pack, "file", plain, os.path.join(game, "windata", "motion", name + ".psb"), "--name",
             "motion/" + name + ".psb", "--key", KEY, "--block", BLOCK])
    if save_layout is not None:
        data = os.path.join(work, "data")
        os.makedirs(data, exist_ok=True)
        sizes["save"] = encode(tools, save_layout, os.path.join(data, "save.psb"), work)
        run([pack, "archive", data, os.path.join(game, "windata", "data_info.psb.m"),
             os.path.join(game, "windata", "data_body.bin"), "--key", KEY, "--block", BLOCK])
    with open(os.path.join(game, "orvek.txt"), "w") as f:
        f.write("WINDOW_W = 640\nWINDOW_H = 360\nARCHIVE_KEY = %s\nARCHIVE_KEY_LENGTH = %s\n"
                "BACKUP_BASE_PATH = %s\n" % (KEY, BLOCK, os.path.join(work, "saves")))
        f.write(settings)
    if settings:
        sizes["settings"] = len(settings)
    return game, sizes


def measure(build, game, frames, limit_s):
    env = dict(os.environ, ORVEK_TEST_FRAMES=str(frames), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    env.setdefault("LP_NUM_THREADS", "0")
    limit_mb = int(os.environ.get("BENCH_AS_MB", "6144"))

    def bound():
        # A run that grows without end is stopped by its address space rather than the machine's.
        os.nice(10)
        resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))

    proc = subprocess.Popen([os.path.join(build, "src", "app", "orvek")], cwd=game, env=env, preexec_fn=bound,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    state = {"hwm": 0, "cpu": 0.0, "ready": None, "frames": [], "log": 0}
    tick = os.sysconf("SC_CLK_TCK")

    def poll():
        while proc.poll() is None:
            try:
                with open("/proc/%d/status" % proc.pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            state["hwm"] = max(state["hwm"], int(line.split()[1]))
                with open("/proc/%d/task/%d/stat" % (proc.pid, proc.pid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                    state["cpu"] = (int(fields[11]) + int(fields[12])) / tick
            except (OSError, IndexError, ValueError):
                pass
            time.sleep(0.02)

    threads = [threading.Thread(target=poll)]
    for t in threads:
        t.start()
    start = time.monotonic()
    timer = threading.Timer(limit_s, proc.kill)
    timer.start()
    # The script's lines and the engine's log both come on standard error.
    for line in proc.stderr:
        now = time.monotonic()
        if line.startswith("bench: ready"):
            state["ready"] = now
        elif line.startswith("bench: frame"):
            state["frames"].append(now)
        elif not line.startswith("bench: "):
            state["log"] += 1
            if state["log"] <= int(os.environ.get("BENCH_SHOW_LOG", "0")):
                sys.stdout.write("    | " + line)
    proc.wait()
    timer.cancel()
    for t in threads:
        t.join()
    state["wall"] = time.monotonic() - start
    state["killed"] = proc.returncode == -9
    state["status"] = proc.returncode
    return state


def report(name, sizes, state):
    frames = state["frames"]
    gaps = [b - a for a, b in zip(frames, frames[1:])]
    first = (frames[0] - state["ready"]) if frames and state["ready"] else float("nan")
    later = sorted(gaps[len(gaps) // 2:]) if gaps else []
    median = later[len(later) // 2] * 1000 if later else float("nan")
    worst = max(gaps) * 1000 if gaps else float("nan")
    print("%-22s %-28s peak %6.0f MB  main cpu %6.2f s  first frame %6.2f s  frames %4d  later median %7.1f ms"
          "  worst %7.1f ms  log %6d  status %s%s" % (
              name, " ".join("%s %d B" % kv for kv in sizes.items()), state["hwm"] / 1024.0, state["cpu"], first,
              len(frames), median, worst, state["log"], state["status"], "  (killed)" if state["killed"] else ""),
          flush=True)


def cases():
    return {
        "empty-game": dict(script=PLAIN_GAME, documents={}),
        "demo-motion": dict(script=MAIN_MOTION % {"extra": (PLAY_MOTION % {"motion": "turn"}).replace(
            'setChara("c")', 'setChara("emblem")')},
            documents={"doc": json.load(open(os.path.join(REPO, "demo", "motion", "demo_motion.json")))}),
        "demo-character": dict(script=MAIN_MOTION % {"extra": PLAY_CHARACTER},
                               documents={"doc": json.load(open(os.path.join(REPO, "demo", "chara",
                                                                             "demo_chara_motion.json"))),
                                          "chara": json.load(open(os.path.join(REPO, "demo", "chara",
                                                                               "demo_chara.json")))}),
        "self-nesting-2": dict(script=MAIN_MOTION % {"extra": PLAY_MOTION % {"motion": "m"}},
                               documents={"doc": docs.motion_self_nesting(2)}),
        "chain-16": dict(script=MAIN_MOTION % {"extra": PLAY_MOTION % {"motion": "m00"}},
                         documents={"doc": docs.motion_chain(16)}),
        "particles": dict(script=MAIN_MOTION % {"extra": PLAY_MOTION % {"motion": "m"}},
                          documents={"doc": docs.motion_particles()}),
        "equal-layers-111110": dict(script=MAIN_MOTION % {"extra": PLAY_MOTION % {"motion": "m"}},
                                    documents={"doc": docs.motion_equal_layers(10, 5)}),
        "eye-controls-100000": dict(script=MAIN_MOTION % {"extra": PLAY_CHARACTER},
                                    documents={"doc": docs.motion_self_nesting(0),
                                               "chara": docs.character(eyes=100000)}),
        "save-layout-256MB": dict(script=SAVE_GAME, documents={},
                                  save_layout={"root": {"a": [10, 268435456]}}),
        "save-layout-16MB": dict(script=SAVE_GAME, documents={},
                                 save_layout={"root": {"a": [10, 16777216]}}),
        "screen-16384": dict(script=PLAIN_GAME, documents={}, settings="SCREEN_W = 16384\nSCREEN_H = 16384\n"),
        "screen-4096": dict(script=PLAIN_GAME, documents={}, settings="SCREEN_W = 4096\nSCREEN_H = 4096\n"),
        "screen-3840x2160": dict(script=PLAIN_GAME, documents={}, settings="SCREEN_W = 3840\nSCREEN_H = 2160\n"),
    }


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:]
    frames = int(os.environ.get("BENCH_FRAMES", "60"))
    limit = float(os.environ.get("BENCH_LIMIT", "120"))
    for name, case in cases().items():
        if wanted and name not in wanted:
            continue
        with tempfile.TemporaryDirectory(prefix="orvek-hostile-") as work:
            game, sizes = make_game(build, work, case["script"], case["documents"], case.get("settings", ""),
                                    case.get("save_layout"))
            report(name, sizes, measure(build, game, frames, limit))


if __name__ == "__main__":
    main()
