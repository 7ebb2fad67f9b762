#pragma once
// The voice-assistant shortcuts: the two activities the settings' shortcut page
// offers ("take a photo", "take a video"), and the shortcuts of the intents that the
// add-to-assistant screen records a phrase for. Both reach the system's shortcut
// suggestions as donations (OutsideServices::interactionDonor()).
//
// Thread rules: any thread; a donation's completion may come on any thread.

#include <App/Intents/IntentDefinitions.h>
#include <App/Services/OutsideServices.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace app {

// A user activity offered as a shortcut: its type, with user info {"speech": the
// phrase}, its title, offered to search and prediction, identified by its type.
struct ShortcutActivity {
    UserActivity activity;
    std::string title;
    bool eligibleForSearch = true;
    bool eligibleForPrediction = true;
    std::string persistentIdentifier;

    const std::string *phrase() const { return activity.text("speech"); }
};
ShortcutActivity makeShortcutActivity(std::string type, std::string title, std::string phrase);
// "<prefix>.siri.takephoto", "Take a Photo", "take a photo".
ShortcutActivity makeTakePhotoActivity();
// "<prefix>.siri.takevideo", "Take a Video", "take a video".
ShortcutActivity makeTakeVideoActivity();
// Makes the activity current: it is donated as {its type, its phrase, {"title"}}.
// Nothing without a donor.
void becomeCurrent(const ShortcutActivity &activity,
                   std::function<void(std::optional<std::string> error)> completion = {});

// What the add-voice-shortcut sheet records a phrase for: the intent's interaction.
struct VoiceShortcut {
    IntentInteraction shortcut;   // its suggested phrase is the intent's
    std::string invocationPhrase;  // what the user recorded
};
// Adds the shortcut with the phrase the user recorded (donated with that phrase);
// the completion gives the added shortcut or the failure's text. A phrase of only
// spaces is refused ("The phrase is empty.") and nothing is donated.
void addVoiceShortcut(const IntentInteraction &shortcut, const std::string &phrase,
                      std::function<void(std::expected<VoiceShortcut, std::string>)> completion);

}  // namespace app
