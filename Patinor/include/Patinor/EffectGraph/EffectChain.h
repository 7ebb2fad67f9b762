#pragma once
// An effect chain: the ordered effect nodes one look applies, first to last, to every
// frame or image, and its stored form (EffectChainConfig), the chain JSON:
//
//   {"effects":[{"name":"grain","attributes":{"grain_roughness":{"type":"float","value":0.5}, …}}, …]}
//
// nodes in chain order, each in the node form of EffectNode.h with every attribute.
//
// Reading keeps what it can: a node that cannot be read (an unknown name, a bad
// attribute, a frame layout the frame system refuses) is left out and reported with its
// index, the others are kept in order. A list of more than EffectChainLimits::kMaxEffects
// nodes is refused whole before any node is made.
// Text that is no JSON, or a top level without an "effects" array, reads as an empty
// chain with the reason. Writing a value JSON cannot hold (a NaN) is an error, never
// an empty text.
//
// The effect clock (EffectClock) animates the nodes: a render filter writes its time
// into every pass and advances it after each frame; configure() sets it back to 0.
// Chains share the process-wide clock unless made with a clock of their own.
//
// Thread rules: the list is not locked; it is changed and read on its owner's thread
// (the thread that renders with it). The clock and the global intensity are atomic
// and may be read and written from any thread. Noise caches are cleared by barrier
// blocks on their own queues.

#include <Patinor/EffectGraph/EffectNode.h>
#include <Patinor/EffectGraph/SnapPoints.h>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

// The time that animates the effect nodes, in seconds of 1/30 s frames.
class EffectClock {
public:
    // The step one rendered frame advances the clock by (at speed 1).
    static constexpr float kFrameTimeIncrement = 0.0333f;
    // The clock every chain uses unless it is given its own.
    static const std::shared_ptr<EffectClock> &shared();

    float time() const { return time_.load(std::memory_order_relaxed); }
    void set(float time) { time_.store(time, std::memory_order_relaxed); }
    // Adds `step` in one atomic step (two filters advancing at once lose neither step).
    void advance(float step) { time_.fetch_add(step, std::memory_order_relaxed); }

private:
    std::atomic<float> time_{0};
};

class EffectChainConfig;

// What one chain may cost: at most kMaxEffects nodes, and for a frame a working set (the
// render filter's scratch copy of the frame and every node's working textures) of at
// most kMaxWorkingBytes. A chain beyond either is refused with the limit it passed.
struct EffectChainLimits {
    static constexpr std::size_t kMaxEffects = 256;
    static constexpr std::size_t kMaxWorkingBytes = std::size_t(1) << 30;
};

// A frame the chain refuses to render: what its working set would be, and the limit.
struct EffectChainFrameRefusal {
    std::size_t width = 0, height = 0;
    std::size_t workingBytes = 0;
    std::size_t limit = EffectChainLimits::kMaxWorkingBytes;
    // "The effects need 1730 MiB of working memory for a 1920 x 1080 frame; the limit is 1024 MiB."
    std::string description() const;
    bool operator==(const EffectChainFrameRefusal &) const = default;
};

class EffectChain : public SnapPointProvider {
public:
    // An empty chain on the shared clock.
    EffectChain();
    // An empty chain on `clock` (a clock of its own; null: the shared one).
    explicit EffectChain(std::shared_ptr<EffectClock> clock);
    // Empties the noise caches of its nodes.
    ~EffectChain() override;
    EffectChain(const EffectChain &) = delete;
    EffectChain &operator=(const EffectChain &) = delete;

    // The intensity of every chain, 0.5 at start; render filters write it (as a float)
    // into argument 1 of the global arguments of every frame.
    static double globalIntensity();
    static void setGlobalIntensity(double intensity);

    const std::vector<EffectNode::Ptr> &effects() const { return effects_; }
    // Null entries are left out.
    void setEffects(std::vector<EffectNode::Ptr> effects);
    const std::shared_ptr<EffectClock> &clock() const { return clock_; }

    // Empties the old nodes' noise caches, sets the clock to 0 and takes the
    // configuration's nodes as they are (shared, not copied).
    void configure(const EffectChainConfig &config);
    // Empties the noise caches of the nodes (asynchronously, on each cache's queue).
    void clearCaches();
    void add(EffectNode::Ptr effect);
    // Outside the list: nothing changes (false).
    bool remove(std::ptrdiff_t at);
    // `at` from 0 to the count (the count appends); otherwise nothing changes (false).
    bool insert(EffectNode::Ptr effect, std::ptrdiff_t at);
    // Empties the list; caches are not touched.
    void clear();

    // The chain JSON of the current list.
    std::expected<std::string, AttributeEncodingError> toJSONString() const;

    // The working set of a frame of width × height: the scratch copy of the frame
    // (4 bytes a pixel) and the nodes' working textures.
    std::size_t workingBytes(std::size_t width, std::size_t height) const;
    // Whether a frame of that size may be rendered (the working set within the limit).
    std::expected<void, EffectChainFrameRefusal> checkFrame(std::size_t width, std::size_t height) const;

    // The shake offset of the first node that has one (the frame system), else (0, 0).
    Float2 positionOffset() const;

    // The snap points of the nodes that provide them, in chain order; a new list each call.
    std::shared_ptr<SafeArray<HorizontalSnapPoint>> horizontalSnapPoints() const override;
    std::shared_ptr<SafeArray<VerticalSnapPoint>> verticalSnapPoints() const override;

private:
    std::shared_ptr<EffectClock> clock_;
    std::vector<EffectNode::Ptr> effects_;
};

// A node that could not be read: its index in the stored list and why.
struct SkippedEffect {
    std::size_t index = 0;
    EffectDecodingError error;
    bool operator==(const SkippedEffect &) const = default;
};

struct EffectChainRead;

class EffectChainConfig {
public:
    EffectChainConfig() = default;
    explicit EffectChainConfig(std::vector<EffectNode::Ptr> effects) : effects(std::move(effects)) {}

    std::vector<EffectNode::Ptr> effects;

    std::expected<nlohmann::json, AttributeEncodingError> toJson() const;
    std::expected<std::string, AttributeEncodingError> toJsonText() const;
    // Reads chain JSON; says which nodes were left out and why the whole failed.
    static EffectChainRead read(std::string_view jsonData);
    static EffectChainRead fromJson(const nlohmann::json &json);
    // As read(), the reasons written to the framework's log; never fails.
    static EffectChainConfig fromJsonData(std::string_view jsonData);
};

struct EffectChainRead {
    EffectChainConfig config;
    // The text as a whole could not be read (the chain is empty).
    std::optional<EffectDecodingError> failure;
    std::vector<SkippedEffect> skipped;
    bool complete() const { return !failure && skipped.empty(); }
};

}  // namespace patinor
