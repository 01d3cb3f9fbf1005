// The shape of every worker thread and of its bond with the page that
// started it.
#pragma once

#include <wx/thread.h>

#include <atomic>
#include <memory>

// Stop request and finished mark, shared by a page and its operation. The
// page reaches them through this record, never through the operation
// object, which deletes itself when its work ends.
struct OperationState {
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> finished{false};
};

class Operation : public wxThread {
public:
    Operation();
    ~Operation() override;

    const std::shared_ptr<OperationState>& State() const { return state_; }

    // True when the page asked for a stop, the thread is being deleted or
    // the program is closing: the work ends at its next step.
    bool ShouldStop();

    // Workers still alive in the process.
    static int LiveCount();

protected:
    // The work. Runs on the operation's own thread.
    virtual void Work() = 0;

private:
    ExitCode Entry() final;

    std::shared_ptr<OperationState> state_;
};

// Creates and runs a detached operation. On failure the operation is deleted
// and false is returned; the caller reports it in its own words.
bool StartOperation(Operation* op);

// Tests replace how an operation is started, to exercise the failure path.
using OperationStarter = bool (*)(Operation* op);
void SetOperationStarterForTests(OperationStarter starter);
