#!/bin/sh
# Runs one test program in surroundings of its own, so that a test run never reads or
# writes the user's files or reaches the user's sound server:
#   HOME, the XDG folders (config, data, cache, state, runtime), TMPDIR and the
#   PulseAudio runtime folder all point into a new folder under <root>, removed when
#   the program ends (kept when VANTOR_KEEP_TEST_FOLDERS is set, and named on stderr).
# The app's own settings that pick devices or folders are cleared, so that what the
# user set for running the app does not reach the tests.
# Usage: TestEnvironment.sh <root> <program> [arguments...]
# CTest starts every test case through it (vantor_add_test in cmake/Vantor.cmake).
# The app's settings cleared here are cleared by the test runtime too (PrivateSurroundings.cpp).
set -u
root=$1
shift
# (Every case starts here: the folder's test and the removal below spare a process
# or two a case when nothing calls for them.)
[ -d "$root" ] || mkdir -p "$root" || exit 1
dir=$(mktemp -d "$root/XXXXXX") || exit 1

home=$dir/h
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$dir/r/pulse" "$dir/t" &&
  chmod 0700 "$dir/r" "$dir/r/pulse" || exit 1

export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export XDG_STATE_HOME="$home/.local/state"
export XDG_CACHE_HOME="$home/.cache"
# Kept short: local sockets (the app's channel between launches, a test's own
# PulseAudio server) have room for 107 bytes of path.
export XDG_RUNTIME_DIR="$dir/r"
export TMPDIR="$dir/t"
# libpulse looks for the server's socket and keeps its cookie here; with no server
# of the test's own there is none to reach (the client never spawns one).
export PULSE_RUNTIME_PATH="$dir/r/pulse"
# The test runtime (testing/src/PrivateSurroundings.cpp) makes the same surroundings
# itself in a program started by hand, unless this names the folder they are in.
export VANTOR_TEST_SURROUNDINGS="$dir"
unset PULSE_SERVER PULSE_COOKIE PULSE_CLIENTCONFIG
# Folders named by the user's XDG user-dirs.
unset XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_MUSIC_DIR XDG_PICTURES_DIR \
  XDG_PUBLICSHARE_DIR XDG_TEMPLATES_DIR XDG_VIDEOS_DIR
# The app's settings for a run by hand: data and library folders, backends, device.
unset VANTOR_DATA_DIR VANTOR_PHOTOS_LIBRARY VANTOR_PHOTOS_AUTHORIZATION VANTOR_CAPTURE_BACKEND \
  VANTOR_AUDIO_BACKEND VANTOR_BLUETOOTH_BACKEND VANTOR_LOCATION_SOURCE VANTOR_DEVICE_MODEL \
  VANTOR_SIMULATED_PHOTO_CASE VANTOR_SIMULATED_CAMERA_REQUESTS \
  VANTOR_CAMERA_PERMISSION
# The device is the simulated phone (64 GiB free, 80 % battery, nominal), whatever the
# machine's disk, battery and temperatures; the app's own default is the system's.
export VANTOR_DEVICE_BACKEND=simulated
# Place names never come from the public geocoding service: nothing answers on the
# discard port, and a test that wants names runs a fake service of its own.
export VANTOR_GEOCODING_URL=http://127.0.0.1:9

"$@"
status=$?
if [ -n "${VANTOR_KEEP_TEST_FOLDERS:-}" ]; then
  echo "test folders kept in $dir" >&2
else
  # A test may leave a folder it made read-only: then its rights come back first.
  rm -rf "$dir" 2>/dev/null || {
    chmod -R u+rwx "$dir" 2>/dev/null
    rm -rf "$dir"
  }
fi
exit $status
