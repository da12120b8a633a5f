#include "swatch_colour.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarvik_convert {
namespace {

// Closes a profile once the transform that was made from it holds what it needs.
struct Profile {
    cmsHPROFILE handle;
    explicit Profile(cmsHPROFILE h) : handle(h) {
        if (handle == nullptr) throw std::runtime_error("LittleCMS could not make a profile");
    }
    ~Profile() { cmsCloseProfile(handle); }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
};

// Half a step of 8 bits: clipping less than that shows nothing.
constexpr double kClipTolerance = 0.5 / 255;

}  // namespace

std::string Swatch::Hex() const {
    if (!known) return "#808080";
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
    return text;
}

// The file's white is adapted to D50, the profile connection space, with
// LittleCMS's Bradford (cmsAdaptToIlluminant); the sRGB profile's own
// Bradford adaptation then takes D50 to D65 in its relative colorimetric
// transform. Two von Kries steps in the same cone space make one, so this is
// Bradford from the file's white to D65 done by LittleCMS throughout. A Lab
// profile at the file's white would not do: its relative transform reads Lab
// as relative to D50 already, which is XYZ scaling, not Bradford. Floating
// point transforms of matrix-shaper profiles are unbounded, which is what
// tells a colour outside sRGB.
SwatchColours::SwatchColours(const cmsCIEXYZ &white) : white_{white.X / 100, white.Y / 100, white.Z / 100} {
    const Profile xyz(cmsCreateXYZProfile());
    const Profile srgb(cmsCreate_sRGBProfile());
    toSrgb_.reset(cmsCreateTransform(xyz.handle, TYPE_XYZ_DBL, srgb.handle, TYPE_RGB_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!toSrgb_) throw std::runtime_error("LittleCMS could not make the sRGB transform");
}

void SwatchColours::Encoded(const cmsCIEXYZ &xyz, std::span<double, 3> rgb) const {
    const cmsCIEXYZ value{xyz.X / 100, xyz.Y / 100, xyz.Z / 100};
    cmsCIEXYZ pcs{};
    cmsAdaptToIlluminant(&pcs, &white_, cmsD50_XYZ(), &value);
    cmsDoTransform(toSrgb_.get(), &pcs, rgb.data(), 1);
}

Swatch SwatchColours::Of(const cmsCIEXYZ &xyz) const {
    Swatch swatch;
    double rgb[3];
    Encoded(xyz, rgb);
    std::uint8_t *channels[3] = {&swatch.red, &swatch.green, &swatch.blue};
    for (int c = 0; c < 3; ++c) {
        if (!std::isfinite(rgb[c])) {
            swatch.known = false;
            return swatch;
        }
        if (rgb[c] < -kClipTolerance || rgb[c] > 1 + kClipTolerance) swatch.clipped = true;
        const double clipped = rgb[c] < 0 ? 0 : rgb[c] > 1 ? 1 : rgb[c];
        *channels[c] = static_cast<std::uint8_t>(std::lround(clipped * 255));
    }
    return swatch;
}

}  // namespace tarvik_convert
