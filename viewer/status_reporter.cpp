// Result codes to messages.
#include "status_reporter.h"

#include "platform/string_table.h"

namespace zot {

namespace {

// "This application cannot open the selected file. Cause:" followed by the cause's message.
QString with_cause(uint32_t cause)
{
    // Both texts go in with one arg() call, so a %1 or %2 inside the first is not taken for the
    // place of the second.
    return CIVStringTable::Load(1100).arg(CIVStringTable::Load(1025), CIVStringTable::Load(cause));
}

}  // namespace

QString CIVStatusReporter::MessageFor(ZOTIFResult code)
{
    switch (code) {
    case ZOTIF_UNKNOWN_ID: return CIVStringTable::Load(1022);
    case ZOTIF_BAD_PARAMETER: return CIVStringTable::Load(1024);
    case ZOTIF_CANNOT_OPEN: return CIVStringTable::Load(1002);
    case ZOTIF_FILE_MISSING: return CIVStringTable::Load(1001);
    case ZOTIF_SHARING_VIOLATION: return CIVStringTable::Load(1204);
    case ZOTIF_NO_MEMORY: return CIVStringTable::Load(1026);
    case ZOTIF_BAD_RESOLUTION: return CIVStringTable::Load(1210);
    case IVSTATUS_FILE_CHANGED: return with_cause(1303);
    default: break;
    }
    // These codes have consecutive messages: 7 gives 1003, 9 gives 1005 and 23 gives 1019.
    if (code >= 7 && code <= 23)
        return with_cause(1003 + static_cast<uint32_t>(code - 7));
    return CIVStringTable::Load(1023);
}

void CIVStatusReporter::WriteToStandardError(std::FILE* out)
{
    console_ = std::make_unique<CIVStandardErrorPrompter>(out, prompter_);
    prompter_ = console_.get();
}

void CIVStatusReporter::StopShowingBoxes()
{
    if (console_)
        console_->set_person(nullptr);
}

void CIVStatusReporter::Report(ZOTIFResult code)
{
    if (code == last_status_ && !console_)
        return;
    // Stored before the box opens, so the same code reported from inside the box's own loop is
    // dropped as a repeat.
    last_status_ = code;
    // A count, not a flag: when a different code is reported while a box is up, showing() stays
    // true until the outer one returns.
    ++showing_;
    if (prompter_ != nullptr)
        prompter_->Inform(MessageFor(code));
    --showing_;
    if (after_report)
        after_report();
}

}  // namespace zot
