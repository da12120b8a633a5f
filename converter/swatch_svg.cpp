/*
 * Turns a patch's colours into sRGB swatches and draws them as SVG text. PatchSwatches converts
 * the colours before and after; SwatchLegendSvg and SwatchPairSvg lay out two squares drawn by one
 * helper, the first as a group to place inside another drawing, the second as a complete svg
 * element. SwatchText words a swatch's state for the titles and the label.
 */
#include "swatch_svg.h"

#include "xml_text.h"

namespace tarvik_convert {
namespace {

std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// One swatch: a square of its colour, outlined so that a white or black one
// shows on any background; a clipped one struck through with a line that
// shows on any colour (black on a white halo).
std::string SwatchSvg(const Swatch &swatch, double x, double y, double size, const std::string &role) {
    const std::string left = Coordinate(x), top = Coordinate(y), side = Coordinate(size);
    // The role goes in unescaped, as a class and in the title, so it must be a plain word.
    std::string svg = "<g class=\"swatch " + role + (swatch.clipped ? " clipped" : "") + "\" data-colour=\"" +
                      swatch.Hex() + "\"><title>" + role + ": " + XmlText(SwatchText(swatch)) +
                      "</title><rect x=\"" + left + "\" y=\"" + top + "\" width=\"" + side + "\" height=\"" + side +
                      "\" fill=\"" + swatch.Hex() + "\" stroke=\"#222\"/>";
    // A colour that is not a number is struck through too, but does not get the clipped class.
    if (swatch.clipped || !swatch.known) {
        const std::string x2 = Coordinate(x + size), y2 = Coordinate(y + size);
        const std::string line = "x1=\"" + left + "\" y1=\"" + y2 + "\" x2=\"" + x2 + "\" y2=\"" + top + "\"";
        // The white line is drawn first and wider, which leaves (4 - 1.5) / 2 = 1.25 of it showing
        // on either side of the black one.
        svg += "<line " + line + " stroke=\"#fff\" stroke-width=\"4\"/><line " + line +
               " stroke=\"#000\" stroke-width=\"1.5\"/>";
    }
    return svg + "</g>";
}

}  // namespace

SwatchPair PatchSwatches(const PatchColours &colours) {
    const auto xyz = [](const std::array<double, 3> &v) { return cmsCIEXYZ{v[0], v[1], v[2]}; };
    // One converter for both colours, so they are taken against the same white and can be
    // compared.
    const SwatchColours srgb(xyz(colours.white));
    return {srgb.Of(xyz(colours.before)), srgb.Of(xyz(colours.after))};
}

std::string SwatchText(const Swatch &swatch) {
    if (!swatch.known) return "no colour (not a number)";
    return swatch.Hex() + (swatch.clipped ? ", clipped: outside sRGB" : "");
}

std::string SwatchLegendSvg(const SwatchPair &swatches, double x, double y) {
    // Only clipping calls for the note at y 88, for which the box grows from 80 to 94.
    const bool clipped = swatches.before.clipped || swatches.after.clipped;
    std::string svg = "<g class=\"swatches\" transform=\"translate(" + Coordinate(x) + " " + Coordinate(y) +
                      ")\"><rect width=\"140\" height=\"" + Coordinate(clipped ? 94 : 80) +
                      "\" fill=\"white\" stroke=\"#999\"/>";
    svg += SwatchSvg(swatches.before, 8, 8, 22, "before") + "<text x=\"38\" y=\"23\">before</text>";
    svg += SwatchSvg(swatches.after, 8, 36, 22, "after") + "<text x=\"38\" y=\"51\">after</text>";
    svg += "<text x=\"8\" y=\"74\" font-size=\"10\">as sRGB (D65, Bradford)</text>";
    if (clipped) svg += "<text x=\"8\" y=\"88\" font-size=\"10\">struck: clipped to sRGB</text>";
    return svg + "</g>\n";
}

// Squares of 18 with a margin of 1 for the outline: the first spans x 1 to 19, the second 25 to
// 43, in a width of 44.
std::string SwatchPairSvg(const SwatchPair &swatches, const std::string &first, const std::string &second) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"swatch-pair\" width=\"44\" height=\"20\" "
           "viewBox=\"0 0 44 20\" role=\"img\" aria-label=\"" +
           first + " " + XmlText(SwatchText(swatches.before)) + "; " + second + " " +
           XmlText(SwatchText(swatches.after)) + "\">" + SwatchSvg(swatches.before, 1, 1, 18, first) +
           SwatchSvg(swatches.after, 25, 1, 18, second) + "</svg>";
}

}  // namespace tarvik_convert
