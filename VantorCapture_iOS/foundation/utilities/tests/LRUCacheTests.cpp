/*
 * Checks the order and the evictions of both caches by comparing the SKUs they hold, newest first.
 * The plain cache keeps duplicates, while the uniquing one replaces an element with the same id().
 */
#include <App/Utilities/LRUCache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An element with an identity apart from its contents (as lenses by SKU).
struct Lens {
    std::string sku;
    int revision = 0;
    // UniquingLRUCache compares by this, so lenses that differ only in revision count as the same,
    // although == tells them apart.
    const std::string &id() const { return sku; }
    bool operator==(const Lens &) const = default;
};

std::vector<std::string> skus(const std::vector<Lens> &lenses)
{
    std::vector<std::string> out;
    for (const auto &l : lenses)
        out.push_back(l.sku);
    return out;
}

// As cache contents, "A" is the newest and "E" the first to be dropped.
const std::vector<Lens> kFive{{"A"}, {"B"}, {"C"}, {"D"}, {"E"}};

}  // namespace

TEST(LRUCache, InsertDropsTheOldest)
{
    app::LRUCache<Lens> cache(5, kFive);
    cache.insert({"F"});
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"F", "A", "B", "C", "D"}));
    cache.insert({"F"});  // not uniquing: kept twice
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"F", "F", "A", "B", "C"}));
}

TEST(LRUCache, CreationKeepsTheFirstCapacityElements)
{
    app::LRUCache<Lens> cache(5, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}});
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(LRUCache, CapacityZeroAndOverfullLists)
{
    app::LRUCache<Lens> none(0);
    // Capacity 0 has to return early: the trim to capacity - 1 would wrap around to a huge count.
    none.insert({"A"});
    EXPECT_TRUE(none.elements().empty());

    app::LRUCache<Lens> cache(2);
    cache.setElements(kFive);  // set as it is
    // Five elements are cut to one, "A", before "F" goes in front.
    cache.insert({"F"});       // trimmed back to the capacity
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"F", "A"}));
}

TEST(UniquingLRUCache, ReinsertMovesToTheFrontWithoutEvicting)
{
    app::UniquingLRUCache<Lens> cache(5, kFive);
    cache.insert({"C", 2});
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"C", "A", "B", "D", "E"}));
    EXPECT_EQ(cache.elements().front().revision, 2);  // the new element replaces the old
    // "F" is new to the full cache, so this time the oldest, "E", is dropped.
    cache.insert({"F"});
    EXPECT_EQ(skus(cache.elements()), (std::vector<std::string>{"F", "C", "A", "B", "D"}));
}
