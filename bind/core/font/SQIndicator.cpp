/*
 * Binds "Indicator". Create resolves the layer and font arguments, and the constructor gives the
 * font to a new hidden MIndicator, appends that view to the layer's object set and applies the
 * layer's smoothing to the font. The binding keeps borrowed pointers to the view and the font,
 * plus the resources that keep the font's script values alive. Members reach the view through
 * Live(), so once the layer has gone setters do nothing and getters answer fixed values; the
 * scale, tag and spacing setters call Relayout so the label takes its new size.
 */
#include "bind/core/font/SQIndicator.h"

#include <memory>

#include "bind/core/font/SQFont.h"
#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/font/MIndicator.h"
#include "src/core/font/MPSBFont.h"

// m_font is taken from `font` before it is moved into the view, so it stays a borrowed pointer to
// the font the view owns.
SQIndicator::SQIndicator(SQMotionLayerBase* owner, std::unique_ptr<MFont> font,
                         std::vector<sqobject::ObjectInfo> resources)
    : SQLayerView(owner),
      m_font(font.get()),
      m_resources(std::move(resources))
{
    // The font is this constructor's until the view holds it, the view until the set does.
    auto view = std::make_unique<MIndicator>(std::move(font), 0.0f, 0.0f);
    view->hidden = true;
    m_view = view.release();
    // After Append the view belongs to the set; m_view is only a borrowed pointer from here on.
    owner->GetObjectSet()->Append(m_view);
    const uint32_t smoothing = owner->GetSmoothing();
    // The layer's smoothing value becomes the filter on both axes; OnSmoothing later maps its flag
    // to 1 or 0 the same way.
    m_font->SetFilter(smoothing, smoothing);
}

SQIndicator::~SQIndicator()
{
    // Finish is only called while the layer lives, since the view belongs to the layer's object
    // set.
    if (!IsOwnerGone())
        m_view->Finish();
}

SQIndicator* SQIndicator::Create(HSQUIRRELVM v)
{
    SQLayer* owner = SQLayer::FromArgument(v, 2);
    std::unique_ptr<MFont> font;
    std::vector<sqobject::ObjectInfo> resources;
    // The font argument is only read once a layer was found, so a bad layer and a bad font raise
    // the same error and no resources are gathered.
    if (owner)
        font = SQFont::CreateFromArgument(v, 3, resources);
    if (!font) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQIndicator(owner, std::move(font), std::move(resources));
}

void SQIndicator::OnSmoothing(bool smoothing)
{
    if (!IsOwnerGone())
        m_font->SetFilter(smoothing ? 1 : 0, smoothing ? 1 : 0);
}

MView* SQIndicator::GetView() { return m_view; }

void SQIndicator::Print(std::string text)
{
    if (MIndicator* view = Live())
        view->Print(text);
}

void SQIndicator::SetFontScale(float scale)
{
    if (MIndicator* view = Live()) {
        // The one-argument SetSize sets both axes; Relayout then resizes the label to the text at
        // the new scale.
        m_font->SetSize(scale);
        view->Relayout();
    }
}

void SQIndicator::SetFontScaleX(float scaleX)
{
    if (MIndicator* view = Live()) {
        // Keeps the current vertical scale: with scale (2, 3), setFontScaleX(1) gives (1, 3).
        m_font->SetSize(scaleX, m_font->GetScale2D().y);
        view->Relayout();
    }
}

void SQIndicator::SetFontScaleY(float scaleY)
{
    if (MIndicator* view = Live()) {
        m_font->SetSize(m_font->GetScale2D().x, scaleY);
        view->Relayout();
    }
}

// Each font getter answers 1.0 once the layer has gone, without touching the font.
float SQIndicator::GetFontScale() { return Live() ? m_font->GetSize() : 1.0f; }
float SQIndicator::GetFontScaleX() { return Live() ? m_font->GetScale2D().x : 1.0f; }
float SQIndicator::GetFontScaleY() { return Live() ? m_font->GetScale2D().y : 1.0f; }
float SQIndicator::GetFontMaxSizeX() { return Live() ? m_font->GetMaxSize().width : 1.0f; }
float SQIndicator::GetFontMaxSizeY() { return Live() ? m_font->GetMaxSize().height : 1.0f; }

void SQIndicator::SetFontColor(int32_t colour)
{
    // The signed script integer is stored bit for bit, so -1 becomes 0xffffffff.
    if (Live())
        m_font->color = static_cast<uint32_t>(colour);
}

// The reverse cast, so a stored 0xffffffff reads back as -1.
int32_t SQIndicator::GetFontColor() { return Live() ? static_cast<int32_t>(m_font->color) : -1; }

void SQIndicator::SetRecognizeTag(bool recognize)
{
    if (MIndicator* view = Live()) {
        m_font->recognizeTag = recognize;
        view->Relayout();
    }
}

bool SQIndicator::GetRecognizeTag() { return Live() ? m_font->recognizeTag : true; }

void SQIndicator::SetSpace(float x, float y)
{
    if (MIndicator* view = Live()) {
        view->spacingX = x;
        view->spacingY = y;
        view->Relayout();
    }
}

void SQIndicator::SetSpaceX(float x)
{
    // The single-axis setters change one gap and keep the other.
    if (MIndicator* view = Live()) {
        view->spacingX = x;
        view->Relayout();
    }
}

void SQIndicator::SetSpaceY(float y)
{
    if (MIndicator* view = Live()) {
        view->spacingY = y;
        view->Relayout();
    }
}

float SQIndicator::GetSpaceX() { return Live() ? m_view->spacingX : 1.0f; }
float SQIndicator::GetSpaceY() { return Live() ? m_view->spacingY : 1.0f; }

void SQIndicator::SetDrawAtIntegerCoord(bool whole)
{
    if (MIndicator* view = Live())
        view->integerCoordinates = whole;
}

bool SQIndicator::GetDrawAtIntegerCoord() { return Live() ? m_view->integerCoordinates : true; }

void SQIndicator::SetOpacity(int32_t opacity)
{
    // The value is stored as given, with no clamping to 0 to 255 here.
    if (MIndicator* view = Live())
        view->opacity = opacity;
}

int32_t SQIndicator::GetOpacity() { return Live() ? m_view->opacity : 255; }

void SQIndicator::AnimateOpacity(int32_t target, int32_t duration, int32_t easing)
{
    // A gone layer starts no animation and attaches no handler.
    MIndicator* view = Live();
    if (!view)
        return;
    // The animation starts from the view's present opacity converted to float, so a label at 255
    // animating to 0 runs from 255 to 0 over `duration`.
    auto anime = std::make_unique<MIndicatorOpacityAnime>(
        view, static_cast<uint32_t>(duration), easing, static_cast<float>(view->opacity), static_cast<float>(target));
    auto handler = std::make_unique<SQAnimateHandler>(SQAnimateKind::IndicatorOpacity, anime.get());
    // Released only once the handler exists, so the animation is still freed by its unique_ptr if
    // making the handler throws.
    anime.release(); // the handler's
    AttachAnimateHandler(handler.release());
}

void SQIndicator::SetAlignment(int32_t alignment)
{
    if (MIndicator* view = Live())
        view->alignment = alignment;
}

int32_t SQIndicator::GetAlignment() { return Live() ? m_view->alignment : 0; }

void SQIndicator::Register(HSQUIRRELVM v)
{
    // Registered with "LayerView" as its base and Create as its factory.
    sqobject::ClassBuilder<SQIndicator, SQLayerView>(v, "Indicator", sqobject::ConstructorPolicy::Factory)
        .Method("print", &SQIndicator::Print)
        .Method("setFontScale", &SQIndicator::SetFontScale)
        .Method("setFontScaleX", &SQIndicator::SetFontScaleX)
        .Method("setFontScaleY", &SQIndicator::SetFontScaleY)
        .Method("getFontScale", &SQIndicator::GetFontScale)
        .Method("getFontScaleX", &SQIndicator::GetFontScaleX)
        .Method("getFontScaleY", &SQIndicator::GetFontScaleY)
        .Method("getFontMaxSizeX", &SQIndicator::GetFontMaxSizeX)
        .Method("getFontMaxSizeY", &SQIndicator::GetFontMaxSizeY)
        .Method("setFontColor", &SQIndicator::SetFontColor)
        .Method("getFontColor", &SQIndicator::GetFontColor)
        .Method("setRecognizeTag", &SQIndicator::SetRecognizeTag)
        .Method("getRecognizeTag", &SQIndicator::GetRecognizeTag)
        .Method("setSpace", &SQIndicator::SetSpace)
        .Method("setSpaceX", &SQIndicator::SetSpaceX)
        .Method("setSpaceY", &SQIndicator::SetSpaceY)
        .Method("getSpaceX", &SQIndicator::GetSpaceX)
        .Method("getSpaceY", &SQIndicator::GetSpaceY)
        .Method("setDrawAtIntegerCoord", &SQIndicator::SetDrawAtIntegerCoord)
        .Method("getDrawAtIntegerCoord", &SQIndicator::GetDrawAtIntegerCoord)
        .Method("setOpacity", &SQIndicator::SetOpacity)
        .Method("getOpacity", &SQIndicator::GetOpacity)
        .Method("animateOpacity", &SQIndicator::AnimateOpacity)
        .Method("setAlignment", &SQIndicator::SetAlignment)
        .Method("getAlignment", &SQIndicator::GetAlignment);
}
