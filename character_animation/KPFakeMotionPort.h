#pragma once
// A motion player without a motion: it keeps what it is told and records every write in order,
// so tests and benches read exactly what a character asked of its players. Variable ranges, layer
// shapes and layer names are given by the test. Copies (Clone) share the copy counter of their
// source and start with an empty write log.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPMotionPort.h"

namespace kinra {

class KPFakeMotionPort : public KPMotionPort {
public:
    // One recorded call that changed something: a variable's name and value, the root's x, the
    // colour word, the filter type, the selection angle, the chara or motion name, the progress
    // step or the mesh ratio.
    struct Write {
        enum Kind { kVariable, kRoot, kColor, kColorFilter, kSelect, kChara, kPlay, kProgress, kMeshRatio };
        Kind kind;
        std::string name;
        float value = 0.0f;
        bool operator==(const Write&) const = default;
    };

    std::unique_ptr<KPMotionPort> Clone() const override;
    void SetCharacterFlag() override { characterFlag = true; }
    void SetChara(const std::string& name, int32_t flags) override;
    void Play(const std::string& name, int32_t flags) override;
    void Progress(float dt) override;
    void SetVariable(const std::string& name, float value) override;
    float GetVariable(const std::string& name) const override;
    bool GetVariableRange(const std::string& name, float* min, float* max) const override;
    void GetLayerNames(std::vector<std::string>* out, const std::string& prefix) override;
    bool FindLayerShape(const std::string& name, MotionShape* out) override;
    KPRootTransform GetRoot() const override { return root; }
    void SetRoot(const KPRootTransform& value) override;
    uint32_t GetColor() const override { return color; }
    void SetColor(uint32_t value) override;
    bool SelectsByAngle() const override { return selector; }
    float SelectionAngle() const override { return selectionAngle; }
    void SelectByAngle(float degrees, int32_t flags) override;
    float GetAngleDegrees() const override { return selector ? selectionAngle : root.angle; }
    void SetColorFilter(int32_t type, uint32_t value) override;
    float MeshDivisionRatio() const override { return meshDivisionRatio; }
    void SetMeshDivisionRatio(float ratio) override;
    void BuildDrawList(uint32_t parentColor) override;

    // The writes of one kind, in order (names and values).
    std::vector<Write> WritesOf(Write::Kind kind) const;
    // The last value written to a variable, or NaN when none was.
    float LastWritten(const std::string& name) const;

    // State as the character left it.
    bool characterFlag = false;
    std::string chara;
    std::string motion;
    std::map<std::string, float> variables;
    KPRootTransform root;
    // Times SetRoot was called (the root's changed mark).
    int rootChanges = 0;
    uint32_t color = 0x808080ffu;
    int32_t colorFilterType = 0;
    uint32_t colorFilterValue = 0;
    bool selector = false;
    float selectionAngle = 0.0f;
    float meshDivisionRatio = 1.0f;
    float time = 0.0f;
    int progressCalls = 0;
    // Parent colours of the draws.
    std::vector<uint32_t> draws;
    std::vector<Write> writes;
    // Off: the state is kept but no write is logged (benches measure the character, not the log).
    bool recordWrites = true;

    // Given by the test.
    std::map<std::string, std::pair<float, float>> ranges;
    std::map<std::string, MotionShape> shapes;
    std::vector<std::string> layerNames;
    // Counts the clones made from this port and its copies.
    std::shared_ptr<int> cloneCount = std::make_shared<int>(0);

private:
    void Log(Write::Kind kind, const std::string& name, float value);
};

} // namespace kinra
