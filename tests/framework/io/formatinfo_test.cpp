// Loading format information from a storage: a failed load puts the storage back where it was.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/base/header.h"
#include "framework/io/bytearrayinputstorage.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Reads a four-byte signature and a width byte.
class SignatureInfo final : public ZOT_FormatInfo {
 public:
  using ZOT_FormatInfo::ZOT_FormatInfo;
  const char* format_key() const override { return "test"; }

 protected:
  // read() has moved the storage before the signature is compared, and a refusal returns without
  // seeking back. Putting the storage back is left to load(), which calls this method.
  bool load_internal(ZOT_InputStorage* storage) override {
    char sig[4];
    if (storage->read(sig, 4) != 4 || std::memcmp(sig, "ZOT!", 4) != 0) return false;
    // get() answers -1 at the end, so the value stays an int until that is ruled out; cast first,
    // it would become a huge width.
    int w = storage->get();
    if (w < 0) return false;
    width(static_cast<uint32_t>(w));
    return true;
  }
};

TEST(FormatInfo, LoadSeeksBackOnFailureAndRefusesAClosedStorage) {
  CountingManager m;
  // The leading 'x' makes each load start at 1, so returning to the start position differs from
  // rewinding to 0.
  const uint8_t good[] = {'x', 'Z', 'O', 'T', '!', 42};
  const uint8_t bad[] = {'x', 'Z', 'O', 'X', '!', 42};
  struct Case {
    const uint8_t* data;
    bool loads;
    // A good load ends at 1 + 4 + 1 = 6; a bad one is back at 1.
    int64_t position;
  } cases[] = {{good, true, 6}, {bad, false, 1}};
  for (const Case& c : cases) {
    ZOT_ByteArrayInputStorage* s = ZOT_ByteArrayInputStorage::create(&m, c.data, 6);
    ASSERT_TRUE(s->seek(1));
    SignatureInfo info(&m);
    EXPECT_EQ(info.load(s), c.loads);
    EXPECT_EQ(info.loaded(), c.loads);
    EXPECT_EQ(s->position(), c.position);
    EXPECT_EQ(info.width(), c.loads ? 42u : 0u);
    s->release();
  }
  EXPECT_TRUE(m.ok());
  ZOT_ByteArrayInputStorage* closed = ZOT_ByteArrayInputStorage::create(&m, good, 6);
  closed->close();
  SignatureInfo info(&m);
  EXPECT_FALSE(info.load(closed));
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_STREQ(m.status().function(), "ZOT_FormatInfo::load()");
  closed->release();
  EXPECT_FALSE(SignatureInfo(&m).load(nullptr));
}

}  // namespace
}  // namespace zot
