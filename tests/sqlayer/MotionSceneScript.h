#pragma once
// A script host with a "Layer" l holding one motion document "doc" of chara "c":
//   "m": LAYOUT "body" > LAYOUT "inner" > SHAPE "hit" (a rectangle around (100, 0)), OBJ "pic",
//        and MOTION "nest" playing "sub"; parameters "x" and "y";
//   "sub": SHAPE "area" (a circle around (-50, 0)), LAYOUT "group" > SHAPE "dot", LAYOUT "body";
//   "n": a clip without layers;
//   "sel": a selector playing "n" from 0 degrees and "sub" from 180.
// Every clip runs 30 frames. Scripts get "join"(array) for comparing arrays as text.
#include <string>

#include "tests/sqlayer/LayerScriptSupport.h"

class MotionSceneScript : public LayerScriptTest {
protected:
    void SetUp() override;
    // "::a <- Motion(l); a.setChara("c"); a.play("m"); a.setVisible(true);" then two steps, so
    // the layers are evaluated.
    void PlayM();
};
