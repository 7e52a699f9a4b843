#!/usr/bin/env python3
"""Documents that store a part once and name it many times, as JSON for psbjson: what such a
document makes is counted again for every use. Shared by the fuzz seeds (tests/fuzz/make-corpus:
`documents.py OUT_DIR` writes them) and the benchmark of hostile documents
(bench/documents/hostile.py, which imports the builders).

- motion_self_nesting: two layers that each play the motion itself;
- motion_chain: motions each playing the next from two layers, 16 deep;
- motion_particles: a particle layer with no bound of its own ("particleMaxNum" 2147483647),
  emitting as fast as a frame allows, of a looping particle motion;
- motion_equal_layers: 111,110 equal layers (10 of 10 of 10 of 10 of 10);
- chara_equal_eyes: 20,000 equal eye controls over a motion of its own;
- chara_shared_timeline: a timeline of 200 uses of one track of 200 uses of one key."""
import json
import os
import sys

TEXTURE = {"width": 4, "height": 4, "type": "RGBA8", "pixel": {"$resource": "40c0e8ff" * 16}}
SOURCE = {"tex": {"icon": {"sq": {"originX": 2, "originY": 2, "left": 0, "top": 0, "width": 4, "height": 4}},
                  "texture": TEXTURE}}


def layer(label, type_, frames, children=(), **more):
    out = {"label": label, "type": type_, "inheritMask": 0, "transformOrder": [0, 3, 2, 1], "coordinate": 0,
           "joinTarget": False, "groundCorrection": False, "meshTransform": 0, "parameterize": None,
           "frameList": frames, "children": list(children)}
    if type_ == 0:
        out["objTriPriority"] = 0
    if type_ == 3:
        out["motionIndependentLayerInherit"] = False
    out.update(more)
    return out


def picture(label, children=()):
    return layer(label, 0, [{"time": 0, "type": 2, "content": {"mask": 96, "src": "tex", "icon": "sq",
                                                              "zx": 4, "zy": 4}}], children)


def nest(label, chara, motion):
    return layer(label, 3, [{"time": 0, "type": 2, "content": {
        "mask": 0x80000, "src": chara, "icon": motion,
        "motion": {"mask": 26, "dt": 0, "dofst": 0, "dtgt": "", "timeOffset": 0}}}])


def clip(layers, last=60, loop=0, parameters=()):
    labels = []

    def walk(items):
        for item in items:
            labels.append(item["label"])
            walk(item["children"])
    walk(layers)
    index_map = {}
    for i, name in enumerate(labels):
        index_map.setdefault(name, i)
    return {"type": 0, "priority": [{"time": 0, "type": 2, "content": list(range(min(len(labels), 16)))}],
            "tag": [], "loopTime": loop, "lastTime": last,
            "bounds": {"left": -20, "top": -20, "right": 20, "bottom": 20}, "parameter": list(parameters),
            "parameterize": None, "layerIndexMap": index_map, "variable": [], "referenceProjectFileList": [],
            "layer": layers}


def motion_document(charas):
    return {"id": "motion", "spec": "common", "version": 3.03,
            "easing": [[{"x": [0, 1], "y": [0, 1], "p": [0, 0]}]],
            "screenSize": {"width": 640, "height": 360, "originX": 320, "originY": 180},
            "source": SOURCE,
            "object": {name: {"motion": motions} for name, motions in charas.items()}}


def motion_self_nesting(fan_out=2):
    return motion_document({"c": {"m": clip([nest("n%d" % i, "c", "m") for i in range(fan_out)])}})


def motion_chain(depth=16):
    motions = {"m%02d" % i: clip([nest("a", "c", "m%02d" % (i + 1)), nest("b", "c", "m%02d" % (i + 1))])
               for i in range(depth)}
    motions["m%02d" % depth] = clip([picture("end")])
    return motion_document({"c": motions})


def motion_particles():
    emitter = layer("emit", 4, [{"time": 0, "type": 2, "content": {
        "mask": 0x100000, "prt": {"mask": 3, "trigger": 0, "fmin": 1e9, "fmax": 1e9}}}],
        particle=0, particleMaxNum=2147483647, particleAccelRatio=1.0, particleInheritAngle=False,
        particleInheritVelocity=0, particleFlyDirection=0, particleApplyZoomToVelocity=0,
        particleDeleteOutsideScreen=False, particleMotionList=[["c", "p"]], particleTriVolume=False)
    return motion_document({"c": {"m": clip([emitter], last=600), "p": clip([picture("dot")], last=60, loop=0)}})


def motion_equal_layers(width=10, levels=5):
    def level(n):
        return [picture("x", level(n - 1)) for _ in range(width)] if n else []
    return motion_document({"c": {"m": clip(level(levels))}})


def eye():
    return {"enabled": True, "beginFrame": 0, "endFrame": 10, "blinkIntervalMin": 60, "blinkIntervalMax": 180,
            "blinkFrameCount": 10, "blinkEnabled": True, "edge": [[0, 10]], "node": [[0], [10]], "label": "eye"}


def character(eyes=0, timelines=()):
    return {"metadata": {"format": "kinra", "version": 1.0, "base": {"chara": "c", "motion": "m"}, "mirror": False,
                         "scale": 1.0, "bustControl": [], "hairControl": [], "partsControl": [],
                         "eyeControl": [eye() for _ in range(eyes)], "eyebrowControl": [], "mouthControl": [],
                         "transitionControl": [], "clampControl": [], "loopControl": [],
                         "mirrorControl": {"variableMatchList": []}, "timelineControl": list(timelines)}}


def with_own_motion(chara):
    """The character document with the motion it plays in the same document (as the fuzz target's
    host registers the document it is given): an eye layer that follows the variable "eye"."""
    eye_layer = layer("eye", 0, [{"time": 0, "type": 3, "content": {"mask": 96, "src": "tex", "icon": "sq",
                                                                    "zx": 4, "zy": 4}},
                                 {"time": 10, "type": 2, "content": {"mask": 96, "src": "tex", "icon": "sq",
                                                                     "zx": 4, "zy": 1}}], parameterize=0)
    out = motion_document({"c": {"m": clip([eye_layer], parameters=[
        {"id": "eye", "discretization": False, "rangeBegin": 0, "rangeEnd": 10, "division": 10}])}})
    out.update(chara)
    return out


def chara_equal_eyes(eyes=20000):
    return with_own_motion(character(eyes=eyes))


def chara_shared_timeline(tracks=200, keys=200):
    key = {"time": 0, "type": 1, "content": {"value": 1, "easing": 0}}
    track = {"label": "eye", "frameList": [key] * keys}
    timeline = {"label": "t", "loopBegin": -1, "loopEnd": -1, "lastTime": 10, "variableList": [track] * tracks}
    return with_own_motion(character(timelines=[timeline]))


SEEDS = {
    "motion": {"shared_self_nesting": motion_self_nesting, "shared_chain": motion_chain,
               "shared_particles": motion_particles, "shared_equal_layers": motion_equal_layers},
    "chara": {"shared_equal_eyes": chara_equal_eyes, "shared_timeline": chara_shared_timeline},
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: documents.py OUT_DIR   (writes OUT_DIR/<target>/<name>.json)")
    for target, seeds in SEEDS.items():
        os.makedirs(os.path.join(sys.argv[1], target), exist_ok=True)
        for name, build in seeds.items():
            with open(os.path.join(sys.argv[1], target, name + ".json"), "w") as out:
                json.dump(build(), out)


if __name__ == "__main__":
    main()
