/*
 * Keeps one global clip display and narrows its clip around a draw: the scope sets the intersected
 * clip on construction and restores the saved one on destruction, and MClip draws children only
 * inside a non-empty scope.
 */
#include "src/core/task/MClip.h"

#include <atomic>

namespace {
std::atomic<MClipDisplay*> g_clipDisplay{nullptr};
}

void SetClipDisplay(MClipDisplay* display) { g_clipDisplay.store(display); }

MClipDisplay* GetClipDisplay() { return g_clipDisplay.load(); }

MClipScope::MClipScope(const MClipRect& rect, MClipDisplay* display) : m_display(display), m_new(rect), m_saved(rect)
{
    if (!rect.IsValid() || !m_display) {
        // Without a display nothing can be narrowed; an invalid rectangle restricts nothing.
        m_new = m_saved = MClipRect{1.0f, 1.0f, -1.0f, -1.0f};
        return;
    }
    m_saved = m_display->GetClipRect();
    m_new = m_display->ProjectRect(rect).Intersect(m_saved);
    if (m_new.IsValid()) {
        m_display->SetClipRect(m_new);
    } else {
        m_empty = true;
    }
}

MClipScope::~MClipScope()
{
    // Restores only when the constructor set a clip; a missing display or an empty intersection
    // left the clip untouched.
    if (m_display && m_new.IsValid())
        m_display->SetClipRect(m_saved);
}

void MClip::Draw(int arg)
{
    MClipScope scope(clipRect);
    if (!scope.IsEmpty())
        MParallelTaskSet::Draw(arg);
}
