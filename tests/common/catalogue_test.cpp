/*
 * Checks the mode queries against a table of expected bytes: a listed index gives its key and
 * name, asking again gives the same address, and an index that is not a mode gives a null key but
 * a readable, empty name.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "api.h"

namespace lightblend::test {
namespace {

struct CatalogueEntry {
  int index;
  const char* key;
  std::string name_bytes;  // Shift-JIS
};

const CatalogueEntry kCatalogue[] = {
    {0, "vLit", "\x83\x72\x83\x72\x83\x62\x83\x67\x83\x89\x83\x43\x83\x67"},
    {1, "lLit", "\x83\x8A\x83\x6A\x83\x41\x83\x89\x83\x43\x83\x67"},
    {2, "pLit", "\x83\x73\x83\x93\x83\x89\x83\x43\x83\x67"},
};

TEST(Catalogue, KeysAndNamesAreTheExactStoredBytes) {
  // Asked before the count was ever requested: the queries need no order.
  for (const auto& entry : kCatalogue) {
    SCOPED_TRACE(entry.index);
    const char* key = api().get_blend_func_key(entry.index);
    const char* name = api().get_blend_func_name(entry.index);
    // A null pointer must stop the test here, since strlen below would read through it.
    ASSERT_NE(key, nullptr);
    ASSERT_NE(name, nullptr);
    // Both sides include the terminating zero: four characters and the terminator make 5, so a
    // longer or shorter key fails.
    EXPECT_EQ(std::string(key, std::strlen(key) + 1), std::string(entry.key, 5));
    EXPECT_EQ(std::string(name, std::strlen(name) + 1), entry.name_bytes + '\0');
  }
  EXPECT_EQ(api().get_blend_func_count(), static_cast<std::int32_t>(std::size(kCatalogue)));
  EXPECT_EQ(api().get_blend_func_count(), static_cast<std::int32_t>(std::size(kCatalogue)));
}

TEST(Catalogue, SameIndexGivesTheSameAddress) {
  for (const auto& entry : kCatalogue) {
    EXPECT_EQ(api().get_blend_func_key(entry.index), api().get_blend_func_key(entry.index));
    EXPECT_EQ(api().get_blend_func_name(entry.index), api().get_blend_func_name(entry.index));
  }
  // Two different indices that are not modes share one empty name at one address.
  EXPECT_EQ(api().get_blend_func_name(first_non_mode()), api().get_blend_func_name(-1));
}

// 513 has a low byte of 1, so an index cut to 8 bits would pass for mode 1.
TEST(Catalogue, IndicesThatAreNotModesGiveNullKeyAndEmptyName) {
  // 256 has a low byte of 0: the whole 32-bit value must be compared.
  for (const int index : {first_non_mode(), -1, 256, 512 + 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(api().get_blend_func_key(index), nullptr);
    const char* name = api().get_blend_func_name(index);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name[0], '\0');
  }
}

}  // namespace
}  // namespace lightblend::test
