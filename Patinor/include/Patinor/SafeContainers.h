#pragma once
// Containers written from one thread and read from others while frames render. Each
// owns a private concurrent dispatch queue: reads run synchronously on it, side by
// side; writes are asynchronous barrier blocks, so a write runs alone, after every
// block submitted before it and before every block submitted after it. A read
// submitted after a write (from any thread) sees it; writes run in submission order;
// a writer never waits.
//
// Create them with make(). Write blocks hold the container's storage weakly: a write
// still pending when the last owner lets go is dropped and does not keep the
// container alive.
//
// Thread rules: every member may be called from any thread. dict() and array() read
// the storage without the queue: only when no write can be pending or running.

#include <Platform/Dispatch/Dispatch.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace patinor {

namespace detail {
// Runs a read on the queue; on the queue itself (a nested read) runs it in place.
inline void readOn(platform::dispatch::Queue &queue, const std::function<void()> &block)
{
    if (!queue.sync(block))
        block();
}
inline void exclusiveOn(platform::dispatch::Queue &queue, const std::function<void()> &block)
{
    if (!queue.syncBarrier(block))
        block();
}
}  // namespace detail

inline constexpr const char *kSafeDictionaryQueueLabel = "com.vantor.patinor.safedictionary";
inline constexpr const char *kSafeArrayQueueLabel = "com.vantor.patinor.safearray";

template<typename Key, typename Value, typename Hash = std::hash<Key>>
class SafeDictionary {
public:
    using Map = std::unordered_map<Key, Value, Hash>;

    static std::shared_ptr<SafeDictionary> make(Map contents = {})
    {
        return std::shared_ptr<SafeDictionary>(new SafeDictionary(std::move(contents)));
    }

    // The value under the key, or none.
    std::optional<Value> get(const Key &key) const
    {
        std::optional<Value> value;
        detail::readOn(*queue_, [&] {
            const auto it = dict_->find(key);
            if (it != dict_->end())
                value = it->second;
        });
        return value;
    }

    // Stores the value under the key; none removes the key. Returns at once.
    void set(Key key, std::optional<Value> value)
    {
        queue_->asyncBarrier([weak = std::weak_ptr<Map>(dict_), key = std::move(key), value = std::move(value)]() mutable {
            if (auto dict = weak.lock()) {
                if (value)
                    dict->insert_or_assign(std::move(key), std::move(*value));
                else
                    dict->erase(key);
            }
        });
    }

    // Lets `change` edit the value under the key (none: absent; setting none removes
    // it), as one step: no other write can come between its read and its write.
    // Waits for the writes queued before it.
    template<typename F>
    void modify(const Key &key, F &&change)
    {
        detail::exclusiveOn(*queue_, [&] {
            std::optional<Value> value;
            const auto it = dict_->find(key);
            if (it != dict_->end())
                value = it->second;
            change(value);
            if (value)
                dict_->insert_or_assign(key, std::move(*value));
            else if (it != dict_->end())
                dict_->erase(it);
        });
    }

    std::vector<Key> keys() const
    {
        std::vector<Key> keys;
        detail::readOn(*queue_, [&] {
            keys.reserve(dict_->size());
            for (const auto &entry : *dict_)
                keys.push_back(entry.first);
        });
        return keys;
    }

    // The contents as they are now, read after the writes queued before.
    Map snapshot() const
    {
        Map contents;
        detail::readOn(*queue_, [&] { contents = *dict_; });
        return contents;
    }
    // A new container (with its own queue) holding the contents as they are now.
    std::shared_ptr<SafeDictionary> copy() const { return make(snapshot()); }

    const Map &dict() const { return *dict_; }

private:
    explicit SafeDictionary(Map contents)
        : queue_(platform::dispatch::Queue::makeConcurrent(kSafeDictionaryQueueLabel)),
          dict_(std::make_shared<Map>(std::move(contents)))
    {
    }

    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::shared_ptr<Map> dict_;
};

template<typename Element>
class SafeArray {
public:
    static std::shared_ptr<SafeArray> make(std::vector<Element> contents = {})
    {
        return std::shared_ptr<SafeArray>(new SafeArray(std::move(contents)));
    }

    std::size_t count() const
    {
        std::size_t n = 0;
        detail::readOn(*queue_, [&] { n = array_->size(); });
        return n;
    }
    bool isEmpty() const { return count() == 0; }
    // The element at `index`, read atomically; none when the index is past the end.
    std::optional<Element> at(std::size_t index) const
    {
        std::optional<Element> element;
        detail::readOn(*queue_, [&] {
            if (index < array_->size())
                element = (*array_)[index];
        });
        return element;
    }

    std::shared_ptr<SafeArray> copy() const { return make(snapshot()); }

    void append(Element element)
    {
        write([element = std::move(element)](std::vector<Element> &a) mutable { a.push_back(std::move(element)); });
    }
    void append(std::vector<Element> elements)
    {
        write([elements = std::move(elements)](std::vector<Element> &a) mutable {
            a.insert(a.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
        });
    }
    // Takes a snapshot of `other` now, on the caller's thread, and appends it.
    void append(const SafeArray &other) { append(other.snapshot()); }

    // Removes the first element; an empty list stays empty.
    void removeFirst()
    {
        write([](std::vector<Element> &a) {
            if (!a.empty())
                a.erase(a.begin());
        });
    }
    // Removes every element and releases the storage.
    void clear()
    {
        write([](std::vector<Element> &a) { std::vector<Element>().swap(a); });
    }

    SafeArray &operator+=(std::vector<Element> elements)
    {
        append(std::move(elements));
        return *this;
    }
    SafeArray &operator+=(const SafeArray &other)
    {
        append(other);
        return *this;
    }

    const std::vector<Element> &array() const { return *array_; }

private:
    std::vector<Element> snapshot() const
    {
        std::vector<Element> elements;
        detail::readOn(*queue_, [&] { elements = *array_; });
        return elements;
    }

    explicit SafeArray(std::vector<Element> contents)
        : queue_(platform::dispatch::Queue::makeConcurrent(kSafeArrayQueueLabel)),
          array_(std::make_shared<std::vector<Element>>(std::move(contents)))
    {
    }

    template<typename F>
    void write(F &&change)
    {
        queue_->asyncBarrier(
            [weak = std::weak_ptr<std::vector<Element>>(array_), change = std::forward<F>(change)]() mutable {
                if (auto array = weak.lock())
                    change(*array);
            });
    }

    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::shared_ptr<std::vector<Element>> array_;
};

}  // namespace patinor
