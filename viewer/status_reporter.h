// The viewer's one error reporter: turns a result code into its message and shows each code once
// until the application is idle again, so a burst of equal failures gives one box.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "engine.h"
#include "platform/prompter.h"
#include "zot_interface.h"

namespace zot {

class CIVStatusReporter {
public:
    explicit CIVStatusReporter(CIVPrompter* prompter) : prompter_(prompter) {}

    // The message for `code` in the current language; codes without a message of their own get
    // "Unknown error.".
    static QString MessageFor(ZOTIFResult code);

    // IVReportStatus: shows the message unless `code` was the last one shown since the last idle.
    void Report(ZOTIFResult code);
    // IVResetStatus.
    void Reset() { last_status_ = 0; }
    // Whether a box is up right now; idle moments inside its loop do not count.
    bool showing() const { return showing_ > 0; }
    ZOTIFResult last_status() const { return last_status_; }

    // Called after each box, e.g. to close the window of a command-line print run.
    std::function<void()> after_report;
    void set_prompter(CIVPrompter* prompter) { prompter_ = prompter; }
    CIVPrompter* prompter() const { return prompter_; }

    // Command-line printing, where nobody may be there to press OK: every report, and every message
    // given through prompter(), becomes a line on `out`, and none is left out as a repeat (a line needs
    // no dismissing, and each failed page has its own). Until StopShowingBoxes, each one is shown in a
    // box as well: what keeps the run from starting must reach a person who reads no standard error.
    void WriteToStandardError(std::FILE* out = stderr);
    void StopShowingBoxes();

private:
    CIVPrompter* prompter_;
    ZOTIFResult last_status_ = 0;
    int showing_ = 0;
    std::unique_ptr<CIVStandardErrorPrompter> console_;
};

}  // namespace zot
