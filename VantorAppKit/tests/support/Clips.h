#pragma once
// Movie clips for the tests, made once with ffmpeg into the build folder and
// shared by every test process (each is written under a temporary name, decoded
// whole, and renamed into place, so concurrent tests never see half a file).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace appkit::testing {

struct ClipRecipe {
    const char *name;
    const char *ffmpegArguments;  // inputs and codecs; the output is appended
    const char *remuxArguments = nullptr;  // a second pass with stream copy, when given
};

// 120 fps, 2 s, no audio.
inline constexpr ClipRecipe kClip120 = {
    "clip120.mov", "-f lavfi -i testsrc=r=120:d=2:s=64x48 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"};
// 30 fps, 4 s, sine audio.
inline constexpr ClipRecipe kClip30WithSine = {
    "clip30sine.mov",
    "-f lavfi -i testsrc=r=30:d=4:s=64x48 -f lavfi -i sine=d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
    "-c:a aac"};
// The same as another file.
inline constexpr ClipRecipe kClip30WithSineCopy = {"clip30sine-copy.mov", kClip30WithSine.ffmpegArguments};
// 24 fps, 1 s, 1280 x 720.
inline constexpr ClipRecipe kClip24 = {
    "clip24.mov", "-f lavfi -i testsrc=r=24:d=1:s=1280x720 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"};
// 30 fps, 1 s, 320 x 180 recorded turned: shown as portrait (rotation 90).
inline constexpr ClipRecipe kClipPortrait = {
    "portrait.mov", "-f lavfi -i testsrc=r=30:d=1:s=320x180 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
    "-metadata:s:v:0 rotate=90"};
// 30 fps, 2 s, 320 x 180, a 440 Hz sine.
inline constexpr ClipRecipe kClip320Sine = {
    "clip320sine.mov",
    "-f lavfi -i testsrc=r=30:d=2:s=320x180 -f lavfi -i sine=f=440:d=2 -c:v libx264 -preset ultrafast "
    "-pix_fmt yuv420p -c:a aac"};
// 120 fps, 2 s, 320 x 180, a 440 Hz sine.
inline constexpr ClipRecipe kClip120Sine = {
    "clip120sine.mov",
    "-f lavfi -i testsrc=r=120:d=2:s=320x180 -f lavfi -i sine=f=440:d=2 -c:v libx264 -preset ultrafast "
    "-pix_fmt yuv420p -c:a aac"};
// 30 fps, 1 s, 1920 x 1080, no audio.
inline constexpr ClipRecipe kClip1080 = {
    "clip1080.mov", "-f lavfi -i testsrc=r=30:d=1:s=1920x1080 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"};
// 30 fps, 100 s, 64 x 48, 48 kHz stereo: a rising tone on each side (200 Hz + 4 Hz/s left, 300 Hz + 3 Hz/s right).
inline constexpr ClipRecipe kClipLongSweep = {
    "long-sweep.mov",
    "-f lavfi -i testsrc=r=30:d=100:s=64x48 -f lavfi -i "
    "aevalsrc='0.5*sin(2*PI*(200+2*t)*t)|0.5*sin(2*PI*(300+1.5*t)*t)':s=48000:d=100 "
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k"};
// 60 fps, 30 s, 64 x 48, 48 kHz stereo: a falling tone (900 Hz - 6 Hz/s) and a 500 Hz sine.
inline constexpr ClipRecipe kClipLong60 = {
    "long-60.mov",
    "-f lavfi -i testsrc=r=60:d=30:s=64x48 -f lavfi -i "
    "aevalsrc='0.5*sin(2*PI*(900-3*t)*t)|0.4*sin(2*PI*500*t)':s=48000:d=30 "
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k"};
// 30 fps, 1 s, 320 x 180 colour bars in BT.709 video range, tagged so, without loss.
inline constexpr ClipRecipe kClipBars709 = {
    "bars709.mov",
    "-f lavfi -i smptebars=s=320x180:r=30:d=1 -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
    "-c:v libx264 -preset ultrafast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709"};
// Seven 75 % colour bars (white, yellow, cyan, green, magenta, red, blue; R'G'B' 0 or 191),
// drawn in RGB and written without loss in a matrix, 30 fps, 1 s.
#define VANTOR_RGB_BARS(size)                                                                                      \
    "-f lavfi -i \"nullsrc=s=" size ":r=30:d=1,format=gbrp,geq=r='191*(lt(floor(X*7/W),2)+between(floor(X*7/W),4,5))'" \
    ":g='191*lt(floor(X*7/W),4)':b='191*eq(mod(floor(X*7/W),2),0)'\" "
// HD bars in BT.709 video range, tagged so.
inline constexpr ClipRecipe kClipBarsHD709 = {
    "bars-hd709.mov", VANTOR_RGB_BARS("1280x720") "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
    "-c:v libx264 -preset ultrafast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709"};
// SD bars in BT.601 video range, tagged so.
inline constexpr ClipRecipe kClipBarsSD601 = {
    "bars-sd601.mov", VANTOR_RGB_BARS("640x480") "-vf scale=out_color_matrix=bt601:out_range=tv,format=yuv420p "
    "-c:v libx264 -preset ultrafast -qp 0 -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m"};
// SD bars in BT.601 full range ("J" levels), tagged so.
inline constexpr ClipRecipe kClipBarsSD601Full = {
    "bars-sd601-full.mov", VANTOR_RGB_BARS("640x480") "-vf scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p "
    "-c:v libx264 -preset ultrafast -qp 0 -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m "
    "-color_range pc"};
// Bars recorded turned (coded 320 x 180, shown as portrait: rotation 90).
inline constexpr ClipRecipe kClipBarsPortrait = {
    "bars-portrait.mov", VANTOR_RGB_BARS("320x180") "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
    "-c:v libx264 -preset ultrafast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709",
    "-metadata:s:v:0 rotate=90"};
// 10-bit BT.2020 HLG bars, HEVC Main 10 without loss.
inline constexpr ClipRecipe kClipBarsHLG10 = {
    "bars-hlg10.mov", VANTOR_RGB_BARS("640x360") "-vf scale=out_color_matrix=bt2020:out_range=tv,format=yuv420p10le "
    "-c:v libx265 -x265-params lossless=1:log-level=error -tag:v hvc1 -colorspace bt2020nc -color_primaries bt2020 "
    "-color_trc arib-std-b67"};
#undef VANTOR_RGB_BARS
// 2 s of sine audio only.
inline constexpr ClipRecipe kAudioOnly = {"sine.m4a", "-f lavfi -i sine=d=2 -c:a aac"};

inline std::filesystem::path clipFolder() { return VANTOR_APPKIT_CLIP_DIR; }

// The clip's path; fails the test when ffmpeg cannot make it.
inline std::filesystem::path clip(const ClipRecipe &recipe)
{
    const auto folder = clipFolder();
    const auto path = folder / recipe.name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return path;
    std::filesystem::create_directories(folder, ec);
    const auto temporary = folder / fmt::format("tmp-{}-{}", ::getpid(), recipe.name);
    const auto staged = folder / fmt::format("tmp-{}-first-{}", ::getpid(), recipe.name);
    std::string command = fmt::format("ffmpeg -nostdin -v error -y {} \"{}\"", recipe.ffmpegArguments,
                                      (recipe.remuxArguments ? staged : temporary).string());
    if (recipe.remuxArguments)
        command += fmt::format(" && ffmpeg -nostdin -v error -y -i \"{}\" -c copy {} \"{}\"", staged.string(),
                               recipe.remuxArguments, temporary.string());
    // Kept only when it decodes whole without a word from ffmpeg: a write that failed
    // late (a full disk) can leave a short file behind an exit code of 0, and a kept
    // clip is never made again.
    command += fmt::format(" && [ -z \"$(ffmpeg -nostdin -v error -i \"{}\" -f null - 2>&1)\" ]", temporary.string());
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove(staged, ec);
        std::filesystem::remove(temporary, ec);
        ADD_FAILURE() << "ffmpeg could not make " << recipe.name << " (scripts/deps/appkit.txt installs it)";
        return path;
    }
    std::filesystem::remove(staged, ec);
    std::filesystem::rename(temporary, path, ec);
    return path;
}

}  // namespace appkit::testing
