#pragma once
// The interface through which the engine opens its modal system dialogs. Each of the first four
// operations returns a new dialog process that the caller appends to a task set; the dialog
// finishes itself when it closes.

#include <string>
#include <vector>

class MProcess;
class MTask;

class MDialogFactory {
public:
    virtual ~MDialogFactory() = default;

    // Waits until the caller sets *done.
    virtual MProcess* SignalWait(const std::string& message, const bool* done) = 0;
    // A message with one button.
    virtual MProcess* Notice(const std::string& message, const std::string& button) = 0;
    // *result on entry selects the focused button (1 yes, 0 no); on exit 1 yes, 0 no.
    virtual MProcess* YesNo(const std::string& message, const std::string& yes, const std::string& no, int* result) = 0;
    // *result on entry selects the focused choice when in range; on exit the chosen index.
    virtual MProcess* Choice(const std::string& message, const std::vector<std::string>& choices, int* result) = 0;
    // Accepted and ignored; nothing relies on it.
    virtual void SetOption(int) {}
    // The cursor view for dialog menus; null lets the menus use their own.
    virtual MTask* CreateCursor() { return nullptr; }
    // An input task the menus adopt and read; null lets each menu make its own pad hub.
    virtual MTask* CreateInput() { return nullptr; }
};
