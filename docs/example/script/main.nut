// A tiny game: a background picture, a line of Japanese typed on a panel, a sound, a value
// saved and loaded back, and the end on a key press.
print("example: started\n");

// Documents are read through the resource cache; the Resource must live as long as what it found.
// A document packed on its own is read by its own name (loadRaw); an entry of a mounted archive by
// load, which asks for the name with ".m", the name orvek-pack archive packs each entry for.
function loadDocument(path, inArchive) {
    local resource = Resource();
    if (inArchive)
        resource.load(path);
    else
        resource.loadRaw(path);
    while (resource.getLoading())
        wait(0);
    return {resource = resource, document = resource.find(path)};
}

// The background: image "title" of the picture document made from title.png.
::background <- loadDocument("image/title.psb", false);
::layer <- Layer();
::picture <- LayerPicture(layer, Image(background.document, "title"));
picture.setCoord(-320, -180); // the default layer's origin is the middle of the screen
print("example: picture " + picture.getWidth() + "x" + picture.getHeight() + "\n");

// A motion: the chara "star" of motion/spin.psb, its motion "spin" turning and fading a square
// in a loop. A layer draws the motions of the documents registered with it; the Motion plays one.
::spin <- loadDocument("motion/spin.psb", false);
layer.registerMotionResource(spin.document);
::star <- Motion(layer);
star.setCoord(250, -130);
star.setChara("star");
star.play("spin");
star.setVisible(true);
print("example: motion " + star.getChara() + " " + star.getMotion() + "\n");

// A panel and a line typed on it.
::panel <- FillRect(layer);
panel.setCoord(-300, 90);
panel.setSize(600, 70);
panel.setColor(0x203050E0);
::console <- Console(layer, SystemFont(1.0), 560, 40);
console.setCoord(-280, 105);
console.setFontSpeed(4);
console.print("ようこそ。キーを押すと終わります。");
console.setVisible(true);

// A sound: the voice "hello" of the archive "voices", made from hello.wav.
Sound.load("sound/example.psb");
while (Sound.getLoading("sound/example.psb"))
    wait(0);
Sound.loadArchive("voices");
while (Sound.getArchiveLoading("voices"))
    wait(0);
print("example: voice " + Sound.playVoice("voices", "hello") + "\n");

// A value saved and loaded back: the record laid out by data/save.psb, kept in save slot 0. The
// layout is in the data archive, mounted as "data/": its entries are read from the next read on.
System.mountArchive("data/", "data_info.psb.m", "data_body.bin");
::saveLayout <- loadDocument("data/save.psb", true);
::record <- Struct(saveLayout.document);
::backup <- BackupManager();
::segment <- backup.addSegment(record, 1);
backup.init();
while (backup.getRunning())
    wait(0);
segment.setFileId(0);
segment.autoload();
while (segment.getRunning())
    wait(0);
// Save over the slot only when it was read or is truly empty: a slot that did not read back may
// still hold the player's save (a file it may not read, a damaged disk).
if (segment.getSuccess() || segment.getNofile()) {
    if (segment.getNofile())
        print("example: no save yet\n");
    record.root.visits += 1;
    record.root.seen[record.root.visits % 16] = true; // a flags field is read and written bit by bit
    segment.autosave();
    while (segment.getRunning())
        wait(0);
    print("example: visit " + record.root.visits + " saved: " + segment.getSuccess() + ", flags set: "
          + record.root.seen.countFlags() + "\n");
} else {
    print("example: the save does not read back; it is left as it is\n");
}

// A thread of its own, stopped: stop() holds it at once, but a thread that is waiting reports
// WAIT (5) until its wait is over, and STOP (3) from then on. The game runs while any thread does,
// so the thread is ended with exit() once it has served.
::ticks <- 0;
::ticker <- fork(function() {
    while (true) {
        ::ticks += 1;
        wait(0);
    }
});
while (ticks == 0)
    wait(0);
ticker.stop();
local status = ticker.getStatus();
wait(0);
print("example: stopped thread reports " + status + ", then " + ticker.getStatus() + "\n");
ticker.exit();

// The end on a key press, after a question. "keyPressed" is true for one frame only, so the loop
// looks at every frame: wait(0) resumes at the next frame (wait(1) would skip one and could miss
// the press).
::input <- InputHub().inputAt(0);
print("example: waiting for a key\n");
while (!input.keyPressed(Input.KEY.BUTTON))
    wait(0);
// The press that ended the loop is still pressed for the rest of this frame: without this wait(0)
// the question below would take it as its answer.
wait(0);
print("example: the chime once more? X: yes, Space: no\n");
while (!input.keyPressed(Input.KEY.A) && !input.keyPressed(Input.KEY.B))
    wait(0);
if (input.keyPressed(Input.KEY.A)) {
    Sound.playVoice("voices", "hello");
    wait(40); // the chime lasts 0.6 seconds
}
print("example: bye\n");
