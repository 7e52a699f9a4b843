/*
 * Binds "TextRender", a layout view on a layer whose work is done by MTextRenderImpl. The code
 * copies script tables into the view's options, defaults and current style, and passes text,
 * queries and scroll settings through. TableArgument reads typed members of a table argument and
 * restores the stack top after each read. Members reach the view through Live(), null once the
 * owner layer has gone, or Changeable(), also null while the view is inside a hook; the table
 * setters, render, clear, done, the resets and setRenderSize use Changeable. Calls that make the
 * view reset, lay out or request fonts first hold the layer's script object through KeepLayer for
 * the length of the call.
 */
#include "bind/core/font/SQTextRender.h"

#include "bind/core/font/MTextRenderImpl.h"
#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/base/MSaturatingInt.h"

namespace {

// The members of a table argument. A member of another type than the one asked for reads as 0,
// 0.0, false or ""; a missing one is skipped (the readers answer false).
class TableArgument {
public:
    // Validity is fixed at construction: for a non-table argument every reader returns false and
    // leaves its output as it was.
    TableArgument(HSQUIRRELVM v, SQInteger idx) : m_v(v), m_idx(idx), m_valid(sq_gettype(v, idx) == OT_TABLE) {}

    bool IsValid() const { return m_valid; }
    bool Has(const char* key) const
    {
        // Looks a key up and puts the stack top back, whether or not the key was found.
        const SQInteger top = sq_gettop(m_v);
        const bool found = Push(key);
        sq_settop(m_v, top);
        return found;
    }
    bool Int(const char* key, int32_t& out) const
    {
        // ReadInt converts the member now on top of the stack.
        return Read(key, [&] { out = sqobject::ReadInt(m_v, -1); });
    }
    bool Colour(const char* key, uint32_t& out) const
    {
        // Colours are read as integers and reinterpreted bit for bit, so -1 gives 0xffffffff.
        int32_t value = 0;
        if (!Int(key, value))
            return false;
        out = static_cast<uint32_t>(value);
        return true;
    }
    bool Float(const char* key, float& out) const
    {
        return Read(key, [&] {
            SQFloat value = 0.0f;
            // sq_getfloat fails on a non-number, which then reads as 0.0; integers are converted,
            // so 3 gives 3.0.
            out = SQ_SUCCEEDED(sq_getfloat(m_v, -1, &value)) ? value : 0.0f;
        });
    }
    bool Bool(const char* key, bool& out) const
    {
        return Read(key, [&] {
            // Integers and floats count as true when non-zero (0.5 gives true); strings, tables
            // and other types give false.
            switch (sq_gettype(m_v, -1)) {
            case OT_BOOL:
            case OT_INTEGER:
            case OT_FLOAT: {
                SQFloat value = 0.0f;
                sq_getfloat(m_v, -1, &value);
                out = value != 0.0f;
                break;
            }
            default: out = false;
            }
        });
    }
    bool Text(const char* key, std::u16string& out) const
    {
        return Read(key, [&] {
            const SQChar* text = nullptr;
            // The length comes from sq_getsize rather than a terminator, and the UTF-8 bytes are
            // converted to UTF-16.
            if (sq_gettype(m_v, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(m_v, -1, &text)))
                out = Utf8ToWide(std::string(text, static_cast<size_t>(sq_getsize(m_v, -1))));
            else
                out.clear();
        });
    }

private:
    // Pushes the member on success.
    bool Push(const char* key) const
    {
        if (!m_valid)
            return false;
        sq_pushstring(m_v, key, -1);
        // The callers restore the stack top, whatever a failed look-up left on it.
        if (SQ_FAILED(sq_rawget(m_v, m_idx < 0 ? m_idx - 1 : m_idx))) {
            // Clears the VM error that a missed key left.
            sq_reseterror(m_v);
            return false;
        }
        return true;
    }
    template <class F>
    bool Read(const char* key, F convert) const
    {
        // convert runs while the member is on top at -1; the saved top is then restored.
        const SQInteger top = sq_gettop(m_v);
        const bool found = Push(key);
        if (found)
            convert();
        sq_settop(m_v, top);
        return found;
    }

    HSQUIRRELVM m_v;
    SQInteger m_idx;
    bool m_valid;
};

// Expects the table on top: after the key and value are pushed it sits at -3, and sq_newslot pops
// both, leaving the table.
void SetFloat(HSQUIRRELVM v, const char* key, float value)
{
    sq_pushstring(v, key, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}

} // namespace

// The view gets this instance and the layer as ObjectInfo values and is handed to the base through
// SetNative.
SQTextRender::SQTextRender(SQMotionLayerBase* owner, const sqobject::ObjectInfo& self,
                           const sqobject::ObjectInfo& layer)
    : SQLayerScaleObject(owner),
      m_view(new MTextRenderImpl(self, layer))
{
    SetNative(m_view);
    // Smoothing is only copied from a live owner.
    if (!IsOwnerGone())
        m_view->smoothing = owner->GetSmoothing() != 0;
}

SQTextRender* SQTextRender::Create(HSQUIRRELVM v)
{
    // The argument count is checked before the layer argument is read.
    SQLayer* owner = sq_gettop(v) >= 2 ? SQLayer::FromArgument(v, 2) : nullptr;
    if (!owner) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    // The instance under construction (this) receives the view's hooks.
    return new SQTextRender(owner, sqobject::ObjectInfo(v, 1), sqobject::ObjectInfo(v, 2));
}

MTextRenderImpl* SQTextRender::Live() const { return IsOwnerGone() ? nullptr : m_view; }

MTextRenderImpl* SQTextRender::Changeable() const
{
    MTextRenderImpl* view = Live();
    return view && !view->InHook() ? view : nullptr;
}

sqobject::ObjectInfo SQTextRender::KeepLayer() const
{
    SQMotionLayerBase* owner = GetOwnerLayer();
    // An empty ObjectInfo when no owner layer is reachable.
    return owner ? owner->Self() : sqobject::ObjectInfo();
}

void SQTextRender::OnSmoothing(bool smoothing)
{
    if (MTextRenderImpl* view = Live())
        view->smoothing = smoothing;
}

// ---- place and size -------------------------------------------------------------------------

void SQTextRender::SetCoord(float x, float y)
{
    if (MTextRenderImpl* view = Live())
        view->SetPosition(x, y);
}

void SQTextRender::SetLeft(float x)
{
    // Keeps the current vertical position.
    if (MTextRenderImpl* view = Live())
        view->SetPosition(x, view->positionY);
}

// The geometry getters answer 0.0 once the layer has gone.
float SQTextRender::GetLeft() { return Live() ? m_view->positionX : 0.0f; }

void SQTextRender::SetTop(float y)
{
    if (MTextRenderImpl* view = Live())
        view->SetPosition(view->positionX, y);
}

float SQTextRender::GetTop() { return Live() ? m_view->positionY : 0.0f; }
float SQTextRender::GetWidth() { return Live() ? m_view->width : 0.0f; }
float SQTextRender::GetHeight() { return Live() ? m_view->height : 0.0f; }

// ---- options, defaults, font and style --------------------------------------------------------

SQInteger SQTextRender::SetOption(HSQUIRRELVM v)
{
    // Only keys present in the table change options; a missing view or a non-table argument
    // returns without effect.
    MTextRenderImpl* view = Changeable();
    const TableArgument table(v, 2);
    if (!view || !table.IsValid())
        return 0;
    TextRenderOptions& options = view->Options();
    table.Text("following", options.following);
    table.Text("leading", options.leading);
    table.Text("begin", options.begin);
    table.Text("end", options.end);
    table.Bool("vertical", options.vertical);
    table.Int("kinsoku_max", options.kinsokuMax);
    table.Bool("word_break", options.wordBreak);
    table.Bool("ignore_color", options.ignoreColor);
    table.Bool("ignore_size", options.ignoreSize);
    table.Bool("ignore_delay", options.ignoreDelay);
    // Both keys write ignoreOverY, and "ignore_overy" is read second: with {ignore_over = true,
    // ignore_overy = false} the result is false.
    table.Bool("ignore_over", options.ignoreOverY);
    table.Bool("ignore_overy", options.ignoreOverY);
    table.Bool("ignore_overx", options.ignoreOverX);
    table.Bool("width_time_scale", options.widthTimeScale);
    // Returns no value to the script.
    return 0;
}

SQInteger SQTextRender::SetDefault(HSQUIRRELVM v)
{
    MTextRenderImpl* view = Changeable();
    const TableArgument table(v, 2);
    if (!view || !table.IsValid())
        return 0;
    TextRenderStyle& defaults = view->Defaults();
    std::u16string face;
    // The face name is mapped to an id by the view.
    if (table.Text("face", face))
        defaults.faceId = view->FindFaceId(face);
    table.Bool("bold", defaults.bold);
    // The other sizes follow a given font size unless the same table sets them.
    int32_t fontSize = 0;
    // A font size fills in the small, big and ruby sizes the table leaves out: fontsize 24 gives
    // 12, 48 and 8.
    const bool hasFontSize = table.Int("fontsize", fontSize);
    const auto size = static_cast<float>(fontSize);
    if (hasFontSize)
        defaults.fontSize = size;
    if (!table.Float("smallfontsize", defaults.smallFontSize) && hasFontSize)
        defaults.smallFontSize = size * 0.5f;
    if (!table.Float("bigfontsize", defaults.bigFontSize) && hasFontSize)
        defaults.bigFontSize = size * 2.0f;
    if (!table.Float("rubysize", defaults.rubySize) && hasFontSize)
        defaults.rubySize = size / 3.0f;
    table.Float("rubyoffset", defaults.rubyOffset);
    table.Colour("color", defaults.color);
    table.Bool("shadow", defaults.shadow);
    table.Colour("shadowcolor", defaults.shadowColor);
    table.Int("shadowdiff", defaults.shadowOffset);
    table.Bool("edge", defaults.edge);
    table.Colour("edgecolor", defaults.edgeColor);
    table.Float("linespacing", defaults.lineSpacing);
    table.Float("pitch", defaults.pitch);
    // The line size takes the font size as given, before it became a whole number.
    if (!table.Float("linesize", defaults.lineSize) && hasFontSize)
        table.Float("fontsize", defaults.lineSize);
    table.Int("align", defaults.align);
    table.Int("valign", defaults.valign);
    return 0;
}

SQInteger SQTextRender::SetFont(HSQUIRRELVM v)
{
    MTextRenderImpl* view = Changeable();
    const TableArgument table(v, 2);
    if (!view || !table.IsValid())
        return 0;
    // Holds the layer's script object until the font requests below are done.
    const sqobject::ObjectInfo keep = KeepLayer();
    TextRenderStyle& current = view->CurrentStyle();
    bool fontChanged = false;
    std::u16string face;
    if (table.Text("face", face)) {
        const int32_t id = view->FindFaceId(face);
        // A face whose id differs from the current one marks the font as changed.
        fontChanged = fontChanged || id != current.faceId;
        current.faceId = id;
    }
    bool bold = false;
    if (table.Bool("bold", bold)) {
        fontChanged = fontChanged || bold != current.bold;
        current.bold = bold;
    }
    float size = 0.0f;
    if (table.Float("fontsize", size)) {
        // A negative current size counts as a change whatever is given, so with a current size of
        // -1 even fontsize -1 requests a font.
        fontChanged = fontChanged || current.fontSize < 0.0f || size != current.fontSize;
        current.fontSize = size;
    }
    table.Colour("color", current.color);
    float rubySize = 0.0f;
    const bool rubyChanged =
        table.Float("rubysize", rubySize) && (current.rubySize < 0.0f || rubySize != current.rubySize);
    if (rubyChanged)
        current.rubySize = rubySize;
    table.Float("rubyoffset", current.rubyOffset);
    table.Bool("shadow", current.shadow);
    table.Colour("shadowcolor", current.shadowColor);
    table.Int("shadowdiff", current.shadowOffset);
    table.Bool("edge", current.edge);
    table.Colour("edgecolor", current.edgeColor);
    // One font request for the whole table, with every key of it applied.
    if (fontChanged)
        view->OnFontChanged();
    // The ruby request follows the main font request when both apply.
    if (rubyChanged)
        view->OnRubyFontChanged();
    return 0;
}

SQInteger SQTextRender::SetStyle(HSQUIRRELVM v)
{
    MTextRenderImpl* view = Changeable();
    const TableArgument table(v, 2);
    if (!view || !table.IsValid())
        return 0;
    TextRenderStyle& current = view->CurrentStyle();
    table.Float("linespacing", current.lineSpacing);
    table.Float("pitch", current.pitch);
    // Here fontsize sets only the line size, whenever linesize is absent; the font size itself is
    // left to setFont.
    if (!table.Float("linesize", current.lineSize))
        table.Float("fontsize", current.lineSize);
    table.Int("align", current.align);
    table.Int("valign", current.valign);
    return 0;
}

void SQTextRender::ResetFont()
{
    if (MTextRenderImpl* view = Changeable()) {
        const sqobject::ObjectInfo keep = KeepLayer();
        // The layer is held while the view updates its font.
        view->UpdateFont();
    }
}

void SQTextRender::ResetStyle()
{
    MTextRenderImpl* view = Changeable();
    if (!view)
        return;
    // Only the layout fields come back from the defaults; face, sizes, colours, shadow and edge in
    // the current style stay as they are.
    const TextRenderStyle& defaults = view->Defaults();
    TextRenderStyle& current = view->CurrentStyle();
    current.lineSize = defaults.lineSize;
    current.lineSpacing = defaults.lineSpacing;
    current.pitch = defaults.pitch;
    current.align = defaults.align;
    current.valign = defaults.valign;
}

void SQTextRender::SetRenderSize(float width, float height)
{
    if (MTextRenderImpl* view = Changeable()) {
        const sqobject::ObjectInfo keep = KeepLayer();
        view->Options().renderWidth = width;
        view->Options().renderHeight = height;
        // The new render area takes effect through Reset, which runs after both sizes are set.
        view->Reset();
    }
}

bool SQTextRender::GetVertical() { return Live() ? m_view->Options().vertical : false; }

void SQTextRender::SetVertical(bool vertical)
{
    // Uses Live rather than Changeable, so it applies even while a hook runs, and lays nothing out
    // here.
    if (MTextRenderImpl* view = Live())
        view->Options().vertical = vertical;
}

float SQTextRender::GetTimeScale() { return Live() ? m_view->Options().timeScale : 1.0f; }

void SQTextRender::SetTimeScale(float scale)
{
    // Like setVertical, this works during a hook and lays nothing out.
    if (MTextRenderImpl* view = Live())
        view->Options().timeScale = scale;
}

// ---- text -------------------------------------------------------------------------------------

void SQTextRender::Clear()
{
    if (MTextRenderImpl* view = Changeable()) {
        const sqobject::ObjectInfo keep = KeepLayer();
        // Clearing goes through the view's Reset.
        view->Reset();
    }
}

bool SQTextRender::Render(std::string text, int32_t bracketIndent, int32_t delay, int32_t duration, bool continued)
{
    MTextRenderImpl* view = Changeable();
    if (!view)
        return false;
    const sqobject::ObjectInfo keep = KeepLayer();
    // The UTF-8 script text is converted to UTF-16 for the view; the result is false when the
    // layer is gone or a hook runs.
    return view->AppendText(Utf8ToWide(std::move(text)), bracketIndent, delay, duration, continued);
}

void SQTextRender::Done()
{
    if (MTextRenderImpl* view = Changeable()) {
        const sqobject::ObjectInfo keep = KeepLayer();
        // done asks the view to lay the text out.
        view->UpdateLayout();
    }
}

bool SQTextRender::GetRenderOver() { return Live() ? m_view->IsOver() : false; }
int32_t SQTextRender::GetRenderLines() { return Live() ? m_view->LineCount() : 0; }
int32_t SQTextRender::GetRenderCount() { return Live() ? m_view->GlyphCount() : 0; }
float SQTextRender::GetRenderDelay() { return Live() ? m_view->RenderDelay() : 0.0f; }

int32_t SQTextRender::GetRenderCurX() { return Live() ? SaturatingInt(m_view->EndPen().x) : 0; }

int32_t SQTextRender::GetRenderCurY() { return Live() ? SaturatingInt(m_view->EndPen().y) : 0; }

SQInteger SQTextRender::GetRenderBounds(HSQUIRRELVM v)
{
    MTextRenderImpl* view = Live();
    if (!view) {
        // Once the layer has gone the script gets the integer 0 instead of a table.
        sq_pushinteger(v, 0);
        return 1;
    }
    const TextRenderRect& bounds = view->Bounds();
    sq_newtable(v);
    SetFloat(v, "left", bounds.left);
    SetFloat(v, "top", bounds.top);
    SetFloat(v, "right", bounds.right);
    SetFloat(v, "bottom", bounds.bottom);
    // Width and height are derived: left 10 and right 110 give width 100.
    SetFloat(v, "width", bounds.right - bounds.left);
    SetFloat(v, "height", bounds.bottom - bounds.top);
    return 1;
}

float SQTextRender::GetMaxScrollOffset()
{
    MTextRenderImpl* view = Live();
    if (!view)
        return 0.0f;
    const TextRenderOptions& options = view->Options();
    // Vertical text measures the free width left of the bounds, horizontal text the height below
    // them: renderHeight 600 and bottom 900 give -300.
    return options.vertical ? options.renderWidth - view->Bounds().left : options.renderHeight - view->Bounds().bottom;
}

int32_t SQTextRender::GetMaxScrollLine() { return Live() ? m_view->CalcMaxScrollLine() : 0; }

sqobject::ObjectInfo SQTextRender::GetKeyWait()
{
    MTextRenderImpl* view = Live();
    HSQUIRRELVM v = sqobject::GetVM();
    // Without a view or a current VM the result is an empty ObjectInfo.
    if (!view || !v)
        return {};
    sqobject::ObjectInfo array = sqobject::ObjectInfo::NewArray();
    const float timeScale = view->Options().timeScale;
    // Each wait becomes a table {pos, time} with its time scaled by timeScale: time 30 at scale
    // 0.5 gives 15.
    for (const TextRenderKeyWait& wait : view->KeyWaits()) {
        const SQInteger top = sq_gettop(v);
        sq_newtable(v);
        sq_pushstring(v, "pos", -1);
        sq_pushinteger(v, wait.glyphIndex);
        sq_newslot(v, -3, SQFalse);
        SetFloat(v, "time", wait.time * timeScale);
        array.Append(sqobject::ObjectInfo(v, -1));
        // The table is popped once the array holds it, so the stack ends each pass as it began.
        sq_settop(v, top);
    }
    return array;
}

float SQTextRender::CalcLineOffset(int32_t line) { return Live() ? m_view->LineOffset(line) : 0.0f; }
int32_t SQTextRender::CalcShowCount(int32_t time) { return Live() ? m_view->CalcShowCount(time) : 0; }

SQInteger SQTextRender::GetCharacters(HSQUIRRELVM v)
{
    MTextRenderImpl* view = Live();
    if (!view) {
        sq_pushinteger(v, 0);
        return 1;
    }
    // start and count come from arguments 2 and 3.
    const auto start = static_cast<int32_t>(sqobject::ReadInt(v, 2));
    const auto count = static_cast<int32_t>(sqobject::ReadInt(v, 3));
    view->GetCharacters(start, count).Push(v);
    return 1;
}

// ---- showing and scrolling --------------------------------------------------------------------

void SQTextRender::SetShowCount(int32_t count)
{
    if (MTextRenderImpl* view = Live())
        view->showCount = count;
}

void SQTextRender::SetOffsetPos(float x, float y)
{
    if (MTextRenderImpl* view = Live())
        view->SetScrollOffset(x, y);
}

void SQTextRender::SetOffsetLine(int32_t line)
{
    if (MTextRenderImpl* view = Live())
        view->ScrollToLine(line);
}

void SQTextRender::SetClipMode(int32_t mode)
{
    if (MTextRenderImpl* view = Live())
        view->clipMode = mode;
}

// The clip mode answers 1 once the layer has gone.
int32_t SQTextRender::GetClipMode() { return Live() ? m_view->clipMode : 1; }

void SQTextRender::Register(HSQUIRRELVM v)
{
    using T = SQTextRender;
    sqobject::ClassBuilder<T> builder(v, "TextRender", sqobject::ConstructorPolicy::Factory);
    // The shared scale-object methods are added first, then TextRender's own.
    AddScaleObjectMethods(builder);
    builder.Method("setCoord", &T::SetCoord)
        .Method("setLeft", &T::SetLeft)
        .Method("getLeft", &T::GetLeft)
        .Method("setTop", &T::SetTop)
        .Method("getTop", &T::GetTop)
        .Method("getWidth", &T::GetWidth)
        .Method("getHeight", &T::GetHeight)
        .RawMethod("setOption", &T::SetOption)
        .RawMethod("setDefault", &T::SetDefault)
        .Method("setRenderSize", &T::SetRenderSize)
        .Method("getVertical", &T::GetVertical)
        .Method("setVertical", &T::SetVertical)
        .Method("getTimeScale", &T::GetTimeScale)
        .Method("setTimeScale", &T::SetTimeScale)
        .Method("clear", &T::Clear)
        .RawMethod("setFont", &T::SetFont)
        .RawMethod("setStyle", &T::SetStyle)
        .Method("resetFont", &T::ResetFont)
        .Method("resetStyle", &T::ResetStyle)
        .Method("render", &T::Render)
        .Method("done", &T::Done)
        .Method("getRenderOver", &T::GetRenderOver)
        .Method("getRenderLines", &T::GetRenderLines)
        .Method("getRenderCount", &T::GetRenderCount)
        .Method("getRenderDelay", &T::GetRenderDelay)
        .Method("getRenderCurX", &T::GetRenderCurX)
        .Method("getRenderCurY", &T::GetRenderCurY)
        .RawMethod("getRenderBounds", &T::GetRenderBounds)
        .Method("getMaxScrollOffset", &T::GetMaxScrollOffset)
        .Method("getMaxScrollLine", &T::GetMaxScrollLine)
        .Method("getKeyWait", &T::GetKeyWait)
        .Method("calcLineOffset", &T::CalcLineOffset)
        .Method("calcShowCount", &T::CalcShowCount)
        .RawMethod("getCharacters", &T::GetCharacters)
        .Method("setShowCount", &T::SetShowCount)
        .Method("setOffsetPos", &T::SetOffsetPos)
        .Method("setOffsetLine", &T::SetOffsetLine)
        .Method("setClipMode", &T::SetClipMode)
        .Method("getClipMode", &T::GetClipMode);
}
