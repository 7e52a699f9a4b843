#include "bind/core/layer/SQAnimateHandler.h"

SQAnimateHandler::SQAnimateHandler(SQAnimateKind kind, MAnime* anim) : m_kind(kind), m_anim(anim) {}

SQAnimateHandler::~SQAnimateHandler() = default;

void SQAnimateHandler::Update()
{
    // The set deletes a child that finishes during its own run in the same pass; the handler
    // therefore notes its animation's end at its next update, so it stays listed (and the
    // object "animating") through the frame of the last step and goes in the set's next update.
    if (!m_anim || m_anim->IsFinished()) {
        Finish();
        return;
    }
    if (m_anim->IsActive())
        MTask::Run(*m_anim);
}

void SQAnimateHandler::AttachTo(SQAnimateHandler* handler, MParallelTaskSet& set)
{
    // The walk is made under the set's mutex too: a locked set may change on another thread
    // while it is walked.
    set.ForEachChild([handler](MTask& child) {
        const auto* other = dynamic_cast<const SQAnimateHandler*>(&child);
        if (other && handler->IsSameKind(*other))
            child.Finish();
    });
    set.Append(handler);
}

SQMotionVariableAnimateHandler::SQMotionVariableAnimateHandler(std::string name, MAnime* anim)
    : SQAnimateHandler(SQAnimateKind::MotionVariable, anim),
      m_name(std::move(name))
{}

bool SQMotionVariableAnimateHandler::IsSameKind(const SQAnimateHandler& other) const
{
    if (other.GetKind() != SQAnimateKind::MotionVariable)
        return false;
    const auto* variable = dynamic_cast<const SQMotionVariableAnimateHandler*>(&other);
    return variable && variable->m_name == m_name;
}
