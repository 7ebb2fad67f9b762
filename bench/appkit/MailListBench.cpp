// Building and encoding 10,000 mail-list subscription bodies, beside jq -S -c making the
// same bodies from a JSON-lines file of the same requests in the same run. The jq case
// checks once that its output equals ours byte for byte.
#include <VantorAppKit/MailList.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBodies = 10000;
const std::string kKey = "pk_" + std::string(34, 'c');

// The request as a caller encodes it: one profile under "profiles".
nlohmann::json request(int i)
{
    nlohmann::json profile = nlohmann::json::object();
    profile["email"] = "user" + std::to_string(i) + "@example.com";
    profile["level"] = "none";
    profile["platform"] = "ios";
    nlohmann::json request = nlohmann::json::object();
    request["profiles"].push_back(std::move(profile));
    return request;
}

std::string ourBodies()
{
    std::string all;
    for (int i = 0; i < kBodies; ++i) {
        all += *appkit::mail_list::requestBody(request(i), kKey);
        all += '\n';
    }
    return all;
}

void BM_BuildAndEncodeBodies(benchmark::State &state)
{
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < kBodies; ++i) {
            auto body = appkit::mail_list::requestBody(request(i), kKey);
            bytes += body->size();
            benchmark::DoNotOptimize(body);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_BuildAndEncodeBodies)->Unit(benchmark::kMillisecond);

void BM_JqSortCompact(benchmark::State &state)
{
    char in[] = "/tmp/mail-list-bench-in-XXXXXX";
    char out[] = "/tmp/mail-list-bench-out-XXXXXX";
    close(mkstemp(in));
    close(mkstemp(out));
    {
        std::ofstream lines(in);
        for (int i = 0; i < kBodies; ++i) {
            // Members in the encoder's order, the key added last: jq sorts them.
            nlohmann::ordered_json o;
            o["profiles"] = nlohmann::ordered_json::array(
                {nlohmann::ordered_json{{"platform", "ios"}, {"level", "none"}, {"email", "user" + std::to_string(i) + "@example.com"}}});
            o["api_key"] = kKey;
            lines << o.dump() << '\n';
        }
    }
    const std::string command = std::string("jq -S -c . ") + in + " > " + out;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("jq failed");
            break;
        }
    }
    std::ifstream result(out);
    std::stringstream got;
    got << result.rdbuf();
    if (got.str() != ourBodies())
        state.SkipWithError("jq's bodies differ from ours");
    unlink(in);
    unlink(out);
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_JqSortCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
