#pragma once
// The item properties of a HEIF file as libheif 1.15 writes them for a turned
// picture, put in the order and sizes the file format asks for.

#include <Platform/Media/StillImage.h>

namespace platform::media::detail {

// libheif 1.15 associates a turned picture's `irot` (and `imir`) before its `ispe`,
// marks them as not essential, and writes the turned size into `ispe`. A reader that
// follows the format applies transformative properties in their order after the
// descriptive ones and takes `ispe` as the coded size: it finds a size the coded
// stream does not have (3024 x 4032 for a 4032 x 3024 stream) and turns it again.
// Mended in place, the file's length and offsets unchanged: an HEVC item's
// descriptive properties come first, `irot`/`imir` after them marked essential, and
// an `ispe` that holds the turned coded size gets the coded size. A file laid out
// otherwise, or one this reading does not follow, is left as it is. Returns whether
// anything changed.
bool conformTurnedItems(Bytes &file);

}  // namespace platform::media::detail
