#pragma once
// Text entry: a script asks the player for a line of text (a name, say). The engine shows an
// entry box along the bottom of the screen over the game, with IME composition, and hands the
// typed text back as UTF-8. Only one entry task owns the box at a time; a second one waits
// until the first has finished.

#include "src/core/task/MProcess.h"

#include <string>

// The record the script side shares with an entry: status 0 editing, 1 decided, 2 idle,
// 3 cancelled; the text (UTF-8) and the maximum length in UTF-16 units.
struct MEditDialogState {
    int status = 2;
    int value = 0; // not touched by the entry
    std::string text;
    int maxLength = 255;
};

// The platform side of the entry box: starts and stops text input (and the IME) over the box's
// area, and tells whether the main window has the keyboard.
class MEditBoxHost {
public:
    virtual ~MEditBoxHost() = default;
    // Box geometry in screen units: x, y, width, height.
    virtual void ShowEditBox(int x, int y, int width, int height) = 0;
    virtual void HideEditBox() = 0;
    virtual bool IsMainWindowActive() = 0;
};
void SetEditBoxHost(MEditBoxHost* host);

// Where the box's parts lie, in screen units: the field along the bottom edge, then "Ok" and
// "Cancel".
struct MEditBoxRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(float px, float py) const;
};
struct MEditBoxLayout {
    MEditBoxRect field, ok, cancel;
};
MEditBoxLayout EditBoxLayout(int screenWidth, int screenHeight);

// The application's entry box: what it shows and what the player did with it.
class MEditSession {
public:
    enum class Part { None, Field, Ok, Cancel };

    bool shown = false;
    bool decided = false;
    bool cancelled = false;
    bool changed = false;
    std::string text;          // UTF-8
    std::string composition;   // the IME's text being composed, not yet part of `text`
    int compositionCursor = 0; // the IME's caret inside `composition`, in characters
    int maxLength = 255;       // UTF-16 units
    float scrollX = 0.0f;      // how far the field's text is scrolled left (kept by the drawing)

    bool BoxExists() const { return m_boxExists; }
    // The parts' places while the box exists (taken from the screen size when it opened).
    const MEditBoxLayout& Layout() const { return m_layout; }

    // Replaces the text (clipped to the maximum length); the caret goes to its end.
    void SetEditText(const std::string& utf8);
    // Opens the box over the bottom edge of the screen (nothing when it is already open).
    void CreateEditWindows();
    // Closes the box; the game gets the keyboard back.
    void DestroyEditWindows();

    // Events while the box has the keyboard.
    void OnTextInput(const std::string& utf8); // typed or committed text, clipped to the maximum length
    void OnComposition(const std::string& utf8);
    // `cursor` in characters from the start of the composition; out of range puts it at the end.
    void OnComposition(const std::string& utf8, int cursor);
    void OnBackspace();
    void OnEnter() { decided = true; }
    void OnEscape() { cancelled = true; }
    // Any other key: the game's keyboard input does not see keys typed into the box.
    void OnOtherKey();

    // The pointer, in screen units (button 0 left, 1 right, 2 middle). The box takes a press on
    // any of its parts and the release that ends it, as native controls over the game window
    // would; the game's mouse sees neither. A left press and release on the same button is that
    // button's command: "Ok" decides as Enter does, "Cancel" cancels as Escape does. A press in
    // the field leaves the keyboard with the box. Return whether the box took the event.
    bool OnPointerDown(int button, float x, float y);
    bool OnPointerUp(int button, float x, float y);
    void OnPointerMove(float x, float y);
    Part HitTest(float x, float y) const;
    // The button held down with the pointer still on it (drawn pressed), or None.
    Part PressedButton() const;
    // The part under the pointer, or None.
    Part HoveredPart() const;

    // Resets to the start-up values.
    void Reset();

private:
    bool m_boxExists = false;
    MEditBoxLayout m_layout;
    Part m_pressed = Part::None; // where the left button went down on the box
    int m_captured = 0;          // buttons whose press the box took, bit per button
    float m_pointerX = -1.0f, m_pointerY = -1.0f;
};
MEditSession& EditSession();

// Number of UTF-16 units of a UTF-8 text; invalid bytes count one unit each.
int Utf16Length(const std::string& utf8);

class MEditDialogTask;

class MEditDialog : public MProcess {
public:
    // Forgets the current entry task; returns true.
    virtual bool Reset();
    // A new entry task for the state (status 0); the caller adds it to the dialog's children.
    virtual MEditDialogTask* Start(MEditDialogState* state);
};

class MEditDialogTask : public MProcess {
public:
    MEditDialogTask(MEditDialog* owner, MEditDialogState* state);
    // A task deleted before it finished gives up the box and the current-task slot.
    ~MEditDialogTask() override;

    void Main() override;

    virtual void Cancel();
    virtual void Close();
    virtual bool SyncText();
    virtual bool IsCancelled();
    virtual void Poll();
    virtual void Finish();

    bool IsCurrent() const;

private:
    friend class MEditDialog;
    // Takes the box if nobody has it; the box is then set up afresh for this task.
    bool Claim();
    void SetUpBox();

    enum class Step { Poll, Finish };
    MEditDialog* m_owner;
    MEditDialogState* m_state;
    Step m_step = Step::Poll;
    // Cancel or close asked for while another task still held the box.
    bool m_pendingCancel = false;
    bool m_pendingClose = false;
};

// The task that owns the box, or null.
MEditDialogTask* CurrentEditTask();
