// The exports test_interface calls: those of the library linked into it.
#include "../session.h"

namespace zot::test {

const Exports& program_exports() {
  static const Exports linked{&ZOTIFThreadFileOpen, &ZOTIFThreadFileSave,    &ZOTIFThreadFileClose,
                              &ZOTIFThreadGetAtt,   &ZOTIFThreadCreateImage, &ZOTIFThreadDeleteZOTBytes,
                              &LZOTStatusCode};
  return linked;
}

}  // namespace zot::test
