// A patch's colour as an sRGB swatch: its tristimulus values under the
// file's illuminant and observer, adapted to D65 with Bradford and encoded
// as sRGB by LittleCMS. Colours outside sRGB are clipped, and say so.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarvik_convert {

struct Swatch {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool clipped = false;  // outside sRGB: clipping changed what is shown
    bool known = true;     // false for a colour that is not a number
    // "#rrggbb"; a colour that is not known shows as mid grey.
    std::string Hex() const;
};

class SwatchColours {
public:
    // `white`: the white the colours are relative to (Y = 100), the file's
    // illuminant's under its observer.
    explicit SwatchColours(const cmsCIEXYZ &white);

    // `xyz` on the white's scale.
    Swatch Of(const cmsCIEXYZ &xyz) const;
    // The unclipped sRGB values (0-1, gamma encoded) of `xyz`, three of them in `rgb`.
    void Encoded(const cmsCIEXYZ &xyz, std::span<double, 3> rgb) const;

private:
    struct CloseTransform {
        void operator()(void *transform) const { cmsDeleteTransform(transform); }
    };
    cmsCIEXYZ white_{};  // Y = 1
    std::unique_ptr<void, CloseTransform> toSrgb_;
};

}  // namespace tarvik_convert
