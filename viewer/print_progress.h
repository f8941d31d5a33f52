// The progress of a command-line print run, where nobody may be watching a window: one line on
// standard error per page, and at the end the pages that could not be printed.
#pragma once

#include <cstdio>

#include "page_printer.h"

namespace zot {

class CIVConsolePrintProgress : public CIVPrintProgress {
public:
    explicit CIVConsolePrintProgress(std::FILE* out = stderr) : out_(out) {}

    void Begin(const QString& document, const QString& printer, uint32_t page_count) override;
    void Page(uint32_t page) override;
    // Completions arrive; nothing cancels a command-line run.
    void ProcessEvents() override;
    bool cancelled() const override { return false; }
    void End(const std::vector<uint32_t>& failed, bool cancelled) override;

private:
    std::FILE* out_;
    QString document_;
    uint32_t page_count_ = 0;
};

}  // namespace zot
