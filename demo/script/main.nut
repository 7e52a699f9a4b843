// The demo game's main script: an intro movie, then a text panel with a line of Japanese sliding in on a layer, a
// second line typed into it a glyph at a time and a line laid out by a TextRender in a font
// document, a picture document shown by a picture layer, a picture made in memory fading in, a
// layered motion with an action event, a blinking, breathing character, a few script threads,
// the Random and Time classes, a script loaded through the resource cache, the HTTP client's
// codecs, a chime played at the start and music looping after it. The scene stays until the
// window is closed.
print("demo: main.nut started on " + TARGET + "\n");

// The intro: a short movie (made at build time) over the whole screen, before the scene is built.
// After its end a movie view draws nothing; a movie that cannot play ends at once.
::demoMovie <- Movie();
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
// Under it, a console types a line a glyph at a time (4 pixels of advance a frame).
// Its pages (turned by the player, below).
// Each fits on the console's one line: a page longer than the box would stop typing, full.
::demoPages <- ["コンソールが一文字ずつ打っています。", "押すと、まずこのページを打ち終えます。",
                "もう一度押すと次のページへ進みます。", "これが最後のページです。"];
::demoConsole <- Console(demoLayer, SystemFont(1.0), 540, 40);
demoConsole.setCoord(-270, 180);
demoConsole.setFontColor(0xFFE080FF);
demoConsole.setFontSpeed(4);
demoConsole.print(demoPages[0]);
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

// Pages of text in the console: a click, Space or Enter first completes the page being typed, then
// turns to the next page. "keyPressed" and "getMouseButtonPressed" are true for one frame only, so
// the thread looks at every frame (wait(0)); wait(1) would look at every other frame and miss
// presses.
::demoInput <- InputHub().inputAt(0);
fork(function() {
    local page = 0;
    while (true) {
        wait(0);
        if (!demoInput.keyPressed(Input.KEY.B) && demoInput.getMouseButtonPressed() == 0)
            continue;
        if (demoConsole.getRunning()) {
            // Typed at once: the rest of the page appears at the next frame.
            demoConsole.setFontSpeed(10000);
            for (local frames = 0; demoConsole.getRunning() && frames < 10; frames++)
                wait(0);
            demoConsole.setFontSpeed(4);
            print("demo: page " + page + " completed\n");
        } else if (page + 1 < demoPages.len()) {
            page++;
            demoConsole.clear();
            demoConsole.print(demoPages[page]);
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
