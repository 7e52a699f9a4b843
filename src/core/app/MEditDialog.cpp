/*
 * Implements the single text-entry box and the tasks that take turns owning it. One static
 * MEditSession holds the box's text, flags and pointer capture; platform events change it through
 * its On methods, and the optional MEditBoxHost is told to show or hide the input area. A task
 * must hold the g_current slot to use the session. Claim sets the box up from the task's state
 * record, Poll watches for a decision, and Finish copies the text back, closes the box and frees
 * the slot. Cancel and Close on a waiting task are remembered until it claims.
 */
#include "src/core/app/MEditDialog.h"

#include "src/core/config/MAppSettings.h"
#include "src/core/input/MInputDevices.h"

#include <mutex>

namespace {

std::mutex g_currentMutex;
MEditDialogTask* g_current = nullptr;
MEditBoxHost* g_host = nullptr;

// Length of the UTF-8 sequence that starts with `lead`, or 1 for a stray byte.
std::size_t SequenceLength(unsigned char lead)
{
    // Leads 0xC0 to 0xDF give 2, 0xE0 to 0xEF give 3 and 0xF0 to 0xF7 give 4; continuation bytes
    // and 0xF8 upward give 1, so every scan advances.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Appends whole characters of `in` to `out` while the UTF-16 length stays within `limit`.
void AppendClipped(std::string& out, const std::string& in, int limit)
{
    // Counts the units already in `out`, so the limit bounds the whole result and not only the
    // appended part.
    int units = Utf16Length(out);
    for (std::size_t i = 0; i < in.size();) {
        std::size_t n = SequenceLength(static_cast<unsigned char>(in[i]));
        if (i + n > in.size())
            n = in.size() - i;
        // Four-byte sequences are surrogate pairs. For example, with limit 3 and 2 units held, an
        // emoji (2 units) breaks the loop, and nothing after it is added even if it would fit.
        const int add = n == 4 ? 2 : 1;
        if (units + add > limit)
            break;
        out.append(in, i, n);
        units += add;
        i += n;
    }
}

// Number of characters of a UTF-8 text; invalid bytes count one each.
int CharacterCount(const std::string& utf8)
{
    int count = 0;
    for (std::size_t i = 0; i < utf8.size(); i += SequenceLength(static_cast<unsigned char>(utf8[i])))
        ++count;
    return count;
}

} // namespace

bool MEditBoxRect::Contains(float px, float py) const
{
    return px >= static_cast<float>(x) && px < static_cast<float>(x + width) && py >= static_cast<float>(y) &&
           py < static_cast<float>(y + height);
}

MEditBoxLayout EditBoxLayout(int screenWidth, int screenHeight)
{
    MEditBoxLayout layout;
    // A 24-unit row ending 4 units above the bottom. On an 800-wide screen the field spans x 4 to
    // 644, Ok 648 to 720 and Cancel 724 to 796 (ends exclusive), leaving 4-unit gaps.
    const int top = screenHeight - 28;
    layout.field = {4, top, screenWidth - 160, 24};
    layout.ok = {screenWidth - 152, top, 72, 24};
    layout.cancel = {screenWidth - 76, top, 72, 24};
    return layout;
}

int Utf16Length(const std::string& utf8)
{
    int units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// A null host is allowed: showing and hiding are then skipped, and the main window counts as
// active when focus returns.
void SetEditBoxHost(MEditBoxHost* host) { g_host = host; }

MEditSession& EditSession()
{
    static MEditSession session;
    return session;
}

void MEditSession::Reset()
{
    // Closing first lets the host hide the box and input focus return; the plain assignment alone
    // would only clear m_boxExists.
    DestroyEditWindows();
    *this = MEditSession();
}

void MEditSession::SetEditText(const std::string& utf8)
{
    text.clear();
    // With no box open the text is kept whole; CreateEditWindows clips it to maxLength when the
    // box opens.
    AppendClipped(text, utf8, m_boxExists ? maxLength : 0x7FFFFFFF);
}

void MEditSession::CreateEditWindows()
{
    if (m_boxExists)
        return;
    decided = cancelled = changed = false;
    composition.clear();
    compositionCursor = 0;
    scrollX = 0.0f;
    m_pressed = Part::None;
    const MAppSettings& settings = AppSettings();
    m_layout = EditBoxLayout(settings.screenWidth, settings.screenHeight);
    m_boxExists = true;
    // The entry shows the text it was given, clipped to the limit, caret at the end.
    const std::string initial = text;
    text.clear();
    AppendClipped(text, initial, maxLength);
    if (g_host)
        g_host->ShowEditBox(m_layout.field.x, m_layout.field.y, m_layout.field.width, m_layout.field.height);
    shown = true;
}

void MEditSession::DestroyEditWindows()
{
    if (!m_boxExists)
        return;
    m_boxExists = false;
    composition.clear();
    compositionCursor = 0;
    // A press the box took still swallows its release (m_captured stays), but draws nothing.
    m_pressed = Part::None;
    if (g_host)
        g_host->HideEditBox();
    // The game's keyboard comes back, and its mouse.
    SetInputFocus(g_host ? g_host->IsMainWindowActive() : true);
}

void MEditSession::OnTextInput(const std::string& utf8)
{
    if (!m_boxExists)
        return;
    composition.clear();
    compositionCursor = 0;
    const std::size_t before = text.size();
    // `changed` is set only if some byte fitted, so input dropped at a full box gives SyncText
    // nothing to copy.
    AppendClipped(text, utf8, maxLength);
    if (text.size() != before)
        changed = true;
}

void MEditSession::OnComposition(const std::string& utf8) { OnComposition(utf8, -1); }

void MEditSession::OnComposition(const std::string& utf8, int cursor)
{
    if (!m_boxExists)
        return;
    composition = utf8;
    const int count = CharacterCount(utf8);
    // For example, a 3-character composition with cursor 5 or -1 puts the caret at 3.
    compositionCursor = cursor < 0 || cursor > count ? count : cursor;
}

MEditSession::Part MEditSession::HitTest(float x, float y) const
{
    if (!m_boxExists)
        return Part::None;
    if (m_layout.ok.Contains(x, y))
        return Part::Ok;
    if (m_layout.cancel.Contains(x, y))
        return Part::Cancel;
    if (m_layout.field.Contains(x, y))
        return Part::Field;
    return Part::None;
}

bool MEditSession::OnPointerDown(int button, float x, float y)
{
    m_pointerX = x;
    m_pointerY = y;
    if (button < 0 || button > 2)
        return false;
    const Part part = HitTest(x, y);
    if (part == Part::None)
        return false;
    // Every taken button gets a bit so that its release is swallowed too; only the left button
    // records which part it pressed.
    m_captured |= 1 << button;
    if (button == 0)
        m_pressed = part;
    return true;
}

bool MEditSession::OnPointerUp(int button, float x, float y)
{
    m_pointerX = x;
    m_pointerY = y;
    // A release is taken only if its press was, so a press on the game released over Ok does
    // nothing here.
    if (button < 0 || button > 2 || (m_captured & (1 << button)) == 0)
        return false;
    m_captured &= ~(1 << button);
    if (button == 0) {
        const Part pressed = m_pressed;
        m_pressed = Part::None;
        // A button acts when the press that began on it also ends on it.
        if (pressed == Part::Ok && HitTest(x, y) == Part::Ok)
            OnEnter();
        else if (pressed == Part::Cancel && HitTest(x, y) == Part::Cancel)
            OnEscape();
    }
    return true;
}

void MEditSession::OnPointerMove(float x, float y)
{
    m_pointerX = x;
    m_pointerY = y;
}

MEditSession::Part MEditSession::PressedButton() const
{
    if (m_pressed != Part::Ok && m_pressed != Part::Cancel)
        return Part::None;
    return HitTest(m_pointerX, m_pointerY) == m_pressed ? m_pressed : Part::None;
}

MEditSession::Part MEditSession::HoveredPart() const { return HitTest(m_pointerX, m_pointerY); }

void MEditSession::OnBackspace()
{
    if (!m_boxExists || text.empty())
        return;
    std::size_t cut = text.size() - 1;
    // Steps back over 10xxxxxx bytes to the lead byte, so one whole character goes: 'aé' (61 C3
    // A9) loses C3 A9 and keeps 'a'.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.erase(cut);
    changed = true;
}

void MEditSession::OnOtherKey()
{
    if (m_boxExists)
        SetInputFocus(false);
}

bool MEditDialog::Reset()
{
    std::lock_guard lock(g_currentMutex);
    // Only the slot is cleared. The box stays open, and a living former holder may claim it again,
    // with a fresh setup, on its next Main.
    g_current = nullptr;
    return true;
}

MEditDialogTask* MEditDialog::Start(MEditDialogState* state)
{
    auto* task = new MEditDialogTask(this, state);
    // Set before claiming, so the script sees editing even while the task waits for another
    // entry's box.
    if (state)
        state->status = 0;
    task->Claim();
    return task;
}

MEditDialogTask::MEditDialogTask(MEditDialog* owner, MEditDialogState* state) : m_owner(owner), m_state(state) {}

MEditDialogTask::~MEditDialogTask()
{
    bool wasCurrent = false;
    {
        std::lock_guard lock(g_currentMutex);
        if (g_current == this) {
            g_current = nullptr;
            wasCurrent = true;
        }
    }
    if (wasCurrent) {
        EditSession().shown = false;
        EditSession().DestroyEditWindows();
    }
}

bool MEditDialogTask::IsCurrent() const
{
    std::lock_guard lock(g_currentMutex);
    return g_current == this;
}

bool MEditDialogTask::Claim()
{
    {
        std::lock_guard lock(g_currentMutex);
        if (g_current == this)
            return true;
        if (g_current != nullptr)
            return false;
        g_current = this;
    }
    SetUpBox();
    return true;
}

void MEditDialogTask::SetUpBox()
{
    // Everything the box holds is set afresh: a task that waited must not see the flags, text
    // or limit that the previous entry left behind.
    MEditSession& session = EditSession();
    session.DestroyEditWindows();
    session.decided = session.cancelled = session.changed = session.shown = false;
    session.maxLength = m_state ? m_state->maxLength : 255;
    session.SetEditText(m_state ? m_state->text : std::string());
    // A Cancel or Close asked for while waiting sets its flag without opening the box. Cancel wins
    // when both were asked for, and this same Main's Poll then records status 3 or 1.
    if (m_pendingCancel) {
        session.cancelled = true;
        return;
    }
    if (m_pendingClose) {
        session.decided = true;
        return;
    }
    session.CreateEditWindows();
}

void MEditDialogTask::Main()
{
    if (!Claim())
        return; // another entry holds the box: wait without polling
    if (m_step == Step::Poll)
        Poll();
    else
        Finish();
}

void MEditDialogTask::Cancel()
{
    if (!IsCurrent()) {
        m_pendingCancel = true;
        return;
    }
    MEditSession& session = EditSession();
    // Set before closing, so a later Close or Finish keeps the entry cancelled rather than
    // decided.
    session.cancelled = true;
    session.shown = false;
    session.DestroyEditWindows();
}

void MEditDialogTask::Close()
{
    if (!IsCurrent()) {
        m_pendingClose = true;
        return;
    }
    MEditSession& session = EditSession();
    session.shown = false;
    if (!session.cancelled)
        session.decided = true;
    session.DestroyEditWindows();
}

bool MEditDialogTask::SyncText()
{
    MEditSession& session = EditSession();
    if (!IsCurrent() || !session.changed || !m_state)
        return false;
    session.changed = false;
    m_state->text = session.text;
    return true;
}

// A waiting task reports its remembered Cancel, since the session's flag belongs to the holder.
bool MEditDialogTask::IsCancelled() { return IsCurrent() ? EditSession().cancelled : m_pendingCancel; }

void MEditDialogTask::Poll()
{
    const MEditSession& session = EditSession();
    // Decided is tested first, so with both flags set the entry ends with status 1.
    if (session.decided) {
        if (m_state)
            m_state->status = 1;
        m_step = Step::Finish;
    } else if (session.cancelled) {
        if (m_state)
            m_state->status = 3;
        m_step = Step::Finish;
    }
}

void MEditDialogTask::Finish()
{
    MEditSession& session = EditSession();
    // A cancelled entry copies its typed text too; without a change since the last sync, the state
    // keeps its text.
    if (m_state)
        SyncText();
    session.shown = false;
    if (!session.cancelled)
        session.decided = true;
    session.DestroyEditWindows();
    {
        std::lock_guard lock(g_currentMutex);
        // Freed only if still this task's, so a slot cleared by Reset and then taken by another
        // task is left alone.
        if (g_current == this)
            g_current = nullptr;
    }
    SetState(kFinished);
}

MEditDialogTask* CurrentEditTask()
{
    std::lock_guard lock(g_currentMutex);
    return g_current;
}
