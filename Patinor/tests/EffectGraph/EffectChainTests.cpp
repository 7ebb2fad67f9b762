// The effect chain and its JSON: written chains read back by jq (an outside reader)
// and by the chain reader, literal chains that must read, nodes left out with their
// reason, the clock and the noise caches around configure(), the list's bounds.
#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/FilmEffectNodes.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

namespace patinor {
namespace {

using json = nlohmann::json;
using Failure = EffectDecodingError::Failure;

EffectNode::Ptr makeChainNode(EffectNodeType type)
{
    auto node = EffectNode::make(type);
    EXPECT_TRUE(node.has_value()) << rawValue(type);
    return node ? *node : nullptr;
}

// What jq prints for a filter over a file (its standard output, trailing newline cut).
std::string jqOutput(const std::filesystem::path &file, const std::string &filter)
{
    const std::string command = "jq -c '" + filter + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(EffectChainJson, AnEmptyChainWritesAnEmptyList)
{
    EffectChain chain;
    EXPECT_EQ(chain.toJSONString(), std::string(R"({"effects":[]})"));
}

// Every type of the catalogue, in catalogue order, edited where it has a float to edit:
// jq reads the file and finds the names in order and an edited value, and the chain
// reader gives back the same types, order and values.
TEST(EffectChainJson, AChainOfEveryTypeRoundTripsAndJqReadsIt)
{
    EffectChain chain;
    std::vector<std::string> names;
    for (const auto type : allEffectNodeTypes()) {
        EXPECT_TRUE(isAvailable(type)) << rawValue(type);
        chain.add(makeChainNode(type));
        names.push_back(std::string(rawValue(type)));
    }
    ASSERT_EQ(chain.effects().size(), 32u);
    // An edited value of the vignette (a type that takes attributes).
    auto &vignette = *std::find_if(chain.effects().begin(), chain.effects().end(),
                                   [](const auto &n) { return n->type() == EffectNodeType::vignette; });
    vignette->setAttribute("vignette_intensity", AttributeValue::makeFloat(0.125f, 0, 1));

    const auto text = chain.toJSONString();
    ASSERT_TRUE(text.has_value());
    const auto file = std::filesystem::temp_directory_path() / "chain.json";
    std::ofstream(file) << *text;
    EXPECT_EQ(jqOutput(file, "[.effects[].name]"), json(names).dump());
    EXPECT_EQ(jqOutput(file, R"(.effects[] | select(.name == "vignette") | .attributes.vignette_intensity.value)"),
              "0.125");

    const auto read = EffectChainConfig::read(std::string_view(*text));
    EXPECT_TRUE(read.complete());
    ASSERT_EQ(read.config.effects.size(), chain.effects().size());
    for (std::size_t i = 0; i < read.config.effects.size(); ++i) {
        EXPECT_EQ(read.config.effects[i]->type(), chain.effects()[i]->type()) << i;
        EXPECT_EQ(read.config.effects[i]->toJson(), chain.effects()[i]->toJson()) << names[i];
    }
    EXPECT_EQ(EffectChainConfig(read.config.effects).toJsonText(), text);
}

// Reading starts from one chain that must read and changes one thing per row.
TEST(EffectChainJson, BadNodesAreLeftOutAndReportedTheRestIsKept)
{
    struct Row {
        const char *name;
        const char *text;
        std::vector<EffectNodeType> kept;
        std::vector<std::pair<std::size_t, Failure>> skipped;
        std::optional<Failure> failure;
    };
    const std::vector<Row> rows = {
        {"both read", R"({"effects":[{"name":"bloom","attributes":{}},{"name":"vignette","attributes":{}}]})",
         {EffectNodeType::bloom, EffectNodeType::vignette}, {}, {}},
        {"no attributes", R"({"effects":[{"name":"bloom"},{"name":"vignette","attributes":{}}]})",
         {EffectNodeType::vignette}, {{0, Failure::missingKey}}, {}},
        {"unknown name", R"({"effects":[{"name":"bloom","attributes":{}},{"name":"Vignette","attributes":{}}]})",
         {EffectNodeType::bloom}, {{1, Failure::unknownEffect}}, {}},
        {"bad attribute",
         R"({"effects":[{"name":"bloom","attributes":{"bloom_intensity":{"type":"floaty","value":1}}},{"name":"vignette","attributes":{}}]})",
         {EffectNodeType::vignette}, {{0, Failure::invalidAttribute}}, {}},
        {"node not an object", R"({"effects":[3,{"name":"vignette","attributes":{}}]})",
         {EffectNodeType::vignette}, {{0, Failure::wrongType}}, {}},
        {"no effects key", R"({"effect":[]})", {}, {}, Failure::missingKey},
        {"effects not a list", R"({"effects":{}})", {}, {}, Failure::wrongType},
        {"not JSON", R"({"effects":[)", {}, {}, Failure::malformedJson},
        {"not an object", R"([])", {}, {}, Failure::wrongType},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = EffectChainConfig::read(std::string_view(row.text));
        std::vector<EffectNodeType> kept;
        for (const auto &n : read.config.effects)
            kept.push_back(n->type());
        EXPECT_EQ(kept, row.kept);
        ASSERT_EQ(read.skipped.size(), row.skipped.size());
        for (std::size_t i = 0; i < row.skipped.size(); ++i) {
            EXPECT_EQ(read.skipped[i].index, row.skipped[i].first);
            EXPECT_EQ(read.skipped[i].error.failure, row.skipped[i].second);
            EXPECT_TRUE(read.skipped[i].error.codingPath.starts_with("effects." + std::to_string(row.skipped[i].first)))
                << read.skipped[i].error.codingPath;
        }
        EXPECT_EQ(read.failure.has_value(), row.failure.has_value());
        if (read.failure && row.failure) {
            EXPECT_EQ(read.failure->failure, *row.failure);
        }
        // The logging form gives the same nodes.
        EXPECT_EQ(EffectChainConfig::fromJsonData(row.text).effects.size(), row.kept.size());
    }
    const auto unknown = EffectChainConfig::read(std::string_view(rows[2].text));
    EXPECT_EQ(unknown.skipped[0].error.description, "Decoded effect name does not match a valid EffectType");
}

TEST(EffectChainJson, AValueJsonCannotHoldIsAnErrorNotAnEmptyText)
{
    EffectChain chain;
    chain.add(makeChainNode(EffectNodeType::vignette));
    chain.effects()[0]->effect()->attributes()->set(
        "vignette_intensity", AttributeValue::makeFloat(std::numeric_limits<float>::quiet_NaN(), 0, 1));
    const auto text = chain.toJSONString();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), AttributeEncodingError::notFinite);
}

TEST(EffectChainList, ConfigureResetsTheClockAndEmptiesTheOldCachesClearDoesNot)
{
    auto clock = std::make_shared<EffectClock>();
    EffectChain chain(clock);
    const auto grain = makeChainNode(EffectNodeType::grain);
    const auto dust = makeChainNode(EffectNodeType::dust);
    chain.add(grain);
    chain.add(dust);
    auto &grainCache = *dynamic_cast<NoiseCachable &>(*grain->effect()).noiseCache;
    auto &dustCache = *dynamic_cast<NoiseCachable &>(*dust->effect()).noiseCache;
    grainCache.append(TexturePtr{});
    dustCache.append(TexturePtr{});
    clock->set(2.5f);

    // clear() leaves the caches; the shared clock is not this chain's.
    chain.clear();
    EXPECT_EQ(grainCache.count(), 1u);
    const float shared = EffectClock::shared()->time();

    chain.setEffects({grain, dust});
    const auto vignette = makeChainNode(EffectNodeType::vignette);
    chain.configure(EffectChainConfig({vignette}));
    EXPECT_EQ(clock->time(), 0.0f);
    EXPECT_EQ(EffectClock::shared()->time(), shared);
    EXPECT_EQ(grainCache.count(), 0u);  // a read after the barrier write sees it
    EXPECT_EQ(dustCache.count(), 0u);
    ASSERT_EQ(chain.effects().size(), 1u);
    EXPECT_EQ(chain.effects()[0], vignette);  // shared, not copied

    // Releasing a chain empties its nodes' caches.
    auto other = std::make_unique<EffectChain>(clock);
    other->add(grain);
    grainCache.append(TexturePtr{});
    other.reset();
    EXPECT_EQ(grainCache.count(), 0u);
}

TEST(EffectChainList, IndicesOutsideTheListChangeNothing)
{
    EffectChain chain;
    const auto a = makeChainNode(EffectNodeType::blur), b = makeChainNode(EffectNodeType::glow),
               c = makeChainNode(EffectNodeType::vignette);
    chain.add(a);
    EXPECT_FALSE(chain.insert(b, -1));
    EXPECT_FALSE(chain.insert(b, 2));
    EXPECT_TRUE(chain.insert(b, 1));  // the count appends
    EXPECT_TRUE(chain.insert(c, 0));
    EXPECT_EQ(chain.effects(), (std::vector<EffectNode::Ptr>{c, a, b}));
    EXPECT_FALSE(chain.remove(3));
    EXPECT_FALSE(chain.remove(-1));
    EXPECT_TRUE(chain.remove(1));
    EXPECT_EQ(chain.effects(), (std::vector<EffectNode::Ptr>{c, b}));
    EXPECT_FALSE(chain.insert(nullptr, 0));
    EXPECT_TRUE(chain.horizontalSnapPoints()->isEmpty());
    EXPECT_EQ(chain.positionOffset(), (Float2{0, 0}));
}

TEST(EffectChainList, TheClockAdvancesAtomicallyAndTheIntensityIsShared)
{
    EffectClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                clock.advance(0.25f);  // exact in binary: no rounding hides a lost step
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(clock.time(), 1000.0f);
    EXPECT_EQ(EffectChain::globalIntensity(), 0.5);
    EffectChain::setGlobalIntensity(0.75);
    EXPECT_EQ(EffectChain::globalIntensity(), 0.75);
    EffectChain::setGlobalIntensity(0.5);
}

}  // namespace
}  // namespace patinor
