#pragma once
// The lines of a hand-over between launches (InstanceChannel.h), as pure functions
// over text so that they can be checked and fuzzed without a socket:
//   {"handoff": "<id>"}
//   {"url": "<link>"}
//   {"activity": {"type": "<activity type>", "userInfo": {…}}}
// user info in the form of UserInfoCoding.h (bytes as Base64). A line that is none
// of these (not JSON, another shape, an activity without a text type) is ignored.

#include <App/Program/InstanceChannel.h>

#include <string>
#include <string_view>

namespace app {

// Every line, each ending in "\n", and the empty line that ends the hand-over.
std::string encodeHandOff(const InstanceMessages &messages);
// Adds what one line (without its "\n") holds to `messages`.
void decodeHandOffLine(std::string_view line, InstanceMessages &messages);

}  // namespace app
