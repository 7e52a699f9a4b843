// The demo game's main script: an intro movie, then a text panel with a line of Japanese sliding in on a layer, a
// second line typed into it a glyph at a time and a line laid out by a TextRender in a font
// document, a title in large system-font glyphs, a picture document shown by a picture layer, a
// picture made in memory fading in, a layered motion with an action event, a blinking, breathing
// character, a few script threads, the Random and Time classes, a script loaded through the
// resource cache, the HTTP client's codecs, a chime played at the start and music looping after
// it. The typed line is a short story turned by the player: a spoken line, a choice, and a save and
// a load through the engine's save and load list screens with thumbnails. The last page stays
// until the window is closed.
print("demo: main.nut started on " + TARGET + "\n");

// The intro: a short movie (made at build time) over the whole screen, before the scene is built.
// After its end a movie view draws nothing; a movie that cannot play ends at once.
// A Movie layer draws the movie at its size in pixels, its top-left corner at the layer's origin (the
// screen's centre): the layer is scaled to fill the screen with the movie's shape kept, around the
// movie's centre, which the offset puts on the origin.
::demoMovie <- Movie();
local movieWidth = 160.0, movieHeight = 96.0; // as orvek-moviegen made it (demo/CMakeLists.txt)
local screen = System.getScreenBounds();
local movieScale = screen.width / movieWidth;
if (movieHeight * movieScale > screen.height)
    movieScale = screen.height / movieHeight;
demoMovie.setCenter(movieWidth / 2, movieHeight / 2);
demoMovie.setOffset(movieWidth / 2, movieHeight / 2);
demoMovie.setScale(movieScale, movieScale);
demoMovie.play("movie/intro.mpg");
local frames = 0;
for (; demoMovie.getPlaying() && frames < 300; frames++)
    wait(1);
print("demo: intro movie ended after " + frames + " frames\n");

// The chime of the demo's sound archive (made at build time), heard once the archive is loaded.
fork(function() {
    Sound.load("sound/demo.psb");
    while (Sound.getLoading("sound/demo.psb"))
        wait(0);
    Sound.loadArchive("chime");
    while (Sound.getArchiveLoading("chime"))
        wait(0);
    local id = Sound.playVoice("chime", "chime");
    print("demo: chime voice " + id + "\n");
    while (Sound.getVoicePlaying(id))
        wait(1);
    // Then the music, which loops until the game ends.
    print("demo: music voice " + Sound.playVoice("chime", "music") + "\n");
});

// The scene: a layer of the default layer manager (origin at the screen's centre) holding a text
// panel in the lower third of the screen and a line of Japanese on it in the system font; the layer
// slides in from the right once everything else is on the scene (below).
// The globals keep everything alive.
::demoLayer <- Layer();
::demoPanel <- FillRect(demoLayer);
demoPanel.setCoord(-300, 100);
demoPanel.setSize(600, 120);
demoPanel.setColor(0x3366CCFF);
::demoText <- Indicator(demoLayer, SystemFont(1.0));
demoText.setCoord(-270, 145);
demoText.print("こんにちは、世界。オルヴェクのデモです");
demoText.setVisible(true);
// Under it, a console types the story's pages a glyph at a time (4 pixels of advance a frame). Each
// page fits on the console's one line: a page longer than the box would stop typing, full.
::demoConsole <- Console(demoLayer, SystemFont(1.0), 540, 40);
demoConsole.setCoord(-270, 180);
demoConsole.setFontColor(0xFFE080FF);
demoConsole.setFontSpeed(4);
demoConsole.setVisible(true);
demoLayer.setOffset(-400, 0);

// At the top of the panel, over the Indicator's line: a line laid out by a TextRender in the
// font document "font/demo_font.psb" (made at build time), which answers every font request.
::demoTextRenderShown <- false;
class DemoTextRender extends TextRender {
    function findFont(size, face, style) { return ::demoFont; }
    function findRubyFont(size) { return ::demoFont; }
}
fork(function() {
    ::demoFontResource <- Resource();
    demoFontResource.loadRaw("font/demo_font.psb");
    while (demoFontResource.getLoading())
        wait(0);
    ::demoFont <- demoFontResource.find("font/demo_font.psb");
    ::demoTextRender <- DemoTextRender(demoLayer);
    demoTextRender.setDefault({fontsize = 28, color = 0xFF60FF60, shadow = false});
    demoTextRender.clear();
    demoTextRender.render("TEXT RENDER", 0, 0, 0, false);
    demoTextRender.done();
    demoTextRender.setCoord(-270, 106);
    demoTextRender.setVisible(true);
    print("demo: text render " + demoTextRender.getWidth() + "x" + demoTextRender.getHeight() + "\n");
    ::demoTextRenderShown = true;
});

// Upper left, on the text's layer: the picture document "image/demo_picture.psb" (made at build
// time) read through the resource cache and shown by a picture layer, which fades in. The scene is
// announced once it is there.
::demoPictureShown <- false;
fork(function() {
    ::demoPictureResource <- Resource();
    demoPictureResource.loadRaw("image/demo_picture.psb");
    while (demoPictureResource.getLoading())
        wait(0);
    ::demoImage <- Image(demoPictureResource.find("image/demo_picture.psb"), "evening");
    ::demoPicture <- LayerPicture(demoLayer, demoImage);
    demoPicture.setCoord(-300, -220);
    demoPicture.setOpacity(0);
    demoPicture.animateOpacity(255, 30, 0);
    print("demo: picture " + demoPicture.getWidth() + "x" + demoPicture.getHeight() + "\n");
    ::demoPictureShown = true;
});

// Middle left: a picture made in memory, bands of an evening sky filled row by row and softened by
// a box blur, shown as a raw texture on a layer of its own that fades in.
::demoSkyLayer <- Layer();
::demoSky <- LayerRawTex(demoSkyLayer, 240, 135);
{
    local sky = RawImage(240, 135);
    local top = [0x20, 0x30, 0x70], bottom = [0xF0, 0x90, 0x40];
    for (local y = 0; y < 135; y += 5) {
        local c = 0xFF; // colours are 0xRRGGBBAA
        for (local i = 0; i < 3; i++)
            c = c | ((top[i] + (bottom[i] - top[i]) * y / 130) << (24 - 8 * i));
        sky.fill(0, y, 240, 5, c);
    }
    sky.fill(150, 95, 40, 40, 0x202020FF); // a house on the horizon
    sky.boxBlur(2, 2);
    demoSky.restore(sky);
}
demoSky.setCoord(-300, -60);
demoSky.setOpacity(0);
demoSky.setVisible(true);
fork(function() {
    for (local o = 0; o <= 255; o += 5) {
        demoSky.setOpacity(o);
        wait(1);
    }
});

// Upper right: a layered motion on a layer of its own, the clip "turn" of the motion document
// "motion/demo_motion.psb" (made at build time): a plate turning one way while a satellite on an
// arm circles it the other way, in a loop. Its action event is printed the first time it comes.
::demoMotionActed <- false;
class DemoMotion extends Motion {
    function onAction(label, action) {
        if (!::demoMotionActed)
            print("demo: motion action " + label + ":" + action + " at tick " + this.getTickCount() + "\n");
        ::demoMotionActed = true;
    }
}
::demoMotionLayer <- Layer();
fork(function() {
    ::demoMotionResource <- Resource();
    demoMotionResource.loadRaw("motion/demo_motion.psb");
    while (demoMotionResource.getLoading())
        wait(0);
    demoMotionLayer.registerMotionResource(demoMotionResource.find("motion/demo_motion.psb"));
    ::demoMotion <- DemoMotion(demoMotionLayer);
    demoMotion.setCoord(160, -130);
    demoMotion.setVisible(true);
    demoMotion.setEventEnabled(true);
    demoMotion.setChara("emblem");
    demoMotion.play("turn");
});

// Middle right: an animated character on a layer of its own, read through the resource cache from
// its motion document and its character document (made at build time). Its eye control blinks at
// random intervals and its loop control breathes; the script only places it.
::demoCharaShown <- false;
::demoCharaLayer <- Layer();
demoCharaLayer.setOffset(-160, -40);
fork(function() {
    ::demoCharaMotionResource <- Resource();
    ::demoCharaResource <- Resource();
    demoCharaMotionResource.loadRaw("motion/demo_chara_motion.psb");
    demoCharaResource.loadRaw("motion/demo_chara.psb");
    while (demoCharaMotionResource.getLoading() || demoCharaResource.getLoading())
        wait(0);
    demoCharaLayer.registerMotionResource(demoCharaMotionResource.find("motion/demo_chara_motion.psb"));
    ::demoChara <- Kinra(demoCharaLayer, demoCharaResource.find("motion/demo_chara.psb"));
    demoChara.setVisible(true);
    print("demo: character " + demoChara.getVisible() + "\n");
    ::demoCharaShown = true;
});

// Top centre: the scene's title in the system font at 2.5 times its size, 60-pixel glyphs whose line
// is about 88 pixels high, drawn whole.
::demoTitleLayer <- Layer();
::demoTitle <- Indicator(demoTitleLayer, SystemFont(2.5));
demoTitle.setCoord(-120, -220);
demoTitle.print("夜の駅");
demoTitle.setVisible(true);

// The story: pages of text in the console. A click, Space or Enter first completes the page being
// typed, then turns to the next page. "keyPressed" and "getMouseButtonPressed" are true for one
// frame only, so the thread looks at every frame (wait(0)); wait(1) would look at every other
// frame and miss presses. A page may speak a line (a voice), ask a choice, or open the save or
// the load list screen when it is turned. A page's text may depend on the choice made.
::demoStory <- [
    {text = "コンソールが一文字ずつ打っています。"},
    {text = "押すと、まずこのページを打ち終えます。"},
    {text = "もう一度押すと次のページへ進みます。"},
    {text = "「ようこそ、オルヴェクへ。」", voice = true},
    {text = "どちらへ行きますか？", choice = ["海へ行く", "山へ行く"]},
    {text = ["海へ行くことにしました。", "山へ行くことにしました。"]},
    {text = "押すとセーブ画面へ。Xで決定、スペースで戻る", save = true},
    {text = ["ここがセーブしたページです（海）。", "ここがセーブしたページです（山）。"]},
    {text = "押すとロード画面へ。Xで決定します。", load = true},
    {text = "これが最後のページです。"}
];
::demoInput <- InputHub().inputAt(0);
::demoChoice <- 0;

function demoPageText(page) {
    local text = demoStory[page].text;
    return typeof text == "array" ? text[demoChoice] : text;
}

function demoShowPage(page) {
    demoConsole.clear();
    demoConsole.print(demoPageText(page));
    if ("voice" in demoStory[page]) {
        while (!demoVoiceReady)
            wait(0);
        print("demo: voice line " + Sound.playVoice("voice_line", "v0000") + "\n");
    }
}

// Whether the player pressed to go on in this frame: a click, Space or Enter.
function demoPressed() {
    return demoInput.keyPressed(Input.KEY.B) || demoInput.getMouseButtonPressed() != 0;
}

// The spoken line: one voice of a voice archive (made at build time), in the sound group "voice".
// Ready once the archive's loading has ended (a voice that did not load plays nothing).
::demoVoiceReady <- false;
fork(function() {
    Sound.load("sound/voice.psb");
    while (Sound.getLoading("sound/voice.psb"))
        wait(0);
    Sound.loadArchive("voice_line");
    while (Sound.getArchiveLoading("voice_line"))
        wait(0);
    ::demoVoiceReady = true;
});

// A choice: the options as boxes in the middle of the screen, on a layer of their own. Up and Down
// move the highlight, Space or Enter takes the highlighted option, a click takes the option under
// the pointer. Returns the option's index.
function demoAsk(options) {
    local layer = Layer();
    local boxes = [], labels = [];
    for (local i = 0; i < options.len(); i++) {
        local box = FillRect(layer);
        box.setCoord(-160, -40 + 56 * i);
        box.setSize(320, 44);
        boxes.append(box);
        local label = Indicator(layer, SystemFont(1.0));
        label.setCoord(-140, -30 + 56 * i);
        label.print(options[i]);
        label.setVisible(true);
        labels.append(label);
    }
    print("demo: choice open\n");
    local focus = 0, picked = -1;
    while (picked < 0) {
        for (local i = 0; i < boxes.len(); i++)
            boxes[i].setColor(i == focus ? 0xE0A030FF : 0x304060E0);
        wait(0);
        if (demoInput.keyPressed(Input.KEY.UP))
            focus = (focus + boxes.len() - 1) % boxes.len();
        else if (demoInput.keyPressed(Input.KEY.DOWN))
            focus = (focus + 1) % boxes.len();
        else if (demoInput.keyPressed(Input.KEY.B))
            picked = focus;
        else if (demoInput.getMouseButtonPressed() != 0) {
            local at = demoInput.getMousePos();
            for (local i = 0; i < boxes.len(); i++)
                if (at.x >= -160 && at.x < 160 && at.y >= -40 + 56 * i && at.y < 4 + 56 * i)
                    picked = i;
        }
    }
    print("demo: chose " + picked + "\n");
    return picked;
}

// Saving and loading: a record of the page to go on from and the choice (laid out by
// "data/demo_save.psb"), kept by a save segment of twelve slots that the engine's list screen shows
// on two pages of six (Q and E turn them).
// The screen's look is the list motion "motion/demo_list.psb" (made by orvek-listgen), its texts
// are written in the demo's font and a slot saved without a picture shows the demo's picture. A
// Capture layer over the scene keeps the last frame for the thumbnail of a save.
::demoSaveReady <- false;
fork(function() {
    local documents = {};
    foreach (path in ["data/demo_save.psb", "motion/demo_list.psb", "font/demo_font.psb", "image/demo_picture.psb"]) {
        local resource = Resource();
        resource.loadRaw(path);
        while (resource.getLoading())
            wait(0);
        documents[path] <- {resource = resource, document = resource.find(path)};
    }
    ::demoSaveDocuments <- documents;
    ::demoRecord <- Struct(documents["data/demo_save.psb"].document);
    ::demoCapture <- Capture(640, 480);
    demoCapture.setOffset(320, 240);
    demoCapture.setPriority(20);
    ::demoBackup <- BackupManager();
    demoBackup.setPriority(30);
    ::demoSaves <- demoBackup.addSegment(demoRecord, 12);
    demoSaves.setListMotionResource(documents["motion/demo_list.psb"].document);
    demoSaves.setListFontResource(documents["font/demo_font.psb"].document);
    demoSaves.setListIconResource(documents["image/demo_picture.psb"].document);
    // After a save the list stays open (the player closes it), showing the new thumbnail.
    demoSaves.setListAutoClose(false);
    demoBackup.init();
    while (demoBackup.getRunning())
        wait(0);
    print("demo: saves ready " + demoBackup.getInitSuccess() + "\n");
    ::demoSaveReady = true;
});

// Opens the save list (the scene's last frame becomes the thumbnail; the record says to go on from
// `resumeAt`) or the load list, and waits until the player has closed it. True when a load worked:
// the saved record is back.
function demoList(save, resumeAt) {
    while (!demoSaveReady)
        wait(0);
    if (save) {
        demoRecord.root.page = resumeAt;
        demoRecord.root.choice = demoChoice;
        demoSaves.setComment(demoChoice == 0 ? "SEA" : "MOUNTAIN");
        demoSaves.setDetail("PAGE " + (resumeAt + 1) + "  CHOICE " + (demoChoice == 0 ? "SEA" : "MOUNTAIN"));
        demoSaves.setIcon(demoCapture);
        demoSaves.listsave();
    } else {
        demoSaves.listload();
    }
    print("demo: " + (save ? "save" : "load") + " list open\n");
    wait(0);
    while (demoBackup.getRunning())
        wait(0);
    local loaded = !save && demoSaves.getSuccess();
    print("demo: " + (save ? "save" : "load") + " list closed, slot " + demoSaves.getFileId() +
          (loaded ? ", loaded page " + demoRecord.root.page + " choice " + demoRecord.root.choice : "") + "\n");
    // The press that closed the list is over before the story looks at presses again.
    wait(1);
    return loaded;
}

fork(function() {
    local page = 0, typed = false;
    demoShowPage(page);
    while (true) {
        wait(0);
        // Announced once a page stands complete on the screen, however it got there.
        if (!typed && !demoConsole.getRunning()) {
            print("demo: page " + page + " typed\n");
            typed = true;
        }
        if (!demoPressed())
            continue;
        if (demoConsole.getRunning()) {
            // Typed at once: the rest of the page appears at the next frame.
            demoConsole.setFontSpeed(10000);
            for (local frames = 0; demoConsole.getRunning() && frames < 10; frames++)
                wait(0);
            demoConsole.setFontSpeed(4);
            print("demo: page " + page + " completed\n");
            continue;
        }
        local current = demoStory[page];
        if ("choice" in current)
            ::demoChoice = demoAsk(current.choice);
        local next = page + 1;
        if ("save" in current)
            demoList(true, next);
        if ("load" in current && demoList(false, 0)) {
            ::demoChoice = demoRecord.root.choice;
            next = demoRecord.root.page;
        }
        if (next < demoStory.len()) {
            page = next;
            typed = false;
            demoShowPage(page);
            print("demo: page " + page + "\n");
        }
    }
});

// The scene stays until the window is closed (or the test frame count ends the run). It is
// announced once everything is on it, when the panel starts sliding in, and again once the slide
// and the fades have ended, however long loading took.
fork(function() {
    wait(1);
    while (!demoPictureShown || !demoMotionActed || !demoCharaShown || !demoTextRenderShown)
        wait(1);
    print("t:scene ready\n");
    wait(10);
    demoLayer.animateOffset(0, 0, 60, -2);
    wait(1);
    while (demoLayer.getAnimating() || demoPicture.getOpacity() < 255 || demoSky.getOpacity() < 255)
        wait(1);
    wait(2);
    print("t:scene still\n");
    while (true)
        wait(60);
});

local rnd = Random(5);
print("demo: Random(5).random() = " + rnd.random() + "\n");

// Times are values: arithmetic makes new ones.
local t = Time.mkutc(2017) + 90;
print("demo: Time.mkutc(2017) + 90 = " + t.getYear() + "-" + t.getMon() + "-" + t.getMday() + " " + t.getHour() + ":"
      + t.getMin() + ":" + t.getSec() + " UTC\n");

// Two threads that take turns; the second waits for a trigger from the first.
fork(function() {
    for (local i = 1; i <= 3; i++) {
        print("demo: ping " + i + " at tick " + getCurrentTick() + "\n");
        wait(2);
    }
    notify("done");
});
fork(function() {
    local why = wait("done", 600);
    print("demo: pong woke by " + why + "\n");
});

// A helper script from the archive, read through the resource cache and run.
local res = Resource();
res.loadBinary("script/greet.nut");
while (res.getLoading())
    wait(0);
local greeting = res.exec("script/greet.nut");
print("demo: " + greeting + "\n");
res.unload();

// "system" runs a function as a thread and returns its result.
local sum = system(function(n) {
    local total = 0;
    for (local i = 1; i <= n; i++) {
        total += i;
        wait(0);
    }
    return total;
}, 10);
print("demo: system returned " + sum + "\n");

// The HTTP client's codecs (no request: the demo never reaches the network).
local www = WWW();
print("demo: WWW encodes \"a b/c\" as " + www.encode("a b/c", WWW_ENCODETYPE.URL) + " and \"abc\" as "
      + www.encode("abc", WWW_ENCODETYPE.BASE64) + "\n");
print("demo: main.nut ends\n");
