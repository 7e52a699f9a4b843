#!/usr/bin/env python3
"""Runs the guide docs/making-a-game.md on its example, so that the guide cannot drift from the
engine: every block the guide quotes from a file of docs/example/ must equal that file, and its
table of settings must list the built-in settings; then the example is built from an empty folder
with the guide's own steps (its save layout in a data archive that the main script mounts) and run
twice headless (the save of the first run is loaded by the
second), beside a second game without a save folder of its own in the same home folder, with a
save that does not read back, without a home folder, and once with an archive key other than the
game's; and once more built and run with no archive key given on either side (the packer's defaults),
which then runs without its settings file, with a misspelt path macro, with an option the engine
cannot honour and with arguments of the wrong type, each giving the line the guide quotes.

The check is made in two parts, each a test of its own, so that a busy machine gives each the time
of half the runs: "saves" checks the guide's quotes and table of settings and runs the example on its
saves (twice, beside the second game, with the save that does not read back); "setups" runs it
without a home folder, with the error, with the other key, without keys and with the mistakes. Each
part builds the example in a work folder of its own.

A run of the example ends where its script waits for a key, which a headless run never presses:
the check then ends it with SIGTERM, as a desktop's logout would, and the run ends as that signal
ends a program. Everything the check reads is said by then; running on to the frame limit would
only draw the same frames again (some seconds a run, minutes on a busy machine).

usage: check.py PART REPO_DIR WORK_DIR TOOL_DIR... (PART: saves or setups; the tool folders: those of
orvek, orvek-pack, orvek-convert and psbjson)"""
import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

PARTS = ("saves", "setups")
if len(sys.argv) < 4 or sys.argv[1] not in PARTS:
    sys.exit(__doc__.split("\n\n")[-1])
part, repo, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
tools = [os.path.abspath(folder) for folder in sys.argv[4:]]
example = os.path.join(repo, "docs", "example")
failures = []
guide = open(os.path.join(repo, "docs", "making-a-game.md"), encoding="utf-8").read()
# The built-in settings (default_config.txt, where the keys it does not set stand in comments with
# the value the engine uses without them).
builtin = {}
for line in open(os.path.join(repo, "src", "core", "config", "default_config.txt"), encoding="utf-8"):
    match = re.match(r"(?://)?([A-Z][A-Z0-9_]*) =(.*)", line)
    if match:
        builtin[match.group(1)] = match.group(2).split("//")[0].strip()


def check_quotes_and_settings():
    # 1. The guide's quoted files: a line "`docs/example/NAME`:" then a fenced block.
    quoted = re.findall(r"`docs/example/([^`]+)`:\n\n```[a-z]*\n(.*?)```\n", guide, re.S)
    if not quoted:
        failures.append("the guide quotes no file of docs/example/")
    for name, block in quoted:
        text = open(os.path.join(example, name), encoding="utf-8").read()
        if block != text:
            failures.append("the guide's copy of docs/example/%s differs from the file" % name)

    # 1b. The guide's table of settings: every key of the built-in settings with that value, no other
    # key, and no key the engine reads missing from the built-in file.
    table = {}
    for key, cell in re.findall(r"^\| `([A-Z][A-Z0-9_]*)` \|([^|]*)\|", guide, re.M):
        value = re.search(r"`([^`]*)`", cell)
        table[key] = value.group(1) if value else ""
    for key in sorted(set(builtin) | set(table)):
        if key not in table:
            failures.append("the guide's table of settings lacks %s" % key)
        elif key not in builtin:
            failures.append("the guide's table of settings has %s, which the built-in settings do not" % key)
        elif table[key] != builtin[key]:
            failures.append("the guide gives %s as %r, the built-in settings as %r"
                            % (key, table[key], builtin[key]))
    read_patterns = [r'Read(?:Text|Int|Bool|Float|WholeFloat)\(cfg, "([A-Z][A-Z0-9_]*)"',
                     r'\.(?:GetString|GetInt|GetFloat|GetValues|Find)\("([A-Z][A-Z0-9_]*)"']
    for folder in ["src", "bind", "dudavezaz", "character_animation"]:
        for root, _, files in os.walk(os.path.join(repo, folder)):
            for name in files:
                if name.endswith(".cpp"):
                    code = open(os.path.join(root, name), encoding="utf-8", errors="replace").read()
                    for pattern in read_patterns:
                        for key in re.findall(pattern, code):
                            if key not in builtin:
                                failures.append("the engine reads the setting %s (%s), which default_config.txt "
                                                "does not show" % (key, name))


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
# The save layout is read from the data archive the main script mounts: no loose copy of it exists.
for name in ["data_info.psb.m", "data_body.bin"]:
    if not os.path.isfile(os.path.join(game, "windata", name)):
        failures.append("the build made no windata/" + name)
if glob.glob(os.path.join(game, "windata", "**", "save.psb*"), recursive=True):
    failures.append("the save layout is in the data folder outside the data archive")


# The line after which the example only waits for a key, and the status of a run ended there.
WAITING = "example: waiting for a key"
AT_THE_KEY = -signal.SIGTERM


def run(expect_status, folder=game, options=(), program="orvek", environment=None, **popen):
    """Runs the engine in the folder; what it said (standard output, then error). A run that comes
    to WAITING is ended there by SIGTERM. (The time-out only ends a run that hangs.)"""
    process = subprocess.Popen([program, *options], cwd=folder, env=environment or env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, **popen)
    hang = threading.Timer(240, process.kill)
    hang.start()
    said = {}

    def take(name, stream):
        said[name] = read(process, stream)

    readers = [threading.Thread(target=take, args=("out", process.stdout)),
               threading.Thread(target=take, args=("err", process.stderr))]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    process.wait()
    hang.cancel()
    output = said["out"] + said["err"]
    if process.returncode != expect_status:
        failures.append("orvek in %s exited with %d, not %d:\n%s" % (folder, process.returncode, expect_status,
                                                                     output))
    return output


def read(process, stream):
    """The lines of one of the process's streams; SIGTERM once WAITING comes."""
    lines = []
    for line in stream:
        lines.append(line)
        if line.startswith(WAITING):
            process.send_signal(signal.SIGTERM)
    return "".join(lines)


def expect(output, line):
    if line not in output:
        failures.append("missing %r in the output:\n%s" % (line, output))


def folder_files(folder):
    """Every file below the folder with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


# Quotes of the guide that are wrapped as its text is: blanks are compared as one.
def quoted(start):
    found = re.search(r"`(" + r"\s+".join(map(re.escape, start.split())) + r"[^`]*)`", guide)
    if not found:
        failures.append("the guide quotes no line starting with %r" % start)
        return start
    return re.sub(r"\s+", " ", found.group(1))


def expect_quoted(output, line):
    if line not in re.sub(r"[ \t]+", " ", output):
        failures.append("missing the guide's %r in the output:\n%s" % (line, output))


def check_saves():
    first = run(AT_THE_KEY)
    # An empty slot's load logs "Local Data Load Error" and reports no file; a stopped thread reports
    # WAIT while its wait lasts, then STOP.
    for line in ["example: picture 640x360", "example: motion star spin", "Local Data Load Error",
                 "example: no save yet", "example: visit 1 saved: true, flags set: 1",
                 "example: stopped thread reports 5, then 3", "example: waiting for a key"]:
        expect(first, line)
    games = os.path.join(work, "home", "Documents", "My Games")
    saves = os.path.join(games, "orvek-example", "savedata")
    # Without setEnableMetaData(true) a save writes its data file only.
    saved = sorted(folder_files(saves))
    if saved != ["data_000_0000.bin"]:
        failures.append("the example's own folder %s holds %s, not just data_000_0000.bin" % (saves, saved))
    expect(run(AT_THE_KEY), "example: visit 2 saved: true, flags set: 2")

    # 3. A second game in the same home folder, whose settings name no save folder: it saves into the
    # engine's default folder, and neither game touches the other's files.
    other = os.path.join(work, "other")
    shutil.copytree(game, other)
    with open(os.path.join(other, "orvek.txt"), encoding="utf-8") as f:
        settings = [line for line in f if not line.startswith("BACKUP_")]
    with open(os.path.join(other, "orvek.txt"), "w", encoding="utf-8") as f:
        f.writelines(settings)
    default_saves = os.path.join(games, "torvi_yul", "NORVELLA", "jpn", "savedata")
    example_files = folder_files(saves)
    expect(run(AT_THE_KEY, other), "example: no save yet")
    expect(run(AT_THE_KEY, other), "example: visit 2 saved: true, flags set: 2")
    if "data_000_0000.bin" not in folder_files(default_saves):
        failures.append("the second game's save is not in the default folder " + default_saves)
    if folder_files(saves) != example_files:
        failures.append("the second game changed the example's save folder")
    other_files = folder_files(default_saves)
    expect(run(AT_THE_KEY), "example: visit 3 saved: true, flags set: 3")
    if folder_files(default_saves) != other_files:
        failures.append("the example changed the second game's save folder")

    # 4. A save that does not read back (here: cut short) is reported to the script as broken, with a
    # line naming the file and what is wrong with it, and the script leaves it as it is: the next run
    # finds it the same.
    data_file = os.path.join(saves, "data_000_0000.bin")
    whole = os.path.getsize(data_file)
    with open(data_file, "r+b") as f:
        f.truncate(8)
    for _ in range(2):
        broken = run(AT_THE_KEY)
        expect(broken, "example: the save does not read back; it is left as it is")
        expect(broken, "backup: data file %s is 8 bytes, shorter than the %d bytes of a save of this record"
               % (data_file, whole))
        if "saved:" in broken:
            failures.append("the example saved over a slot that did not read back:\n" + broken)
    if os.path.getsize(data_file) != 8:
        failures.append("the slot that did not read back was changed")


def check_setups():
    # 5. No home folder at all (no HOME, and a user the password database does not know, which needs
    # root to become): the save folder cannot be named, init says so in one line, and no folder named
    # after the unexpanded macro appears in the working folder. That user must reach the engine and
    # the game, which a build below a folder only its owner may enter (root's home, a mktemp -d folder)
    # does not let it: the run is made from copies in a fresh folder under /tmp that anyone may enter,
    # the engine with the modules beside it as an installation has them, and the game.
    if os.geteuid() == 0:
        installed = tempfile.mkdtemp(prefix="orvek-homeless-", dir="/tmp")
        try:
            os.chmod(installed, 0o755)
            engine = shutil.which("orvek", path=env["PATH"])
            for program in [engine] + glob.glob(os.path.join(os.path.dirname(engine), "orvek-*.so")):
                shutil.copy2(program, installed)
            homeless = os.path.join(installed, "game")
            shutil.copytree(game, homeless)
            os.chmod(homeless, 0o777)
            before = sorted(os.listdir(homeless))
            bare = {key: value for key, value in env.items() if key != "HOME" and not key.startswith("XDG_")}

            unknown = 54321
            while True:
                try:
                    pwd.getpwuid(unknown)
                    unknown += 1
                except KeyError:
                    break

            def as_unknown_user():
                os.setgroups([])
                os.setgid(unknown)
                os.setuid(unknown)

            output = run(AT_THE_KEY, homeless, program=os.path.join(installed, "orvek"), environment=bare,
                         preexec_fn=as_unknown_user)
            expect(output, "backup: cannot prepare the save folder <Documents>/My Games/orvek-example/savedata: a "
                           "path macro at its start could not be expanded")
            expect(output, "example: the save does not read back; it is left as it is")
            if sorted(os.listdir(homeless)) != before:
                failures.append("the run without a home folder changed the working folder: %s" %
                                sorted(os.listdir(homeless)))
        finally:
            shutil.rmtree(installed, ignore_errors=True)

    # 6. A script that stops with an error: the error, the call stack and the exit status 1.
    pack = ["orvek-pack", "archive", "errors/script", "windata/script_info.psb.m", "windata/script_body.bin",
            "--key", "0a1b2c3d4e5f6", "--block", "64"]
    subprocess.run(pack, cwd=game, env=env, check=True, stdout=subprocess.DEVNULL)
    stopped = run(1)
    for line in ["AN ERROR HAS OCCURED [the index '3' does not exist]",
                 "*FUNCTION [turnPage()] script/main.nut line [3]",
                 "*FUNCTION [readChapter()] script/main.nut line [7]", "*FUNCTION [main()] script/main.nut line [11]",
                 'orvek: the main script "script/main.nut" failed: the index \'3\' does not exist']:
        expect(stopped, line)

    # 7. A script archive packed with another key than orvek.txt's: the log names the likely cause.
    pack[2] = "script"
    pack[6] = "0123456789abc"
    subprocess.run(pack, cwd=game, env=env, check=True, stdout=subprocess.DEVNULL)
    wrong = run(1)
    expect(wrong, "most likely packed with another key")

    # 8. A game that sets no archive key: its orvek.txt leaves both key settings out and its build gives
    # orvek-pack neither, whose defaults the guide names as the engine's built-in ones.
    defaults = re.search(r"`--key`\s+is\s+`([0-9a-f]+)`\s+and\s+`--block`\s+`(\d+)`\s+by\s+default", guide)
    if not defaults or defaults.groups() != (builtin["ARCHIVE_KEY"], builtin["ARCHIVE_KEY_LENGTH"]):
        failures.append("the guide does not give orvek-pack's defaults as the built-in ARCHIVE_KEY and "
                        "ARCHIVE_KEY_LENGTH")
    keyless = os.path.join(work, "keyless")
    shutil.copytree(example, keyless, ignore=shutil.ignore_patterns("check.py", "__pycache__"))
    for name, drop in [("orvek.txt", lambda line: line.startswith("ARCHIVE_KEY")), ("build.sh", lambda line: False)]:
        with open(os.path.join(keyless, name), encoding="utf-8") as f:
            lines = [line.replace(" --key $KEY --block $BLOCK", "") for line in f if not drop(line)]
        with open(os.path.join(keyless, name), "w", encoding="utf-8") as f:
            f.writelines(lines)
    subprocess.run([sys.executable, "make-assets.py"], cwd=keyless, env=env, check=True)
    subprocess.run(["sh", "build.sh"], cwd=keyless, env=env, check=True, stdout=subprocess.DEVNULL)
    unkeyed = run(AT_THE_KEY, keyless)
    for line in ["example: picture 640x360", "example: voice ", "example: waiting for a key"]:
        expect(unkeyed, line)
    if "cannot unpack" in unkeyed:
        failures.append("the game built without an archive key did not unpack:\n" + unkeyed)

    # 9. The mistakes the guide names, each with the line it quotes (its quotes are wrapped as the text
    # is: blanks are compared as one).
    mistakes = os.path.join(work, "mistakes")
    shutil.copytree(keyless, mistakes)
    # One run of a script that ends at once: calls that check their arguments refuse another type, and
    # a save after an init that could not prepare the save folder says why.
    with open(os.path.join(mistakes, "script", "main.nut"), "w", encoding="utf-8") as f:
        f.write('local calls = {\n'
                '    console = function() { Console(Layer(), SystemFont(1.0), "300", 30); },\n'
                '    indicator = function() { Indicator(Layer(), "x"); },\n'
                '    voice = function() { Sound.playVoice(5); }\n'
                '}\n'
                'foreach (name, call in calls) {\n'
                '    try { call(); print("example: " + name + " made\\n"); }\n'
                '    catch (e) print("example: " + name + ": " + e + "\\n");\n'
                '}\n'
                'System.mountArchive("data/", "data_info.psb.m", "data_body.bin");\n'
                '::layout <- Resource();\n'
                'layout.load("data/save.psb");\n'
                'while (layout.getLoading())\n'
                '    wait(0);\n'
                '::record <- Struct(layout.find("data/save.psb"));\n'
                '::backup <- BackupManager();\n'
                '::segment <- backup.addSegment(record, 1);\n'
                'backup.init();\n'
                'while (backup.getRunning())\n'
                '    wait(0);\n'
                'segment.setFileId(0);\n'
                'segment.autosave();\n'
                'while (segment.getRunning())\n'
                '    wait(0);\n'
                'print("example: saved " + segment.getSuccess() + ", no space " + segment.getNospace() + "\\n");\n')
    subprocess.run(["orvek-pack", "archive", "script", "windata/script_info.psb.m", "windata/script_body.bin"],
                   cwd=mistakes, env=env, check=True, stdout=subprocess.DEVNULL)
    # "#" starts a comment, also after a value; a macro the engine does not know is named at the start,
    # by init() and by each save.
    with open(os.path.join(mistakes, "orvek.txt"), "w", encoding="utf-8") as f:
        f.write("# the window\nWINDOW_W = 320 # narrow\nBACKUP_BASE_PATH = <Documnets>/x\n")
    misspelt = run(0, mistakes)
    expect(misspelt, "orvek: window 320x480")
    expect_quoted(misspelt, quoted("orvek: /home/me/mygame/orvek.txt: BACKUP_BASE_PATH").replace("/home/me/mygame",
                                                                                                  mistakes))
    expect_quoted(misspelt, quoted("backup: cannot prepare the save folder <Documnets>"))
    expect_quoted(misspelt, quoted("backup: cannot save data_000_0000.bin").rstrip(". "))
    expect(misspelt, "example: saved false, no space true")
    for name in ["console", "indicator", "voice"]:
        expect(misspelt, "example: %s: invalid argument" % name)
    # Without its settings file the game runs on the built-in settings, and the log says so.
    os.remove(os.path.join(mistakes, "orvek.txt"))
    expect_quoted(run(0, mistakes), quoted("orvek: no settings file").replace("/home/me/mygame", mistakes))
    # A size that is none, and a number option that is no number, stop the program at its start.
    for start in ["orvek: --window-size=99999999999", "orvek: --window-dpi=96dpi"]:
        option = quoted(start)
        expect_quoted(run(2, mistakes, [option.split(":")[1].split(" ")[1]]), option)
    # An output that is there as a stream is written into: the document on standard output.
    done = subprocess.run(["psbjson", "encode", "data/save.json", "/dev/stdout"], cwd=game, env=env,
                          capture_output=True)
    if done.returncode != 0 or not done.stdout.startswith(b"PSB\0"):
        failures.append("psbjson encode to /dev/stdout gave status %d and %r" % (done.returncode, done.stdout[:8]))


if part == "saves":
    check_quotes_and_settings()
    check_saves()
else:
    check_setups()
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
