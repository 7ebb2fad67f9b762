#pragma once
// The intent host's command line: an intent's class and its parameters as
// key=value words, read into the intent the handlers answer; and the app program's
// arguments that hand a user activity over.
//
// Thread rules: plain functions; any thread.

#include <VantorCaptureIntents/IntentHandling.h>

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace intents {

// `name` is the intent's class ("OpenAppIntent") or it without "Intent" ("OpenApp").
// Keys are the parameters' names; an unknown key, a key given twice (but
// "presetNames", which lists), or a value of the wrong form is an error naming it.
// Capture modes: 0-4 or "photo", "video", "slowShutter", "current"; Booleans "true",
// "false", "on", "off", "1", "0"; the lens: its SKU.
std::expected<AnyIntent, std::string> parseIntent(std::string_view name, std::span<const std::string> words);

// "--activity TYPE" and one "--activity-info KEY=TEXT", "KEY:int=N" or
// "KEY:base64=B64" for each user-info entry.
std::vector<std::string> handOverArguments(const app::UserActivity &activity);

}  // namespace intents
