// Resource tables: ids that say nothing of one another, and the bounds on what one table
// (one page) may hold.

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "platform/resources.h"

namespace {

using platform::ResourceTable;

// Reports whatever size it is given and allocates nothing of that size, so the byte bound of
// 268435456 can be reached without using that much memory.
class Sized final : public platform::Resource {
 public:
  explicit Sized(std::uint64_t bytes) : m_bytes(bytes) {}
  std::uint64_t bytes() const override { return m_bytes; }

 private:
  std::uint64_t m_bytes;
};

TEST(ResourceIds, AreNeverZeroNeverRepeatedAndNotInOrder) {
  ResourceTable a, b;
  std::set<platform::ResourceId> seen;
  std::vector<platform::ResourceId> in_order;
  for (int i = 0; i < 2000; ++i) {
    // Odd turns add to a and even turns to b, while one set collects the ids of both, so an id
    // repeated across the two tables fails as well.
    auto id = (i % 2 ? a : b).add(std::make_shared<Sized>(0));
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_NE(id.value(), 0u);
    EXPECT_TRUE(seen.insert(id.value()).second) << "handed out twice: " << id.value();
    in_order.push_back(id.value());
    if (i % 2) {
      // Table a gives up each id at once, so a closed id that was handed out again would also show
      // up as a repeat.
      ASSERT_TRUE(a.close(id.value()));
    }
  }
  // Counting up from an id finds nothing: the next id is almost never a neighbour.
  int neighbours = 0;
  // Both differences are taken because the unsigned subtraction wraps: for 130 after 100 the first
  // gives 30 and counts, while for 100 after 130 only the second does.
  for (std::size_t i = 1; i < in_order.size(); ++i)
    if (in_order[i] - in_order[i - 1] < 64 || in_order[i - 1] - in_order[i] < 64) ++neighbours;
  EXPECT_LT(neighbours, 5);
}

TEST(ResourceIds, ThePermutationIsOneToOne) {
  std::set<platform::ResourceId> seen;
  for (std::uint32_t n = 0; n < 100000; ++n)
    EXPECT_TRUE(seen.insert(platform::detail::permuted_resource_id(n)).second);
}

TEST(ResourceTable, HoldsAtMostItsCount) {
  ResourceTable table;
  std::vector<platform::ResourceId> ids;
  // Zero-byte resources leave the byte bound untouched, so only the count can cause the refusal
  // below.
  for (std::size_t i = 0; i < platform::kMaxResourcesPerTable; ++i)
    ids.push_back(table.add(std::make_shared<Sized>(0)).value());
  auto refused = table.add(std::make_shared<Sized>(0));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error().message,
      "a page may hold at most 10000 resources (images, menus, tray icons): close the ones it no longer needs");
  EXPECT_EQ(table.size(), platform::kMaxResourcesPerTable);
  EXPECT_FALSE(table.admits(1, 0).has_value());
  // Closing one makes room for one.
  ASSERT_TRUE(table.close(ids.front()));
  // With 9999 held, one more makes 10000 and fits; two would make 10001.
  EXPECT_TRUE(table.admits(1, 0).has_value());
  EXPECT_FALSE(table.admits(2, 0).has_value());
  EXPECT_TRUE(table.add(std::make_shared<Sized>(0)).has_value());
  table.clear();
  EXPECT_TRUE(table.admits(platform::kMaxResourcesPerTable, 0).has_value());
}

TEST(ResourceTable, HoldsAtMostItsBytes) {
  const std::uint64_t bound = platform::kMaxResourceBytesPerTable;
  ResourceTable table;
  auto big = table.add(std::make_shared<Sized>(bound - 100));
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(table.add(std::make_shared<Sized>(100)).has_value());  // exactly full
  EXPECT_EQ(table.bytes(), bound);
  auto refused = table.add(std::make_shared<Sized>(1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "a page may hold at most 268435456 bytes of resources: it holds 268435456 and "
            "this needs 1 more; close the ones it no longer needs");
  // A full table still takes a resource of zero bytes, since the total stays at the bound and does
  // not pass it.
  EXPECT_TRUE(table.add(std::make_shared<Sized>(0)).has_value());
  ASSERT_TRUE(table.close(big.value()));
  EXPECT_EQ(table.bytes(), 100u);
  // The 100 bytes still held plus bound - 100 fill the table exactly again, which shows that
  // closing gave back the full size.
  EXPECT_TRUE(table.add(std::make_shared<Sized>(bound - 100)).has_value());
  // A single resource larger than the bound never fits.
  table.clear();
  EXPECT_EQ(table.bytes(), 0u);
  // The table is empty here, so the refusal comes from the resource's own size.
  EXPECT_FALSE(table.add(std::make_shared<Sized>(bound + 1)).has_value());
}

}  // namespace
