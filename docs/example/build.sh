#!/bin/sh
# Builds the example game's data folder windata/ from its sources. Run it in the game's folder
# with orvek-pack, orvek-convert and psbjson on the PATH. KEY and BLOCK are the game's archive
# key and block length: the same as ARCHIVE_KEY and ARCHIVE_KEY_LENGTH in orvek.txt.
set -e
KEY=0a1b2c3d4e5f6
BLOCK=64
mkdir -p windata/image windata/sound windata/motion plain/data

# The scripts: script/*.nut into the script archive, which the engine mounts as "script/".
orvek-pack archive script windata/script_info.psb.m windata/script_body.bin --key $KEY --block $BLOCK

# The background picture: title.png into a picture document with the image "title".
orvek-convert picture title.png plain/title.psb title
orvek-pack file plain/title.psb windata/image/title.psb --name image/title.psb --key $KEY --block $BLOCK

# The sounds: hello.wav as the voice "hello" of the archive "voices", offered by "sound/example.psb",
# and once more as the looping voice "theme" (music loops over its whole length).
orvek-convert sound plain example voices hello=hello.wav theme=hello.wav,loop
orvek-pack file plain/example.psb windata/sound/example.psb --name sound/example.psb --key $KEY --block $BLOCK
orvek-pack file plain/voices.psb windata/sound/voices.psb --name sound/voices.psb --key $KEY --block $BLOCK

# The motion: the chara "star" with its motion "spin", written as JSON (section 3, "Motion
# documents"), a document packed on its own.
psbjson encode motion/spin.json plain/spin.psb
orvek-pack file plain/spin.psb windata/motion/spin.psb --name motion/spin.psb --key $KEY --block $BLOCK

# The data archive: every document below plain/data in one archive, which the main script mounts
# as "data/"; here the save record's layout, written as JSON.
psbjson encode data/save.json plain/data/save.psb
orvek-pack archive plain/data windata/data_info.psb.m windata/data_body.bin --key $KEY --block $BLOCK
