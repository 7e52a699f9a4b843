/*
 * Binds the script class "Console" to an MConsole view. Create checks the arguments and builds the
 * font; the constructor makes the view and hands it to the layer's object set. Each script method
 * forwards to the view or the font through Live, answering a fixed value once the layer has gone.
 * While typing, the view's filter calls OnFilter, which runs the script's "onFilter" with the
 * item's first character and holds the console and layer until the frame ends. "push" and "pop"
 * work on the front of the queue through m_template, so a pushed character takes the colour and
 * scale of the last popped one.
 */
#include "bind/core/font/SQConsole.h"

#include <array>
#include <memory>
#include <utility>

#include "bind/core/font/SQFont.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MConsole.h"
#include "src/core/font/MPSBFont.h"

// The console view's filter: asks the console object while it lives, lets everything through
// once it has gone.
class SQConsoleFilter : public MConsoleFilter {
public:
    explicit SQConsoleFilter(SQConsole* owner) : owner(owner) {}
    // `owner` is cleared by ~SQConsole. From then on every item is kept, because a false answer
    // does not drop it.
    bool Filter(MConsole&, const MGlyphItem& item) override { return owner && owner->OnFilter(item); }

    SQConsole* owner;
};

namespace {

// The first character of a text: one unit, or a surrogate pair whole (a lone surrogate unit is
// not a character and would reach the script as a replacement mark).
std::u16string FirstCharacter(const std::u16string& text)
{
    // A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF) is kept whole: U+1F600,
    // stored as D83D DE00, yields both units. An empty text yields an empty string.
    if (text.size() >= 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        return text.substr(0, 2);
    return text.substr(0, 1);
}

// An integer, a float (truncated) or a bool that is not zero.
bool IsTrueResult(HSQUIRRELVM v, SQInteger idx)
{
    // Strings, null, tables and other types count as false, so the item is kept.
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER:
    // The float is truncated, so 0.5 reads as 0 and the item is kept.
    case OT_FLOAT: return sqobject::ReadInt(v, idx) != 0;
    case OT_BOOL: return sqobject::ReadBool(v, idx);
    default: return false;
    }
}

} // namespace

SQConsole::SQConsole(SQMotionLayerBase* owner, std::unique_ptr<MFont> font, float width, float height,
                     std::vector<sqobject::ObjectInfo> resources)
    : SQLayerView(owner),
      m_font(font.get()),
      m_resources(std::move(resources))
{
    // Everything is made before the view goes to the layer's object set: until then what is
    // made here is freed by itself when a later allocation fails.
    auto view = std::make_unique<MConsole>(std::move(font), width, height, 0.0f, 0.0f, 0.0f);
    auto filter = std::make_unique<SQConsoleFilter>(this);
    // Kept so the destructor can cut the filter's link back to this object; the view owns the
    // filter.
    m_filter = filter.get();
    // The box starts hidden; "setVisible(true)" shows it.
    view->hidden = true;
    view->SetFilter(std::move(filter));
    // Released before Append: from here the layer's object set owns the view.
    m_view = view.release();
    owner->GetObjectSet()->Append(m_view);
    // The layer's current smoothing is applied to both filter arguments of the font.
    const uint32_t smoothing = owner->GetSmoothing();
    m_font->SetFilter(smoothing, smoothing);
}

SQConsole::~SQConsole()
{
    // Once the layer has gone, its set has taken the view, font and filter with it, so m_filter
    // and m_view are touched only while it lives.
    if (!IsOwnerGone()) {
        // Cut before Finish, so no filtering during or after the finish reaches this object.
        m_filter->owner = nullptr;
        m_view->Finish();
    }
}

SQConsole* SQConsole::Create(HSQUIRRELVM v)
{
    const auto isNumber = [v](SQInteger idx) {
        const SQObjectType type = sq_gettype(v, idx);
        return type == OT_INTEGER || type == OT_FLOAT || type == OT_BOOL;
    };
    // Needs five stack entries: the slot at 1, then layer, font, width and height at 2 to 5.
    SQLayer* owner = sq_gettop(v) >= 5 ? SQLayer::FromArgument(v, 2) : nullptr;
    // Bools pass as numbers for width and height.
    if (!owner || !isNumber(4) || !isNumber(5)) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    std::vector<sqobject::ObjectInfo> resources;
    // CreateFromArgument fills `resources` with the script values the font needs alive; the
    // console keeps them in m_resources.
    std::unique_ptr<MFont> font = SQFont::CreateFromArgument(v, 3, resources);
    if (!font) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    // The factory policy takes the new object; nothing here frees it.
    return new SQConsole(owner, std::move(font), sqobject::ReadFloat(v, 4), sqobject::ReadFloat(v, 5),
                         std::move(resources));
}

void SQConsole::OnSmoothing(bool smoothing)
{
    if (!IsOwnerGone())
        m_font->SetFilter(smoothing ? 1 : 0, smoothing ? 1 : 0);
}

MView* SQConsole::GetView() { return m_view; }

bool SQConsole::OnFilter(const MGlyphItem& item)
{
    HSQUIRRELVM v = sqobject::GetVM();
    const sqobject::ObjectInfo self = Self();
    // Without a script "onFilter" the item is kept.
    if (!sqobject::PushMethod(v, self, "onFilter"))
        return false;
    // One below the current top, so the restore also pops the method PushMethod left.
    const SQInteger top = sq_gettop(v) - 1;
    // The hook may drop the last reference to this console or to its layer.
    HoldUntilNextFrame();
    self.Push(v);
    const std::string character = WideToUtf8(FirstCharacter(item.text));
    sq_pushstring(v, character.c_str(), static_cast<SQInteger>(character.size()));
    // Set across the call, so an "examine" from inside the hook does not start a nested typing
    // pass.
    m_filtering = true;
    bool consumed = false;
    // Two parameters: the instance and the character. A failing hook has its error cleared and
    // keeps the item.
    if (SQ_SUCCEEDED(sqobject::CallHook(v, "onFilter", 2, SQTrue)))
        consumed = IsTrueResult(v, -1);
    else
        sq_reseterror(v);
    m_filtering = false;
    sq_settop(v, top);
    return consumed;
}

void SQConsole::HoldUntilNextFrame()
{
    std::vector<sqobject::ObjectInfo> held{Self()};
    // The layer is added only while it still exists.
    if (SQMotionLayerBase* layer = GetOwnerLayer())
        held.push_back(layer->Self());
    // A new hold replaces the earlier one; one hold at a time.
    m_frameHold.Hold(held);
}

void SQConsole::SetProhibitionString(std::string text) { SetProhibitionCharacters(std::move(text)); }

void SQConsole::Print(std::string text)
{
    if (MConsole* view = Live())
        view->Print(text);
}

float SQConsole::GetCursorX()
{
    // These defaults are what the getters answer once the layer has gone.
    float x = 1.0f, y = 1.0f;
    if (MConsole* view = Live())
        view->GetCursorPosition(x, y);
    return x;
}

float SQConsole::GetCursorY()
{
    float x = 1.0f, y = 1.0f;
    if (MConsole* view = Live())
        view->GetCursorPosition(x, y);
    return y;
}

float SQConsole::GetDrawnWidth() { return Live() ? m_view->GetDrawnWidth() : 1.0f; }
float SQConsole::GetDrawnHeight() { return Live() ? m_view->GetDrawnHeight() : 1.0f; }

void SQConsole::SetFontScale(float scale)
{
    if (Live())
        m_font->SetSize(scale);
}

float SQConsole::GetFontScale() { return Live() ? m_font->GetSize() : 1.0f; }

void SQConsole::SetFontColor(int32_t colour)
{
    if (Live())
        m_font->color = static_cast<uint32_t>(colour);
}

int32_t SQConsole::GetFontColor() { return Live() ? static_cast<int32_t>(m_font->color) : -1; }

void SQConsole::SetRecognizeTag(bool recognize)
{
    if (Live())
        m_font->recognizeTag = recognize;
}

bool SQConsole::GetRecognizeTag() { return Live() ? m_font->recognizeTag : true; }

void SQConsole::SetSpace(float x, float y)
{
    if (MConsole* view = Live()) {
        view->spaceX = x;
        view->spaceY = y;
    }
}

void SQConsole::SetSpaceX(float x)
{
    if (MConsole* view = Live())
        view->spaceX = x;
}

void SQConsole::SetSpaceY(float y)
{
    if (MConsole* view = Live())
        view->spaceY = y;
}

float SQConsole::GetSpaceX() { return Live() ? m_view->spaceX : 1.0f; }
float SQConsole::GetSpaceY() { return Live() ? m_view->spaceY : 1.0f; }
bool SQConsole::GetRunning() { return Live() ? m_view->IsRunning() : false; }

void SQConsole::Clear()
{
    if (MConsole* view = Live())
        view->Clear();
}

void SQConsole::MakeEmpty()
{
    if (MConsole* view = Live())
        view->MakeEmpty();
}

bool SQConsole::GetEmpty() { return Live() ? m_view->IsEmpty() : true; }

void SQConsole::SetFontSpeed(float speed)
{
    if (MConsole* view = Live())
        view->SetFontSpeed(speed);
}

float SQConsole::GetFontSpeed() { return Live() ? m_view->GetFontSpeed() : 1.0f; }

void SQConsole::SetScrollSpeed(float speed)
{
    if (MConsole* view = Live())
        view->scrollSpeed = speed;
}

float SQConsole::GetScrollSpeed() { return Live() ? m_view->scrollSpeed : 1.0f; }

void SQConsole::SetEraseLeftEndSpace(bool erase)
{
    if (MConsole* view = Live())
        view->eraseLeftEndSpace = erase;
}

bool SQConsole::GetEraseLeftEndSpace() { return Live() ? m_view->eraseLeftEndSpace : true; }

void SQConsole::SetWarnOverflow(bool warn)
{
    if (MConsole* view = Live())
        view->warnOverflow = warn;
}

bool SQConsole::GetWarnOverflow() { return Live() ? m_view->warnOverflow : true; }

void SQConsole::SetDrawAtIntegerCoord(bool whole)
{
    if (MConsole* view = Live())
        view->drawAtIntegerCoord = whole;
}

bool SQConsole::GetDrawAtIntegerCoord() { return Live() ? m_view->drawAtIntegerCoord : true; }

void SQConsole::SetProhibitionWidth(float width)
{
    if (MConsole* view = Live())
        view->prohibitionWidth = width;
}

float SQConsole::GetProhibitionWidth() { return Live() ? m_view->prohibitionWidth : 1.0f; }

void SQConsole::SetOpacity(int32_t opacity)
{
    if (MConsole* view = Live())
        view->opacity = opacity;
}

int32_t SQConsole::GetOpacity() { return Live() ? m_view->opacity : 255; }

void SQConsole::AnimateOpacity(int32_t target, int32_t duration, int32_t easing)
{
    MConsole* view = Live();
    if (!view)
        return;
    // The animation starts from the current opacity.
    auto anime = std::make_unique<MConsoleOpacityAnime>(view, static_cast<uint32_t>(duration), easing,
                                                        static_cast<float>(view->opacity), static_cast<float>(target));
    auto handler = std::make_unique<SQAnimateHandler>(SQAnimateKind::ConsoleOpacity, anime.get());
    // Released only after the handler exists, so a failed allocation of the handler still frees
    // the animation.
    anime.release(); // the handler's
    // The console takes the handler; a running opacity animation is replaced.
    AttachAnimateHandler(handler.release());
}

void SQConsole::StorePage()
{
    if (MConsole* view = Live())
        view->StorePage();
}

void SQConsole::RestorePage(int32_t index)
{
    if (MConsole* view = Live())
        view->RestorePage(index);
}

int32_t SQConsole::GetPageCount() { return Live() ? m_view->GetPageCount() : 0; }

void SQConsole::Examine()
{
    // From inside "onFilter" the console is already typing; typing again there would nest.
    MConsole* view = Live();
    // Runs one frame's typing only on a live, active view, and never from inside "onFilter".
    if (view && view->IsActive() && !m_filtering)
        MTask::Run(*view);
}

void SQConsole::SetAlignment(int32_t alignment)
{
    if (MConsole* view = Live())
        view->alignment = alignment;
}

int32_t SQConsole::GetAlignment() { return Live() ? m_view->alignment : 0; }

SQInteger SQConsole::Push(HSQUIRRELVM v)
{
    MConsole* view = Live();
    // Once the layer has gone, "push" answers nothing and raises no error, whatever its arguments.
    if (!view)
        return 0;
    // Exactly the instance and one string, so any extra argument raises.
    if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_STRING)
        return sq_throwerror(v, "invalid argument");
    const std::u16string text = Utf8ToWide(sqobject::ReadString(v, 2));
    if (text.empty())
        return sq_throwerror(v, "invalid argument");
    // Only the first character is queued; colour and scale come from the last popped glyph kept in
    // m_template.
    m_template.text = FirstCharacter(text);
    view->PushFront(m_template);
    return 0;
}

SQInteger SQConsole::Pop(HSQUIRRELVM v)
{
    MConsole* view = Live();
    if (!view)
        return 0;
    MGlyphItem item;
    // An empty queue raises instead of answering null.
    if (!view->FrontItem(item))
        return sq_throwerror(v, "console is empty");
    // The whole popped item is kept, so its colour and scale carry over to the next "push".
    m_template = std::move(item);
    // Only the first character of the item's text goes back to the script.
    const std::string character = WideToUtf8(FirstCharacter(m_template.text));
    sq_pushstring(v, character.c_str(), static_cast<SQInteger>(character.size()));
    return 1;
}

void SQConsole::Register(HSQUIRRELVM v)
{
    // Under the factory policy, script construction goes through Create.
    sqobject::ClassBuilder<SQConsole, SQLayerView>(v, "Console", sqobject::ConstructorPolicy::Factory)
        .Method("setProhibitionString", &SQConsole::SetProhibitionString)
        .Method("print", &SQConsole::Print)
        .Method("getCursorX", &SQConsole::GetCursorX)
        .Method("getCursorY", &SQConsole::GetCursorY)
        .Method("getDrawnWidth", &SQConsole::GetDrawnWidth)
        .Method("getDrawnHeight", &SQConsole::GetDrawnHeight)
        .Method("setFontScale", &SQConsole::SetFontScale)
        .Method("getFontScale", &SQConsole::GetFontScale)
        .Method("setFontColor", &SQConsole::SetFontColor)
        .Method("getFontColor", &SQConsole::GetFontColor)
        .Method("setRecognizeTag", &SQConsole::SetRecognizeTag)
        .Method("getRecognizeTag", &SQConsole::GetRecognizeTag)
        .Method("setSpace", &SQConsole::SetSpace)
        .Method("setSpaceX", &SQConsole::SetSpaceX)
        .Method("setSpaceY", &SQConsole::SetSpaceY)
        .Method("getSpaceX", &SQConsole::GetSpaceX)
        .Method("getSpaceY", &SQConsole::GetSpaceY)
        .Method("getRunning", &SQConsole::GetRunning)
        .Method("clear", &SQConsole::Clear)
        .Method("makeEmpty", &SQConsole::MakeEmpty)
        .Method("getEmpty", &SQConsole::GetEmpty)
        .Method("setFontSpeed", &SQConsole::SetFontSpeed)
        .Method("getFontSpeed", &SQConsole::GetFontSpeed)
        .Method("setScrollSpeed", &SQConsole::SetScrollSpeed)
        .Method("getScrollSpeed", &SQConsole::GetScrollSpeed)
        .Method("setEraseLeftEndSpace", &SQConsole::SetEraseLeftEndSpace)
        .Method("getEraseLeftEndSpace", &SQConsole::GetEraseLeftEndSpace)
        .Method("setWarnOverflow", &SQConsole::SetWarnOverflow)
        .Method("getWarnOverflow", &SQConsole::GetWarnOverflow)
        .Method("setDrawAtIntegerCoord", &SQConsole::SetDrawAtIntegerCoord)
        .Method("getDrawAtIntegerCoord", &SQConsole::GetDrawAtIntegerCoord)
        .Method("setProhibitionWidth", &SQConsole::SetProhibitionWidth)
        .Method("getProhibitionWidth", &SQConsole::GetProhibitionWidth)
        .Method("setOpacity", &SQConsole::SetOpacity)
        .Method("getOpacity", &SQConsole::GetOpacity)
        .Method("animateOpacity", &SQConsole::AnimateOpacity)
        .Method("storePage", &SQConsole::StorePage)
        .Method("restorePage", &SQConsole::RestorePage)
        .Method("getPageCount", &SQConsole::GetPageCount)
        .Method("examine", &SQConsole::Examine)
        .Method("setAlignment", &SQConsole::SetAlignment)
        .Method("getAlignment", &SQConsole::GetAlignment)
        .RawMethod("push", &SQConsole::Push)
        .RawMethod("pop", &SQConsole::Pop);
    // The values 0, 1 and 2 are what "setAlignment" stores and "getAlignment" returns.
    static constexpr std::array<sqobject::NamedConstant, 3> kConstants = {{
        /// Lines start at the left edge of a Console's box, or at an Indicator's x.
        {"ALIGNMENT_LEFT", 0},
        /// Lines are centred in a Console's box, or on an Indicator's x.
        {"ALIGNMENT_CENTER", 1},
        /// Lines end at the right edge of a Console's box, or at an Indicator's x.
        {"ALIGNMENT_RIGHT", 2},
    }};
    /// Where "setAlignment" of a Console or an Indicator puts its lines.
    sqobject::NewConstantTable(v, "CONSOLE", kConstants);
}
