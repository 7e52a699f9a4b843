/*
 * Helpers the list pages share: finding a rectangle layer in a motion, making a font sized to a
 * frame height, and printing text squeezed into a width.
 */
#include "src/win/Backup/MBackupListPageHost.h"

#include <cmath>

#include "src/core/font/MIndicator.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/motion/MMotionPlayer.h"

bool FindFrameRect(MMotionPlayer& player, const char* name, MBackupListRect* out)
{
    int32_t index = 0;
    // The index is checked for a negative value before the unsigned cast.
    if (!player.FindLayerIndex(name, &index, true) || index < 0)
        return false;
    const MMotionLayerNode* node = player.GetLayer(static_cast<uint32_t>(index), nullptr);
    if (!node || node->type != kMotionLayerShape)
        return false;
    const MotionShape* shape = node->As<MotionShape>();
    if (!shape || shape->type != kMotionShapeRect)
        return false;
    *out = {shape->p[0], shape->p[1], shape->p[2], shape->p[3]};
    return true;
}

std::unique_ptr<MFont> NewListFont(const PSBObject& document, float height)
{
    auto font = std::make_unique<MPSBFont>(&document, 1.0f);
    const float cell = font->GetMaxSize().height;
    const float scale = height / cell;
    // A cell of 32 and a height of 24 give scale 0.75; a zero cell makes the scale infinite or
    // NaN, and the checks reject that.
    if (cell > 0.0f && height > 0.0f && std::isfinite(scale))
        font->SetSize(scale);
    font->SetFilter(1, 1);
    return font;
}

void PrintNarrowed(MIndicator& label, const std::string& text, float maxWidth)
{
    MFont& font = label.GetFont();
    // The y scale is taken as the uniform one, which undoes any horizontal narrowing left by an
    // earlier print.
    const float uniform = font.GetScale2D().y;
    font.SetSize(uniform, uniform);
    label.Print(text);
    float width = 0.0f, height = 0.0f;
    label.GetSize(width, height);
    if (maxWidth > 0.0f && width > maxWidth) {
        // With uniform 1, a 300-wide text and maxWidth 240, the x scale becomes 0.8 and the text
        // is printed again about 240 wide.
        font.SetSize(maxWidth * uniform / width, uniform);
        label.Print(text);
    }
}
