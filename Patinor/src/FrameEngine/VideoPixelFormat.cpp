/*
 * Sorts four-character pixel format codes into 10-bit YCbCr, 8-bit YCbCr and BGRA;
 * isSupportedVideoFormat accepts the three groups together and refuses every other code.
 */
#include <Patinor/VideoPixelFormat.h>

namespace patinor {

bool isSupported10bitYCbCrFormat(std::uint32_t f)
{
    return f == fourcc::kx420 || f == fourcc::kx422 || f == fourcc::kxf20 || f == fourcc::kxf22;
}

bool isSupported8BitYCbCrFormat(std::uint32_t f)
{
    return f == fourcc::k420f || f == fourcc::k420v || f == fourcc::k422f || f == fourcc::k422v;
}

bool isSupportedYCbCrFormat(std::uint32_t f) { return isSupported10bitYCbCrFormat(f) || isSupported8BitYCbCrFormat(f); }

bool isSupportedVideoFormat(std::uint32_t f) { return isSupportedYCbCrFormat(f) || f == fourcc::kBGRA; }

}  // namespace patinor
