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

class SQKinra : public SQLayerObject {
public:
    SQKinra(SQMotionLayerBase* owner, std::shared_ptr<SQPSBDocument> document, int32_t plane, bool atHead);
    ~SQKinra() override;

    static void Register(HSQUIRRELVM v);
    // "Kinra"(owner, document[, plane[, atHead]]).
    static SQKinra* Create(HSQUIRRELVM v);

    // The task while the owner lives, else null.
    MKinra* LiveTask() const;

    SQInteger SetCoord(HSQUIRRELVM v);
    float GetLeft();
    float GetTop();
    SQInteger SetScale(HSQUIRRELVM v);
    float GetScale();
    SQInteger SetRot(HSQUIRRELVM v);
    float GetRot();
    SQInteger SetColor(HSQUIRRELVM v);
    SQInteger GetColor(HSQUIRRELVM v);
    SQInteger SetVariable(HSQUIRRELVM v);
    float GetVariable(std::string name);
    void SetQueuing(bool queued);
    bool GetQueuing();
    void SetMeshDivisionRatio(float ratio);
    float GetMeshDivisionRatio();
    void StartWind(float start, float end, float speed, float strengthBound, float strengthBase);
    void StopWind();
    void SetHairScale(float scale);
    void SetPartsScale(float scale);
    void SetBustScale(float scale);
    float GetHairScale();
    float GetPartsScale();
    float GetBustScale();
    void Skip();
    void Pass();
    void SetVisible(bool visible);
    bool GetVisible();
    void Pause(bool paused);
    void SetRoundRobin(int32_t count, int32_t phase);
    bool Contains(std::string layer, float x, float y);
    SQInteger PlayTimeline(HSQUIRRELVM v);
    SQInteger StopTimeline(HSQUIRRELVM v);
    SQInteger GetTimelinePlaying(HSQUIRRELVM v);
    SQInteger SetTimelineBlendRatio(HSQUIRRELVM v);
    float GetTimelineBlendRatio(std::string label);
    SQInteger FadeInTimeline(HSQUIRRELVM v);
    SQInteger FadeOutTimeline(HSQUIRRELVM v);
    bool GetAnimating();
    bool GetLoopTimeline(std::string label);
    SQInteger GetPlayingTimelineInfoList(HSQUIRRELVM v);
    SQInteger AssignState(HSQUIRRELVM v);
    SQInteger GetMainTimelineLabelList(HSQUIRRELVM v);
    SQInteger GetDiffTimelineLabelList(HSQUIRRELVM v);

private:
    std::shared_ptr<SQPSBDocument> m_document;
    MKinra* m_task = nullptr;
};
