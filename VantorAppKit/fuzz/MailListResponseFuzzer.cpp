// The mail-list service's answer as the clients read it: any bytes as a 200 body.
#include <VantorAppKit/MailList.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

struct Profile {
    std::string email;
    std::optional<std::string> id;
};

// A missing or non-text email throws from the JSON library; an absent or null id leaves the
// optional empty.
void from_json(const nlohmann::json &json, Profile &profile)
{
    profile.email = json.at("email").get<std::string>();
    if (const auto it = json.find("id"); it != json.end() && !it->is_null())
        profile.id = it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    appkit::mail_list::Exchange exchange;
    exchange.httpStatus = 200;
    // Built with an explicit size, so zero bytes within the input stay in the body.
    exchange.body = std::string(reinterpret_cast<const char *>(data), size);
    // Refused bodies are fine; an accepted one that is not an array traps, which the fuzzer
    // reports as a crash.
    if (auto array = appkit::mail_list::readResponse(exchange)) {
        if (!array->is_array())
            __builtin_trap();
        (void)appkit::mail_list::decodeArray<Profile>(*array);
    }
    (void)appkit::mail_list::acceptedAddress(*exchange.body);
    return 0;
}
