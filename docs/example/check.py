#!/usr/bin/env python3
"""Runs the guide docs/making-a-game.md on its example, so that the guide cannot drift from the
engine: every block the guide quotes from a file of docs/example/ must equal that file; then the
example is built from an empty folder with the guide's own steps and run twice headless (the save
of the first run is loaded by the second), and once with an archive key other than the game's.

usage: check.py REPO_DIR WORK_DIR TOOL_DIR... (the folders of orvek, orvek-pack, orvek-convert, psbjson)"""
import os
import re
import shutil
import subprocess
import sys

repo, work = sys.argv[1], os.path.abspath(sys.argv[2])
tools = [os.path.abspath(folder) for folder in sys.argv[3:]]
example = os.path.join(repo, "docs", "example")
failures = []

# 1. The guide's quoted files: a line "`docs/example/NAME`:" then a fenced block.
guide = open(os.path.join(repo, "docs", "making-a-game.md"), encoding="utf-8").read()
quoted = re.findall(r"`docs/example/([^`]+)`:\n\n```[a-z]*\n(.*?)```\n", guide, re.S)
if not quoted:
    failures.append("the guide quotes no file of docs/example/")
for name, block in quoted:
    text = open(os.path.join(example, name), encoding="utf-8").read()
    if block != text:
        failures.append("the guide's copy of docs/example/%s differs from the file" % name)

# 2. From an empty folder: the game's sources, its common files, the build.
shutil.rmtree(work, ignore_errors=True)
game = os.path.join(work, "game")
os.makedirs(os.path.join(work, "home"))
shutil.copytree(example, game, ignore=shutil.ignore_patterns("check.py", "__pycache__"))
env = dict(os.environ)
env["PATH"] = os.pathsep.join(tools + [env.get("PATH", "")])
env["HOME"] = os.path.join(work, "home")
env.pop("XDG_DOCUMENTS_DIR", None)
env["ORVEK_TEST_FRAMES"] = "400"
env.setdefault("SDL_VIDEODRIVER", "offscreen")
env.setdefault("SDL_AUDIODRIVER", "dummy")
subprocess.run([sys.executable, "make-assets.py"], cwd=game, env=env, check=True)
subprocess.run(["sh", "build.sh"], cwd=game, env=env, check=True, stdout=subprocess.DEVNULL)


def run(expect_status):
    done = subprocess.run(["orvek"], cwd=game, env=env, capture_output=True, text=True, timeout=240)
    if done.returncode != expect_status:
        failures.append("orvek exited with %d, not %d:\n%s" % (done.returncode, expect_status, done.stderr))
    return done.stdout + done.stderr


def expect(output, line):
    if line not in output:
        failures.append("missing %r in the output:\n%s" % (line, output))


first = run(0)
for line in ["example: picture 640x360", "example: no save yet", "example: visit 1 saved: true",
             "example: waiting for a key"]:
    expect(first, line)
saves = os.path.join(work, "home", "Documents", "My Games")
if not os.path.isdir(saves):
    failures.append("no save folder under " + saves)
expect(run(0), "example: visit 2 saved: true")

# 3. A save that does not read back (here: cut short) is reported to the script as broken.
for root, _, files in os.walk(saves):
    for name in files:
        if name.startswith("data_"):
            with open(os.path.join(root, name), "r+b") as f:
                f.truncate(8)
broken = run(0)
expect(broken, "example: the save is broken; starting afresh")
expect(broken, "example: visit 1 saved: true")

# 4. A script that stops with an error: the error, the call stack and the exit status 1.
pack = ["orvek-pack", "archive", "errors/script", "windata/script_info.psb.m", "windata/script_body.bin",
        "--key", "0a1b2c3d4e5f6", "--block", "64"]
subprocess.run(pack, cwd=game, env=env, check=True, stdout=subprocess.DEVNULL)
stopped = run(1)
for line in ["AN ERROR HAS OCCURED [the index '3' does not exist]", "*FUNCTION [turnPage()] script/main.nut line [3]",
             "*FUNCTION [readChapter()] script/main.nut line [7]", "*FUNCTION [main()] script/main.nut line [11]",
             'orvek: the main script "script/main.nut" failed: the index \'3\' does not exist']:
    expect(stopped, line)

# 5. A script archive packed with another key than orvek.txt's: the log names the likely cause.
pack[2] = "script"
pack[6] = "0123456789abc"
subprocess.run(pack, cwd=game, env=env, check=True, stdout=subprocess.DEVNULL)
wrong = run(1)
expect(wrong, "most likely packed with another key")

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
