// Character timelines.
//
// Placeholders until the timelines land: the loader declares no timeline, so none plays.
#include <algorithm>

#include "character_animation/KPControls.h"
#include "character_animation/MKinraPlayer.h"

using namespace kinra;

void MKinraPlayer::LoadTimelineControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::ClearTimelines()
{
    m_timelines.clear();
    m_playingTimelines.clear();
    m_mainTimelineLabels.clear();
    m_diffTimelineLabels.clear();
}
void MKinraPlayer::StepTimelines(float /*t*/) {}
void MKinraPlayer::SkipTimelines() {}
void MKinraPlayer::PassTimelines() {}
void MKinraPlayer::PlayTimeline(const std::string& /*label*/, uint32_t /*flags*/) {}
void MKinraPlayer::StopTimeline(const std::string& /*label*/) {}
void MKinraPlayer::SeekTimeline(const std::string& /*label*/, float /*time*/) {}
bool MKinraPlayer::IsTimelinePlaying(const std::string& label) const
{
    if (label.empty())
        return !m_playingTimelines.empty();
    return std::find(m_playingTimelines.begin(), m_playingTimelines.end(), label) != m_playingTimelines.end();
}
void MKinraPlayer::SetTimelineBlendRatio(const std::string& /*label*/, float /*ratio*/, float /*time*/,
                                         float /*easing*/, bool /*stopWhenFaded*/)
{}
float MKinraPlayer::GetTimelineBlendRatio(const std::string& /*label*/) const { return 0.0f; }
void MKinraPlayer::FadeInTimeline(const std::string& /*label*/, float /*time*/, float /*easing*/) {}
bool MKinraPlayer::IsLoopTimeline(const std::string& /*label*/) const { return false; }
uint32_t MKinraPlayer::GetPlayingTimelineFlags(const std::string& /*label*/) const { return 0; }
float MKinraPlayer::AddTimelineDifferences(const std::string& /*name*/) const { return 0.0f; }
void MKinraPlayer::CollectTimelineVariables(const std::string& /*label*/, std::set<std::string>* /*out*/) const {}
