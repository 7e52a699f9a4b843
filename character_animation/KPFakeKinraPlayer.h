#pragma once
// A character whose motion players are KPFakeMotionPort: every write the character makes is
// recorded, and no motion host or motion document is needed. Set up in its constructor.

#include <functional>
#include <memory>

#include "character_animation/KPFakeMotionPort.h"
#include "character_animation/MKinraPlayer.h"

class KPFakeKinraPlayer : public MKinraPlayer {
public:
    // `prepare` runs on the main fake player before the document is read (to give it variable
    // ranges, shapes or layer names).
    explicit KPFakeKinraPlayer(const PSBObject* document,
                               const std::function<void(kinra::KPFakeMotionPort&)>& prepare = nullptr)
        : MKinraPlayer(nullptr, document),
          m_prepare(prepare)
    {
        Setup();
    }

    std::unique_ptr<kinra::KPMotionPort> CreateMotionPlayer(MMotionManager* /*host*/,
                                                            const std::string& /*name*/) override
    {
        auto port = std::make_unique<kinra::KPFakeMotionPort>();
        if (m_prepare)
            m_prepare(*port);
        return port;
    }

    // Motion player i as the fake it is.
    kinra::KPFakeMotionPort& Fake(size_t i = 0) const
    {
        return static_cast<kinra::KPFakeMotionPort&>(*m_motionPlayers.at(i));
    }

private:
    std::function<void(kinra::KPFakeMotionPort&)> m_prepare;
};
