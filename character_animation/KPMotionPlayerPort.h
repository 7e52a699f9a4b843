/*
 * Each override is one call on the owned player, converting names to C strings where the player
 * takes them and adding fixed extra arguments. The longer bodies live in the .cpp. The constructor
 * sets m_player once and nothing resets it.
 */
#pragma once
// The motion-player seam over a real MMotionPlayer, which the port owns.

#include <memory>

#include "character_animation/KPMotionPort.h"
#include "src/core/motion/MMotionPlayer.h"

namespace kinra {

class KPMotionPlayerPort : public KPMotionPort {
public:
    // Takes ownership of the player. Every method dereferences it without a check, so it must not
    // be null.
    explicit KPMotionPlayerPort(std::unique_ptr<MMotionPlayer> player) : m_player(std::move(player)) {}

    std::unique_ptr<KPMotionPort> Clone() const override;
    // The port can only set this flag; nothing here clears it again.
    void SetCharacterFlag() override { m_player->SetDrivenByCharacterRuntime(true); }
    void SetChara(const std::string& name, int32_t flags) override { m_player->SetChara(name, flags); }
    void Play(const std::string& name, int32_t flags) override { m_player->Play(name.c_str(), flags); }
    void Progress(float dt) override;
    void SetVariable(const std::string& name, float value) override { m_player->SetVariable(name, 0, value); }
    float GetVariable(const std::string& name) const override { return m_player->GetVariable(name); }
    bool GetVariableRange(const std::string& name, float* min, float* max) const override;
    void GetLayerNames(std::vector<std::string>* out, const std::string& prefix) override;
    bool FindLayerShape(const std::string& name, MotionShape* out) override;
    KPRootTransform GetRoot() const override;
    void SetRoot(const KPRootTransform& root) override;
    uint32_t GetColor() const override { return m_player->ColorWeight(); }
    void SetColor(uint32_t color) override { m_player->SetColorWeight(color); }
    bool SelectsByAngle() const override { return m_player->IsSelector(); }
    float SelectionAngle() const override { return m_player->SelectorAngle(); }
    void SelectByAngle(float degrees, int32_t flags) override;
    float GetAngleDegrees() const override;
    void SetColorFilter(int32_t type, uint32_t value) override { m_player->SetColorFilter(type, value); }
    float MeshDivisionRatio() const override { return m_player->MeshDivisionRatio(); }
    void SetMeshDivisionRatio(float ratio) override { m_player->SetMeshDivisionRatio(ratio); }
    void BuildDrawList(uint32_t parentColor) override { m_player->BuildDrawList(parentColor, nullptr); }
    // Returns the owned player without giving up ownership. The pointer stays valid only while the
    // port lives.
    MMotionPlayer* Player() override { return m_player.get(); }

private:
    std::unique_ptr<MMotionPlayer> m_player;
};

} // namespace kinra
