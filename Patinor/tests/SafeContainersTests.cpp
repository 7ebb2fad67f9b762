/*
 * Checks the ordering rules of two shared containers whose writes may still be pending when the
 * call returns. A read sees the writes submitted before it, a copy is a snapshot that later writes
 * leave alone, and modify is one undivided read and write. Some cases use a single thread, others
 * set several against each other.
 */
#include <Patinor/SafeContainers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace patinor;

TEST(SafeDictionary, ReadsSeeEarlierWrites)
{
    auto d = SafeDictionary<std::string, int>::make({{"a", 1}});
    d->set("b", 2);
    EXPECT_EQ(d->get("b"), 2);  // the write ran before this read
    // Writing nullopt removes the key; it does not store an empty value, as the key list shows.
    d->set("a", std::nullopt);
    auto keys = d->keys();
    EXPECT_EQ(keys, std::vector<std::string>{"b"});
    EXPECT_EQ(d->get("a"), std::nullopt);

    auto snapshot = d->copy();
    d->set("b", 20);
    d->set("c", 3);
    EXPECT_EQ(snapshot->get("b"), 2);
    EXPECT_EQ(snapshot->get("c"), std::nullopt);
    EXPECT_EQ(d->get("b"), 20);
    EXPECT_EQ(d->dict().size(), 2u);  // no write pending after the read above
}

TEST(SafeDictionary, ModifyIsOneStepAcrossThreads)
{
    auto d = SafeDictionary<int, int>::make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads of 250 steps must give exactly 1000. A separate get and set could let
            // two threads read the same count and lose a step. The key starts absent, hence
            // value_or(0).
            for (int i = 0; i < 250; ++i)
                d->modify(7, [](std::optional<int> &v) { v = v.value_or(0) + 1; });
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(d->get(7), 1000);
    d->modify(7, [](std::optional<int> &v) { v.reset(); });
    EXPECT_TRUE(d->keys().empty());
}

TEST(SafeDictionary, WritesInOrderFromOneThreadAndReadsFromOthers)
{
    auto d = SafeDictionary<int, int>::make();
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i)
            d->set(0, i);
    });
    std::thread reader([&] {
        // Below every written value, so reads that come before the first write pass too.
        int last = -1;
        for (int i = 0; i < 500; ++i) {
            const int v = d->get(0).value_or(-1);
            ASSERT_GE(v, last);  // writes run in submission order
            last = v;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(d->get(0), 499);
}

TEST(SafeArray, AppendRemoveAndSnapshots)
{
    auto a = SafeArray<int>::make({1, 2});
    a->append(3);
    *a += std::vector<int>{4, 5};
    EXPECT_EQ(a->count(), 5u);
    auto snapshot = a->copy();
    a->removeFirst();
    EXPECT_EQ(a->copy()->array(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(snapshot->array(), (std::vector<int>{1, 2, 3, 4, 5}));

    a->append(*a);  // one snapshot of itself: the list doubles once
    EXPECT_EQ(a->copy()->array(), (std::vector<int>{2, 3, 4, 5, 2, 3, 4, 5}));
    *a += *snapshot;
    // Eight elements plus the five in the snapshot, which was taken before removeFirst.
    EXPECT_EQ(a->count(), 13u);

    a->clear();
    EXPECT_TRUE(a->isEmpty());
    a->removeFirst();  // on an empty list: nothing
    EXPECT_TRUE(a->isEmpty());
}

TEST(SafeArray, PendingWritesDoNotKeepTheContainerAlive)
{
    for (int round = 0; round < 50; ++round) {
        auto a = SafeArray<std::string>::make();
        std::weak_ptr<SafeArray<std::string>> watch = a;
        a->append(std::string(100, 'x'));
        a->append(std::vector<std::string>{"y", "z"});
        a.reset();
        // The only strong pointer here was just dropped, perhaps with appends still unrun, so a
        // queued write must not own the container. Repeated rounds give that timing more chances
        // to occur.
        EXPECT_TRUE(watch.expired());
    }
}
