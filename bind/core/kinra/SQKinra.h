#pragma once
// The script class "Kinra": an animated character placed on a motion layer. The object is a layer
// object of its owner; its native part is the task MKinra in the owner's motion set, on the back
// plane's host (plane 0) or the front plane's. Each method checks its arguments and forwards to
// the character player; once the owner layer has gone every method does nothing and answers a
// fixed default.
//
// The object holds its PSBObject's document for its whole life: timelines are read from it when
// first played. The "MOTION" constant table gains the timeline play flags.
#include <memory>

#include "bind/core/layer/SQLayerObject.h"

class MKinra;
class SQPSBDocument;

/// An animated character drawn on a "Layer", built from a character document. Times are in
/// frames (1/60 s at the default pace); an easing e shapes a move as progress^(e + 1) for e > 0
/// (slow start), progress^(1 / (1 − e)) for e < 0 (fast start) and a straight line for 0. Once
/// the layer has gone every method does nothing, and the getters answer 0, false or null, except
/// 1.0 for the scales and the mesh division ratio, 0x808080ff for "getColor" and true for
/// "getQueuing".
class SQKinra : public SQLayerObject {
public:
    SQKinra(SQMotionLayerBase* owner, std::shared_ptr<SQPSBDocument> document, int32_t plane, bool atHead);
    ~SQKinra() override;

    static void Register(HSQUIRRELVM v);
    /// Kinra(owner: Layer, document: PSBObject, plane: integer = 0, atHead: integer = 0)
    /// A character from the character document `document` on `owner`'s back plane (plane 0, behind
    /// the layer's objects) or front plane (any other plane), drawn over the motions already there
    /// or, when `atHead` is not 0, under them (among equal depths and priorities); other arguments
    /// raise "invalid argument.".
    // "Kinra"(owner, document[, plane[, atHead]]).
    static SQKinra* Create(HSQUIRRELVM v);

    // The task while the owner lives, else null.
    MKinra* LiveTask() const;

    /// setCoord(x: number, y: number, time: number = 0, easing: number = 0)
    /// Moves the character to x, y in the layer's coordinates (pixels) over `time` frames (0 or
    /// less: at once); fewer than 2 or more than 4 arguments raise "invalid argument.".
    SQInteger SetCoord(HSQUIRRELVM v);
    /// The x coordinate the character was shown at in the last frame, in the layer's pixels.
    float GetLeft();
    /// The y coordinate the character was shown at in the last frame, in the layer's pixels.
    float GetTop();
    /// setScale(scale: number, time: number = 0, easing: number = 0)
    /// Sizes the character by `scale` (1.0 as drawn in the document) over `time` frames; no
    /// argument or more than 3 raise "invalid argument.".
    SQInteger SetScale(HSQUIRRELVM v);
    /// The scale the character was shown with in the last frame (1.0 at first).
    float GetScale();
    /// setRot(angle: number, time: number = 0, easing: number = 0)
    /// Turns the character to `angle` radians, clockwise on the screen, over `time` frames, always
    /// the shorter way round; no argument or more than 3 raise "invalid argument.".
    SQInteger SetRot(HSQUIRRELVM v);
    /// The angle the character was shown at in the last frame, in radians from 0 up to 2π.
    float GetRot();
    /// setColor(color: integer, time: number = 0, easing: number = 0)
    /// Tints the character with `color`, 0xRRGGBBAA where 0x80 keeps red, green and blue as drawn
    /// and 0xff keeps alpha (0x808080ff is no tint), over `time` frames; no argument or more than 3
    /// raise "invalid argument.".
    SQInteger SetColor(HSQUIRRELVM v);
    /// getColor() -> integer
    /// The tint the character was shown with in the last frame, 0xRRGGBBAA (0x808080ff at first);
    /// a colour with red 0x80 or more reads as a negative integer.
    SQInteger GetColor(HSQUIRRELVM v);
    /// setVariable(name: string, value: number, time: number = 0, easing: number = 0)
    /// Sets the character's variable `name`: one an expression or transition of the document
    /// drives moves to `value` over `time` frames, one that the physics drive is left alone, and
    /// any other is set at once; a name that is not a string, or fewer than 2 or more than 4
    /// arguments, raise "invalid argument.".
    SQInteger SetVariable(HSQUIRRELVM v);
    /// The value last set for the variable `name` (without what difference timelines add), or the
    /// value the character's motion holds when it was never set.
    float GetVariable(std::string name);
    /// When `queued` is true, a new target for the coordinate, scale, rotation, colour, a variable
    /// or a blend ratio waits until the moves before it have ended, instead of replacing them.
    void SetQueuing(bool queued);
    /// True when new targets wait behind running moves (false at first).
    bool GetQueuing();
    /// Multiplies the number of pieces the character's meshes are divided into by `ratio` (1.0 as
    /// the document has it; less is coarser and faster).
    void SetMeshDivisionRatio(float ratio);
    /// The mesh division ratio (1.0 at first).
    float GetMeshDivisionRatio();
    /// Lets gusts blow across the character from x = `start` to x = `end` (the character's own
    /// horizontal coordinates) at `speed` per frame, each gust with a random strength between
    /// `strengthBase` and `strengthBound` pushing the hair and parts; equal ends, no speed or both
    /// strengths 0 stop the wind.
    void StartWind(float start, float end, float speed, float strengthBound, float strengthBase);
    /// Stops the wind at once; gusts on their way vanish.
    void StopWind();
    /// Multiplies how far the hair swings (1.0 as the document has it).
    void SetHairScale(float scale);
    /// Multiplies how far the swinging parts other than hair and bust swing (1.0 as the document
    /// has it).
    void SetPartsScale(float scale);
    /// Multiplies how far the bust sways (1.0 as the document has it).
    void SetBustScale(float scale);
    /// The hair's swing factor (1.0 at first).
    float GetHairScale();
    /// The parts' swing factor (1.0 at first).
    float GetPartsScale();
    /// The bust's sway factor (1.0 at first).
    float GetBustScale();
    /// Ends every running move at its target: coordinate, scale, rotation, colour, the variables'
    /// moves and timelines that do not loop; the swinging hair, parts and bust come to rest.
    void Skip();
    /// Ends the playing timelines that do not loop: a main timeline sets its remaining keys and
    /// stops, a difference timeline fades out over 20 frames and then stops.
    void Pass();
    /// Shows the character when `visible` is true, else hides it; it goes on moving while hidden.
    void SetVisible(bool visible);
    /// True when the character is shown (true at first).
    bool GetVisible();
    /// Freezes the character when `paused` is true (it stays drawn as it stands) and lets it move
    /// on when false.
    void Pause(bool paused);
    /// Lets the character move only on every `count`th frame, with the time of the frames between
    /// added up, so that `count` characters with phases 0 to count − 1 share the work; count 0
    /// counts as 1, and a phase not below the count freezes the character.
    void SetRoundRobin(int32_t count, int32_t phase);
    /// True when the character's shape layer named `layer` contains the point x, y, in the same
    /// coordinates as "setCoord"; false when there is no shape layer of that name.
    bool Contains(std::string layer, float x, float y);
    /// playTimeline(label: string, flags: integer = 0, ...)
    /// Plays the timeline `label` from its start; without `MOTION.TIMELINE_PLAY_PARALLEL` in
    /// `flags` every playing timeline stops first. A third argument makes the flags count as 0,
    /// and a label that is not a string, no argument or more than 3 raise "invalid argument.".
    SQInteger PlayTimeline(HSQUIRRELVM v);
    /// stopTimeline(label: string = "")
    /// Stops the timeline `label`, or every timeline when `label` is empty or left out; what they
    /// have set stays, and another argument raises "invalid argument.".
    SQInteger StopTimeline(HSQUIRRELVM v);
    /// getTimelinePlaying(label: string = "") -> integer
    /// 1 while the timeline `label` plays, or any timeline when `label` is empty or left out, else
    /// 0; another argument raises "invalid argument.".
    SQInteger GetTimelinePlaying(HSQUIRRELVM v);
    /// setTimelineBlendRatio(label: string, ratio: number, time: number = 0, easing: number = 0)
    /// Moves how strongly the difference timeline `label` adds to the variables to `ratio` (1.0
    /// full) over `time` frames; nothing for a timeline never played, and a main timeline takes
    /// only a time of 0. A label that is not a string, or fewer than 2 or more than 4 arguments,
    /// raise "invalid argument.".
    SQInteger SetTimelineBlendRatio(HSQUIRRELVM v);
    /// The blend ratio of the timeline `label` (1.0 when it starts); 0 for a timeline never played.
    float GetTimelineBlendRatio(std::string label);
    /// fadeInTimeline(label: string, time: number = 0, easing: number = 0)
    /// Starts the timeline `label` as a difference timeline beside the others with blend ratio 0,
    /// unless it plays already, and moves its blend ratio to 1.0 over `time` frames; a label that
    /// is not a string, no argument or more than 3 raise "invalid argument.".
    SQInteger FadeInTimeline(HSQUIRRELVM v);
    /// fadeOutTimeline(label: string, time: number = 0, easing: number = 0)
    /// Moves the blend ratio of the timeline `label` to 0 over `time` frames and stops it there;
    /// a main timeline stops only with a time of 0. A label that is not a string, no argument or
    /// more than 3 raise "invalid argument.".
    SQInteger FadeOutTimeline(HSQUIRRELVM v);
    /// True while the coordinate, scale or rotation moves, a timeline that does not loop plays, a
    /// playing timeline's blend ratio moves, or a variable that no playing timeline drives moves
    /// toward its target; the colour, the physics and the wind do not count.
    bool GetAnimating();
    /// True when the timeline `label` loops; false for a timeline never played.
    bool GetLoopTimeline(std::string label);
    /// getPlayingTimelineInfoList() -> array or null
    /// One table per playing timeline, in the order they started: "label", "flags" (the play
    /// flags, `MOTION.TIMELINE_PLAY_PARALLEL` always set, 4 once passed) and "blendRatio".
    SQInteger GetPlayingTimelineInfoList(HSQUIRRELVM v);
    /// assignState(other: Kinra)
    /// Makes this character go on where `other` stands: scales, queuing, round robin, the moves,
    /// expressions, physics and timelines are taken over by their names; another argument raises
    /// "invalid argument.".
    SQInteger AssignState(HSQUIRRELVM v);
    /// getMainTimelineLabelList() -> array or null
    /// The labels of the document's main timelines (strings), in the document's order.
    SQInteger GetMainTimelineLabelList(HSQUIRRELVM v);
    /// getDiffTimelineLabelList() -> array or null
    /// The labels of the document's difference timelines (strings), in the document's order.
    SQInteger GetDiffTimelineLabelList(HSQUIRRELVM v);

private:
    std::shared_ptr<SQPSBDocument> m_document;
    MKinra* m_task = nullptr;
};
