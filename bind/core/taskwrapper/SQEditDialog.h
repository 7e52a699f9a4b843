#pragma once
// The script class "EditDialog": the native text-entry window as a task wrapper. A script sets
// the text and its maximum length, calls "start", then polls "getRunning" each frame; the
// status tells decided (1) from cancelled (3) once the window is gone.
#include <memory>
#include <string>
#include <vector>

#include "bind/core/taskwrapper/SQTaskWrapper.h"
#include "src/core/app/MEditDialog.h"

// The edit process of one EditDialog. It owns the state records its entry tasks write to, so a
// record lives as long as the task that holds it, even when the script object goes first.
class SQEditDialogProcess : public MEditDialog {
public:
    SQEditDialogProcess();
    // The entry tasks go before the records they point at.
    ~SQEditDialogProcess() override;

    // The record the script reads and writes.
    MEditDialogState& State() { return *m_records.back().state; }
    // Whether `task` is still one of this process's children (not yet deleted).
    bool HasTask(const MEditDialogTask* task) const;
    // Starts an entry over the script's record and adds it to the children. When an entry
    // started earlier still exists, the new one gets a fresh record (text and maximum length
    // carried over), so the earlier entry's outcome cannot overwrite the new entry's status.
    MEditDialogTask* StartEntry();
    size_t RecordCount() const { return m_records.size(); }

private:
    struct Record {
        std::unique_ptr<MEditDialogState> state;
        MEditDialogTask* task = nullptr; // the entry using the record, while it exists
    };
    std::vector<Record> m_records;
};

/// The engine's text-entry box along the bottom of the screen, over the game: `setText` and
/// `setTextMaxLength`, `start`, then poll `getRunning` each frame; once it is false, `isCanceled`
/// tells a cancelled entry from a decided one and `getText` gives the text (UTF-8).
class SQEditDialog : public SQTaskWrapper {
public:
    SQEditDialog();

    static void Register(HSQUIRRELVM v);

    /// Always true.
    bool Init() { return true; }
    /// Opens the entry box with the text and the maximum length set so far; while another entry holds
    /// the box, this one waits for it.
    void Start();
    /// Closes the open entry as cancelled; nothing without one.
    void Cancel();
    /// Closes the open entry as decided (unless it was cancelled); nothing without one.
    void Close();
    /// True while the entry started last is open or winding down; false once it has ended and gone.
    bool GetRunning();
    /// Sets the text (UTF-8) the next entry opens with.
    void SetText(std::string text) { m_edit->State().text = std::move(text); }
    /// The text: as set, or as typed once the entry has ended or `isModified` has copied it.
    std::string GetText() { return m_edit->State().text; }
    /// Sets the longest text the next entry takes, in UTF-16 units (255 at first); an open entry keeps
    /// its own.
    void SetTextMaxLength(int32_t length) { m_edit->State().maxLength = length; }
    /// True while the entry started last is open.
    bool IsShowing() { return CurrentTask() != nullptr; }
    /// True when the last entry ended cancelled.
    bool IsCanceled() { return m_edit->State().status == 3; }
    /// True when the text in the open box changed since the last call; it is then copied for `getText`.
    bool IsModified();

    int Status() { return m_edit->State().status; }
    SQEditDialogProcess* GetEditProcess() const { return m_edit; }
    // The entry started last while it exists and has not been forgotten, else null.
    MEditDialogTask* CurrentTask();

private:
    SQEditDialogProcess* m_edit;
    MEditDialogTask* m_current = nullptr; // only used after HasTask says it still exists
};
