#pragma once
// Observable values: streams of values with operators, signal pipes, observable
// properties (read-only views and mutable ones), bindings, commands and delivery on
// the main queue.
//
// Delivery rules:
// - A Stream is a recipe: start() subscribes and returns a Disposable; nothing is
//   delivered after the stream completes or after dispose() returned on the
//   disposing thread (a delivery already running on another thread finishes).
// - A Property has a current value. Its producer() first delivers the current
//   value, then every later assignment, repeats included, with no gap and no
//   duplicate even when values are set from other threads while it starts.
// - Sending into a pipe and setting a property may happen from any thread. Each
//   pipe/property delivers one value at a time, in the order the values were sent
//   (a per-pipe recursive lock is held while observers run: an observer may send
//   into the same pipe, and must not wait for another thread that sends into it).
// - observeOnMain() delivers on the main thread (platform::dispatch::MainQueue):
//   at once when the value arrives on the main thread with nothing of this
//   stream queued, otherwise through the main queue, keeping the order.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::reactive {

using Unit = std::monostate;

// A handle that ends a subscription. Copies share one state; dispose() runs the
// cleanup once, on the first call.
class Disposable {
public:
    Disposable();
    explicit Disposable(std::function<void()> onDispose);
    void dispose() const;
    bool isDisposed() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// Disposes everything added to it when destroyed (or when dispose() is called);
// what is added after that is disposed at once.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime();
    void add(Disposable d);
    void dispose();

private:
    std::mutex mutex_;
    std::vector<Disposable> items_;
    bool ended_ = false;
};

namespace detail {

// Runs `work` on the main thread: at once when called there and `pending` is 0,
// otherwise queued on the main queue (pending counts queued work, keeping order).
void runOnMain(const std::shared_ptr<std::atomic<int>> &pending, std::function<void()> work);
bool isMainThread();

template<typename T>
struct Sink {
    std::function<void(const T &)> value;
    std::function<void()> completed;
};

// One subscription's state: a disposed flag and the upstream cleanups.
struct Link {
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::vector<Disposable> upstream;
    void add(Disposable d)
    {
        std::unique_lock lock(mutex);
        if (ended) {
            lock.unlock();
            d.dispose();
            return;
        }
        upstream.push_back(std::move(d));
    }
    void end()
    {
        if (ended.exchange(true))
            return;
        std::vector<Disposable> items;
        {
            std::lock_guard lock(mutex);
            items.swap(upstream);
        }
        for (auto &d : items)
            d.dispose();
    }
};

// The shared state of a pipe or property: observers and, for properties, the value.
template<typename T>
struct Hub {
    struct Observer {
        Sink<T> sink;
        std::atomic<bool> active{true};
    };
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    std::optional<T> current;  // properties only
    bool completed = false;
    Lifetime bindings;  // sources feeding a property, ended with it

    void send(const T &v, bool store)
    {
        std::lock_guard lock(mutex);
        if (completed)
            return;
        if (store)
            current = v;
        auto snapshot = observers;
        for (auto &o : snapshot)
            if (o->active && o->sink.value)
                o->sink.value(v);
    }
    void complete()
    {
        std::lock_guard lock(mutex);
        if (completed)
            return;
        completed = true;
        auto snapshot = std::move(observers);
        observers.clear();
        for (auto &o : snapshot)
            if (o->active.exchange(false) && o->sink.completed)
                o->sink.completed();
    }
    // Adds an observer; with `withCurrent` it first gets the current value, under
    // the same lock as sends, so no value is lost or seen twice.
    Disposable observe(Sink<T> sink, bool withCurrent)
    {
        std::lock_guard lock(mutex);
        auto o = std::make_shared<Observer>();
        o->sink = std::move(sink);
        if (withCurrent && current && o->sink.value)
            o->sink.value(*current);
        if (completed) {
            if (o->sink.completed)
                o->sink.completed();
            return Disposable();
        }
        observers.push_back(o);
        std::weak_ptr<Hub> weak = self;
        std::weak_ptr<Observer> weakObserver = o;  // the hub alone owns its observers
        return Disposable([weak, weakObserver] {
            auto o = weakObserver.lock();
            if (!o)
                return;
            o->active = false;
            if (auto hub = weak.lock()) {
                std::lock_guard lock(hub->mutex);
                std::erase(hub->observers, o);
            }
        });
    }
    std::weak_ptr<Hub> self;

    static std::shared_ptr<Hub> make()
    {
        auto hub = std::make_shared<Hub>();
        hub->self = hub;
        return hub;
    }
};

template<typename T>
struct IsOptional : std::false_type {};
template<typename U>
struct IsOptional<std::optional<U>> : std::true_type {
    using Inner = U;
};

}  // namespace detail

template<typename T>
class Stream {
public:
    using Value = T;
    using Subscribe = std::function<Disposable(detail::Sink<T>)>;

    explicit Stream(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}

    // A stream that completes at once without values.
    static Stream empty()
    {
        return Stream([](detail::Sink<T> sink) {
            if (sink.completed)
                sink.completed();
            return Disposable();
        });
    }

    // Starts observing. The handlers run on the thread that delivers (see the file's
    // rules); onCompleted runs once when the stream ends by itself.
    Disposable start(std::function<void(const T &)> onValue, std::function<void()> onCompleted = {}) const
    {
        auto link = std::make_shared<detail::Link>();
        detail::Sink<T> sink{
            [link, onValue = std::move(onValue)](const T &v) {
                if (!link->ended && onValue)
                    onValue(v);
            },
            [link, onCompleted = std::move(onCompleted)] {
                if (link->ended.exchange(true))
                    return;
                if (onCompleted)
                    onCompleted();
                std::vector<Disposable> items;
                {
                    std::lock_guard lock(link->mutex);
                    items.swap(link->upstream);
                }
                for (auto &d : items)
                    d.dispose();
            }};
        link->add(subscribe_(std::move(sink)));
        return Disposable([link] { link->end(); });
    }

    // Starts observing for as long as `lifetime` lives.
    void start(Lifetime &lifetime, std::function<void(const T &)> onValue, std::function<void()> onCompleted = {}) const
    {
        lifetime.add(start(std::move(onValue), std::move(onCompleted)));
    }

    template<typename F>
    auto map(F f) const -> Stream<std::decay_t<std::invoke_result_t<F, const T &>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T &>>;
        auto sub = subscribe_;
        return Stream<U>([sub, f](detail::Sink<U> down) {
            return sub(detail::Sink<T>{[f, value = down.value](const T &v) { value(f(v)); }, down.completed});
        });
    }

    Stream filter(std::function<bool(const T &)> keep) const
    {
        auto sub = subscribe_;
        return Stream([sub, keep](detail::Sink<T> down) {
            return sub(detail::Sink<T>{[keep, value = down.value](const T &v) {
                                           if (keep(v))
                                               value(v);
                                       },
                                       down.completed});
        });
    }

    // Drops a value equal to the one delivered just before it.
    Stream skipRepeats() const
    {
        auto sub = subscribe_;
        return Stream([sub](detail::Sink<T> down) {
            auto last = std::make_shared<std::optional<T>>();
            auto mutex = std::make_shared<std::mutex>();
            return sub(detail::Sink<T>{[last, mutex, value = down.value](const T &v) {
                                           {
                                               std::lock_guard lock(*mutex);
                                               if (*last && **last == v)
                                                   return;
                                               *last = v;
                                           }
                                           value(v);
                                       },
                                       down.completed});
        });
    }

    // For a stream of optionals: the present values, unwrapped.
    auto skipNil() const
    {
        static_assert(detail::IsOptional<T>::value, "skipNil needs a stream of std::optional");
        using U = typename detail::IsOptional<T>::Inner;
        auto sub = subscribe_;
        return Stream<U>([sub](detail::Sink<U> down) {
            return sub(detail::Sink<T>{[value = down.value](const T &v) {
                                           if (v)
                                               value(*v);
                                       },
                                       down.completed});
        });
    }

    // Ends (completes) when `trigger` sends a value or completes.
    template<typename S>
    Stream takeUntil(const Stream<S> &trigger) const
    {
        auto sub = subscribe_;
        return Stream([sub, trigger](detail::Sink<T> down) {
            auto link = std::make_shared<detail::Link>();
            auto finish = [link, completed = down.completed] {
                if (link->ended)
                    return;
                link->end();
                if (completed)
                    completed();
            };
            link->add(trigger.start([finish](const S &) { finish(); }, finish));
            if (link->ended)
                return Disposable();
            link->add(sub(detail::Sink<T>{[link, value = down.value](const T &v) {
                                              if (!link->ended)
                                                  value(v);
                                          },
                                          finish}));
            return Disposable([link] { link->end(); });
        });
    }

    // Delivers values and the completion on the main thread (see the file's rules).
    Stream observeOnMain() const
    {
        auto sub = subscribe_;
        return Stream([sub](detail::Sink<T> down) {
            auto pending = std::make_shared<std::atomic<int>>(0);
            auto alive = std::make_shared<std::atomic<bool>>(true);
            auto d = sub(detail::Sink<T>{[pending, alive, value = down.value](const T &v) {
                                             detail::runOnMain(pending, [alive, value, v] {
                                                 if (*alive)
                                                     value(v);
                                             });
                                         },
                                         [pending, alive, completed = down.completed] {
                                             detail::runOnMain(pending, [alive, completed] {
                                                 if (*alive && completed)
                                                     completed();
                                             });
                                         }});
            return Disposable([alive, d] {
                *alive = false;
                d.dispose();
            });
        });
    }

    Stream<Unit> mapToUnit() const
    {
        return map([](const T &) { return Unit{}; });
    }

private:
    template<typename>
    friend class Stream;
    Subscribe subscribe_;
};

// The latest value of each of two streams, once both have one.
template<typename A, typename B>
Stream<std::pair<A, B>> combineLatest(const Stream<A> &a, const Stream<B> &b)
{
    return Stream<std::pair<A, B>>([a, b](detail::Sink<std::pair<A, B>> down) {
        struct Shared {
            std::recursive_mutex mutex;
            std::optional<A> a;
            std::optional<B> b;
            int done = 0;
        };
        auto s = std::make_shared<Shared>();
        auto sendBoth = [s, value = down.value] {
            if (s->a && s->b)
                value({*s->a, *s->b});
        };
        auto complete = [s, completed = down.completed] {
            std::lock_guard lock(s->mutex);
            if (++s->done == 2 && completed)
                completed();
        };
        auto link = std::make_shared<detail::Link>();
        link->add(a.start(
            [s, sendBoth](const A &v) {
                std::lock_guard lock(s->mutex);
                s->a = v;
                sendBoth();
            },
            complete));
        link->add(b.start(
            [s, sendBoth](const B &v) {
                std::lock_guard lock(s->mutex);
                s->b = v;
                sendBoth();
            },
            complete));
        return Disposable([link] { link->end(); });
    });
}

// The sending end of a pipe.
template<typename T>
class Input {
public:
    void send(const T &v) const { hub_->send(v, false); }
    void sendCompleted() const { hub_->complete(); }

private:
    template<typename U>
    friend std::pair<Stream<U>, Input<U>> pipe();
    explicit Input(std::shared_ptr<detail::Hub<T>> hub) : hub_(std::move(hub)) {}
    std::shared_ptr<detail::Hub<T>> hub_;
};

// A signal pipe: values sent into the input reach the stream's current observers.
// The stream does not keep the pipe alive beyond its input; once the input is gone
// (and nothing else holds the pipe) observers simply receive nothing more.
template<typename T>
std::pair<Stream<T>, Input<T>> pipe()
{
    auto hub = detail::Hub<T>::make();
    std::weak_ptr<detail::Hub<T>> weak = hub;
    Stream<T> stream([weak](detail::Sink<T> sink) {
        if (auto h = weak.lock())
            return h->observe(std::move(sink), false);
        if (sink.completed)
            sink.completed();
        return Disposable();
    });
    return {stream, Input<T>(hub)};
}

template<typename T>
class MutableProperty;

// A read-only observable value. Copies share one storage: a view made from a
// MutableProperty sees the same current value and the same assignments.
template<typename T>
class Property {
public:
    // A constant.
    explicit Property(T value) : hub_(detail::Hub<T>::make()) { hub_->current = std::move(value); }

    // Starts at `initial`, then takes every value of `source` (kept observed as long
    // as the property lives).
    Property(T initial, const Stream<T> &source) : Property(std::move(initial))
    {
        std::weak_ptr<detail::Hub<T>> weak = hub_;
        hub_->bindings.add(source.start([weak](const T &v) {
            if (auto h = weak.lock())
                h->send(v, true);
        }));
    }

    T value() const
    {
        std::lock_guard lock(hub_->mutex);
        return *hub_->current;
    }
    // The current value, then every later assignment.
    Stream<T> producer() const
    {
        auto hub = hub_;
        return Stream<T>([hub](detail::Sink<T> sink) { return hub->observe(std::move(sink), true); });
    }
    // Every later assignment, without the current value.
    Stream<T> signal() const
    {
        auto hub = hub_;
        return Stream<T>([hub](detail::Sink<T> sink) { return hub->observe(std::move(sink), false); });
    }
    // Whether two handles share one storage.
    bool sameStorage(const Property &other) const { return hub_ == other.hub_; }

protected:
    friend class MutableProperty<T>;
    explicit Property(std::shared_ptr<detail::Hub<T>> hub) : hub_(std::move(hub)) {}
    std::shared_ptr<detail::Hub<T>> hub_;
};

// A settable observable value; safe to set from any thread.
template<typename T>
class MutableProperty : public Property<T> {
public:
    explicit MutableProperty(T value) : Property<T>(std::move(value)) {}

    void set(const T &v) const { this->hub_->send(v, true); }
    // One atomic read-modify-write; observers see the result once.
    template<typename F>
    void modify(F f) const
    {
        std::lock_guard lock(this->hub_->mutex);
        T v = *this->hub_->current;
        f(v);
        this->hub_->send(v, true);
    }

    // Sets the property from every value of `source` until `until` fires or the
    // property is destroyed. The returned handle ends the binding early.
    template<typename S = Unit>
    Disposable bind(const Stream<T> &source, std::optional<Stream<S>> until = std::nullopt) const
    {
        std::weak_ptr<detail::Hub<T>> weak = this->hub_;
        auto stream = until ? source.takeUntil(*until) : source;
        auto d = stream.start([weak](const T &v) {
            if (auto h = weak.lock())
                h->send(v, true);
        });
        this->hub_->bindings.add(d);
        return d;
    }

    Property<T> view() const { return Property<T>(this->hub_); }
};

// An action without input that callers execute; it runs only while enabled.
class Command {
public:
    Command(Property<bool> enabled, std::function<void()> work)
        : enabled_(std::move(enabled)), work_(std::move(work))
    {
    }
    explicit Command(std::function<void()> work) : Command(Property<bool>(true), std::move(work)) {}

    const Property<bool> &isEnabled() const { return enabled_; }
    // Runs the work when enabled; returns whether it ran.
    bool execute() const
    {
        if (!enabled_.value())
            return false;
        work_();
        return true;
    }

private:
    Property<bool> enabled_;
    std::function<void()> work_;
};

}  // namespace platform::reactive
