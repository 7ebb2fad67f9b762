/*
 * Keeps an ordered list of effect nodes, answers questions about the list as a whole, and converts
 * it to and from JSON. Every way into the list drops or refuses null nodes, which lets the loops
 * use each node without a check. Optional abilities, such as noise caches, snap points or a
 * position offset, are found by casting each node's effect. Reading separates a failure of the
 * whole document from single effects that are left out, so one bad entry does not lose the others.
 */
#include <Patinor/EffectGraph/EffectChain.h>

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/MetalCore.h>

#include <Platform/Log/Log.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace patinor {
namespace {

using json = nlohmann::json;
using Failure = EffectDecodingError::Failure;

std::atomic<double> &globalIntensityStore()
{
    // The initial value is 0.5. Relaxed ordering is enough for its readers and writers, because
    // the number stands alone and no other data is published through it.
    static std::atomic<double> intensity{0.5};
    return intensity;
}

void clearNoiseCaches(const std::vector<EffectNode::Ptr> &effects)
{
    for (const auto &node : effects)
        if (auto *cachable = dynamic_cast<NoiseCachable *>(node->effect().get()))
            cachable->noiseCache->clear();
}

// Collects the points of every effect that provides them, in chain order. The callback's result is
// dereferenced at once, so a provider has to return a non-null list.
template<typename Point, typename Get>
std::shared_ptr<SafeArray<Point>> gather(const std::vector<EffectNode::Ptr> &effects, Get get)
{
    auto points = SafeArray<Point>::make();
    for (const auto &node : effects)
        if (const auto *provider = dynamic_cast<const SnapPointProvider *>(node->effect().get()))
            points->append(*get(*provider));
    return points;
}

}  // namespace

const std::shared_ptr<EffectClock> &EffectClock::shared()
{
    // The pointer is allocated and never freed, so the clock outlives static objects that may
    // still use it while the program exits.
    static const std::shared_ptr<EffectClock> &clock = *new std::shared_ptr<EffectClock>(std::make_shared<EffectClock>());
    return clock;
}

EffectChain::EffectChain() : EffectChain(nullptr) {}

// A null clock selects the shared one, so chains built without a clock all use the same time.
EffectChain::EffectChain(std::shared_ptr<EffectClock> clock)
    : clock_(clock ? std::move(clock) : EffectClock::shared())
{
}

// The nodes are shared pointers and can outlive the chain, so their caches are emptied here and
// not left to the nodes' own destruction.
EffectChain::~EffectChain() { clearNoiseCaches(effects_); }

double EffectChain::globalIntensity() { return globalIntensityStore().load(std::memory_order_relaxed); }
void EffectChain::setGlobalIntensity(double intensity)
{
    globalIntensityStore().store(intensity, std::memory_order_relaxed);
}

void EffectChain::setEffects(std::vector<EffectNode::Ptr> effects)
{
    std::erase(effects, nullptr);
    effects_ = std::move(effects);
}

// The caches are cleared before the list is replaced, since afterwards the old nodes can no longer
// be reached from here. Setting the clock to 0 also affects any other chain that shares it.
void EffectChain::configure(const EffectChainConfig &config)
{
    clearNoiseCaches(effects_);
    clock_->set(0);
    setEffects(config.effects);
}

void EffectChain::clearCaches() { clearNoiseCaches(effects_); }

void EffectChain::add(EffectNode::Ptr effect)
{
    if (effect)
        effects_.push_back(std::move(effect));
}

// The index is signed so that a negative one can be refused instead of wrapping to a huge value.
// With three effects, 0 to 2 are accepted.
bool EffectChain::remove(std::ptrdiff_t at)
{
    if (at < 0 || at >= static_cast<std::ptrdiff_t>(effects_.size()))
        return false;
    effects_.erase(effects_.begin() + at);
    return true;
}

// One position more than in remove() is valid: with three effects, 3 appends at the end.
bool EffectChain::insert(EffectNode::Ptr effect, std::ptrdiff_t at)
{
    if (!effect || at < 0 || at > static_cast<std::ptrdiff_t>(effects_.size()))
        return false;
    effects_.insert(effects_.begin() + at, std::move(effect));
    return true;
}

void EffectChain::clear() { effects_.clear(); }

std::expected<std::string, AttributeEncodingError> EffectChain::toJSONString() const
{
    return EffectChainConfig(effects_).toJsonText();
}

std::string EffectChainFrameRefusal::description() const
{
    constexpr std::size_t MiB = std::size_t(1) << 20;
    // The need is rounded up and the limit down, so a refusal does not show two equal numbers: a
    // need of 1048577 bytes reads as 2 MiB against a limit of 1048576 bytes, shown as 1 MiB.
    return "The effects need " + std::to_string((workingBytes + MiB - 1) / MiB) + " MiB of working memory for a " +
           std::to_string(width) + " x " + std::to_string(height) + " frame; the limit is " +
           std::to_string(limit / MiB) + " MiB.";
}

std::size_t EffectChain::workingBytes(std::size_t width, std::size_t height) const
{
    // Sizes come from textures, so no product overflows; the sum saturates all the same.
    const auto add = [](std::size_t a, std::size_t b) {
        // Compares with the space left before adding, because the sum itself would wrap. A
        // saturated total stays at the maximum and so cannot pass as a small one.
        return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
    };
    // Starts with one frame at 4 bytes per pixel, so even an empty chain has a cost: 1920 x 1080
    // gives 8294400 bytes.
    std::size_t total = width * height * 4;
    for (const auto &node : effects_)
        total = add(total, node->workingBytes(width, height));
    return total;
}

std::expected<void, EffectChainFrameRefusal> EffectChain::checkFrame(std::size_t width, std::size_t height) const
{
    const auto bytes = workingBytes(width, height);
    // A need exactly equal to the limit is accepted.
    if (bytes <= EffectChainLimits::kMaxWorkingBytes)
        return {};
    return std::unexpected(EffectChainFrameRefusal{width, height, bytes, EffectChainLimits::kMaxWorkingBytes});
}

// The first effect in the chain that provides an offset decides, and offsets of later ones are
// neither added nor looked at. Without a provider the result is a default Float2.
Float2 EffectChain::positionOffset() const
{
    for (const auto &node : effects_)
        if (const auto *provider = dynamic_cast<const PositionOffsetProvider *>(node->effect().get()))
            return provider->positionOffset();
    return {};
}

std::shared_ptr<SafeArray<HorizontalSnapPoint>> EffectChain::horizontalSnapPoints() const
{
    return gather<HorizontalSnapPoint>(effects_, [](const SnapPointProvider &p) { return p.horizontalSnapPoints(); });
}

std::shared_ptr<SafeArray<VerticalSnapPoint>> EffectChain::verticalSnapPoints() const
{
    return gather<VerticalSnapPoint>(effects_, [](const SnapPointProvider &p) { return p.verticalSnapPoints(); });
}

// Writing is all or nothing, unlike reading: the first node that cannot be encoded ends the call
// with its error, so no shortened chain is saved unnoticed.
std::expected<json, AttributeEncodingError> EffectChainConfig::toJson() const
{
    json list = json::array();
    for (const auto &node : effects) {
        auto encoded = node->toJson();
        if (!encoded)
            return std::unexpected(encoded.error());
        list.push_back(std::move(*encoded));
    }
    return json{{"effects", std::move(list)}};
}

std::expected<std::string, AttributeEncodingError> EffectChainConfig::toJsonText() const
{
    auto j = toJson();
    if (!j)
        return std::unexpected(j.error());
    return j->dump();
}

EffectChainRead EffectChainConfig::read(std::string_view jsonData)
{
    const auto j = parseJsonText(jsonData);
    if (!j)
        return {{}, EffectDecodingError{Failure::malformedJson, "", "The data is not valid JSON."}, {}};
    return fromJson(*j);
}

// Problems with the document itself set failure and return before any node is decoded, so config
// is then empty. A bad entry only goes to skipped, and the remaining effects keep their relative
// order.
EffectChainRead EffectChainConfig::fromJson(const json &j)
{
    EffectChainRead out;
    if (!j.is_object()) {
        out.failure = EffectDecodingError{Failure::wrongType, "", "An effect chain is not a JSON object."};
        return out;
    }
    const auto list = j.find("effects");
    if (list == j.end()) {
        out.failure = EffectDecodingError{Failure::missingKey, "effects", "No value for key \"effects\"."};
        return out;
    }
    if (!list->is_array()) {
        out.failure = EffectDecodingError{Failure::wrongType, "effects", "Value for key \"effects\" has the wrong type."};
        return out;
    }
    // Checked before the loop, so an oversized list costs no node decoding.
    if (list->size() > EffectChainLimits::kMaxEffects) {
        out.failure = EffectDecodingError{Failure::tooManyEffects, "effects",
                                          "The chain holds " + std::to_string(list->size()) + " effects; at most " +
                                              std::to_string(EffectChainLimits::kMaxEffects) + " are allowed."};
        return out;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto node = EffectNode::fromJson((*list)[i]);
        if (node) {
            out.config.effects.push_back(std::move(*node));
            continue;
        }
        auto error = node.error();
        // Puts the position in the list before the node's own path. An error at path "a" in the
        // third entry becomes "effects.2.a", and one with an empty path becomes "effects.2".
        error.codingPath = "effects." + std::to_string(i) + (error.codingPath.empty() ? "" : "." + error.codingPath);
        out.skipped.push_back({i, std::move(error)});
    }
    return out;
}

// For callers that only want a usable chain: problems are logged and not returned, and a failed
// read gives an empty configuration. Use read() where the two must be told apart.
EffectChainConfig EffectChainConfig::fromJsonData(std::string_view jsonData)
{
    auto result = read(jsonData);
    const auto &log = OSLogging::patinor();
    if (result.failure)
        log.error("Effect chain not read ({}): {}", result.failure->codingPath, result.failure->description);
    for (const auto &skipped : result.skipped)
        log.error("Effect {} of the chain left out ({}): {}", skipped.index, skipped.error.codingPath,
                  skipped.error.description);
    return std::move(result.config);
}

}  // namespace patinor
