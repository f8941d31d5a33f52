// The fake library as a shared object with the exports' plain names, for the binding tests and for
// running quillon without libzot (its pages look like those of a fax document; FAKE_ZOT_PAGES sets
// their number). FAKE_ZOT_WITHOUT_SAVE leaves one export out.
#include <cstdlib>

#include "support/fake_library.h"

namespace {
zot::test::FakeLibrary& library()
{
    static zot::test::FakeLibrary instance;
    static const bool ready = [] {
        instance.UseFaxPages();
        if (const char* pages = std::getenv("FAKE_ZOT_PAGES"))
            instance.page_count = static_cast<uint32_t>(std::strtoul(pages, nullptr, 10));
        return true;
    }();
    (void)ready;
    return instance;
}
}  // namespace

extern "C" {

ZOTIFResult ZOTIFThreadFileOpen(ZOTIFThreadContext* c) { return library().exports()->file_open(c); }
#ifndef FAKE_ZOT_WITHOUT_SAVE
ZOTIFResult ZOTIFThreadFileSave(ZOTIFThreadContext* c) { return library().exports()->file_save(c); }
#endif
ZOTIFResult ZOTIFThreadFileClose(ZOTIFThreadContext* c) { return library().exports()->file_close(c); }
ZOTIFResult ZOTIFThreadGetAtt(ZOTIFThreadContext* c) { return library().exports()->get_att(c); }
ZOTIFResult ZOTIFThreadCreateImage(ZOTIFThreadContext* c) { return library().exports()->create_image(c); }
ZOTIFResult ZOTIFThreadDeleteZOTBytes(ZOTBytes** b) { return library().exports()->delete_bytes(b); }
}
