/*
 * Builds the activities for the photo and video shortcuts and hands interactions to the donor that
 * OutsideServices supplies. The donor is looked up at each call, and its optional error string
 * decides the outcome. Adding a voice shortcut checks the phrase before it looks for the donor, so
 * a blank phrase is reported even where there is no donor.
 */
#include <App/Intents/ShortcutActivities.h>
#include <App/Intents/IntentRouter.h>

#include <algorithm>

namespace app {

ShortcutActivity makeShortcutActivity(std::string type, std::string title, std::string phrase)
{
    ShortcutActivity out;
    // Copied here and moved only into persistentIdentifier below, so that both hold the same type
    // string. Moving it already here would leave nothing dependable for the identifier.
    out.activity.activityType = type;
    out.activity.userInfo["speech"] = std::move(phrase);
    out.title = std::move(title);
    out.persistentIdentifier = std::move(type);
    return out;
}

ShortcutActivity makeTakePhotoActivity()
{
    return makeShortcutActivity(takePhotoActivityType(), "Take a Photo", "take a photo");
}

ShortcutActivity makeTakeVideoActivity()
{
    return makeShortcutActivity(takeVideoActivityType(), "Take a Video", "take a video");
}

void becomeCurrent(const ShortcutActivity &activity, std::function<void(std::optional<std::string>)> completion)
{
    const auto donor = OutsideServices::interactionDonor();
    if (!donor)
        return;
    const std::string *phrase = activity.phrase();
    IntentInteraction interaction{activity.activity.activityType, phrase ? *phrase : std::string(),
                                  {{"title", activity.title}}};
    donor->donate(interaction, [completion = std::move(completion)](std::optional<std::string> error) {
        if (completion)
            completion(std::move(error));
    });
}

void addVoiceShortcut(const IntentInteraction &shortcut, const std::string &phrase,
                      std::function<void(std::expected<VoiceShortcut, std::string>)> completion)
{
    const auto first = phrase.find_first_not_of(" \t\n");
    if (first == std::string::npos) {
        completion(std::unexpected(std::string("The phrase is empty.")));
        return;
    }
    // Cuts blanks at both ends: for " open  " first is 1 and the last kept index is 4, so 4
    // characters are taken. The test above guarantees that a kept character exists.
    const std::string trimmed = phrase.substr(first, phrase.find_last_not_of(" \t\n") - first + 1);
    const auto donor = OutsideServices::interactionDonor();
    if (!donor) {
        completion(std::unexpected(std::string("Shortcuts are not available.")));
        return;
    }
    IntentInteraction recorded = shortcut;
    recorded.suggestedInvocationPhrase = trimmed;
    // Captured by value, so the callback does not depend on the caller's arguments still being
    // alive. The result carries the shortcut as it was passed in, not the copy with the suggested
    // phrase.
    donor->donate(recorded, [shortcut, trimmed, completion = std::move(completion)](std::optional<std::string> error) {
        if (error)
            completion(std::unexpected(*error));
        else
            completion(VoiceShortcut{shortcut, trimmed});
    });
}

}  // namespace app
