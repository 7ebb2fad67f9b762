#pragma once
// The first-run permissions in their order, from the live statuses (the camera's and
// the microphone's capture authorisation, the photo library's): what is still to be
// asked. Limited photo access saves as well as full access; a refused microphone
// does not hold up the first run (the video mode asks again).

namespace app {

enum class MissingPermission { none, camera, photoLibrary, microphone };

// Camera not authorised, else the photo library unable to save, else the microphone
// undetermined; none once all three are settled.
MissingPermission nextMissingPermission();

}  // namespace app
