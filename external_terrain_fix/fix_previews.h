#pragma once
// The fix tool's two preview images: the before/after comparison with its red change strip, and the
// strength preview with the beach zone painted red; each in grey or with the maps in shaded relief.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cell_readout.h"
#include "core/grid.h"
#include "render/relief.h"

namespace quarlen::fix {

// Height of the comparison image's change strip for maps of `rows` rows: max(32, rows / 6).
int comparison_strip_height(int rows);

// Grey RGB rendering of a heightmap: each pixel (g, g, g) with g = to_gray8(normalize16(v)).
PreviewImage to_preview_rgb(const Heightmap16& arr16);

// The comparison image of two maps of the same shape (w x h): 2w x (h + s) with before at (0, 0), after
// at (w, 0) and below them, s pixels high, the change |after - before| scaled by its largest value to
// 0 ... 255 and stretched to 2w x s in the red channel; labelled "Before", "After" and
// "Change (red intensity)" in white at comparison_label_scale. Throws std::invalid_argument when the shapes differ.
PreviewImage _build_comparison_preview(const Heightmap16& before16, const Heightmap16& after16);

struct Label {
    std::string text;
    int x = 0;  // top-left corner of the text
    int y = 0;
    int scale = 1;  // each pixel of the font drawn as a block of scale x scale
};

// The scale of the comparison image's labels for maps of `rows` rows: rows / 250, at least 1, so that
// the labels stay legible when the image is shown shrunk to fit a pane (the fix tool shows its
// 3066 x 1788 comparison at less than a third of its size).
int comparison_label_scale(int rows);

// Draws the labels in white, in order. A label that cannot be drawn ends the drawing quietly: the image
// keeps the labels drawn before it.
void draw_labels(PreviewImage& image, const std::vector<Label>& labels);

// The strength preview of a normalised grid (values in [0, 1]): the grid x strength_pct / 100, clipped
// to [0, 1] in the grid's precision, in grey, with every land cell (above ISLAND_BASE after scaling)
// closer to water than the beach reach painted (255, 0, 0). Without a water cell nothing is red.
PreviewImage build_strength_preview(const FloatGrid& grid, int strength_pct, double beach_width_pct);
PreviewImage build_strength_preview(const DoubleGrid& grid, int strength_pct, double beach_width_pct);

// The fix tool's relief: cells at or below the land threshold (ISLAND_BASE) are water.
render::ReliefOptions fix_relief_options();

// The comparison image with both halves in shaded relief; the change strip and the labels as in the
// grey one. Throws std::invalid_argument when the shapes differ or the options are invalid.
PreviewImage build_relief_comparison_preview(const Heightmap16& before16, const Heightmap16& after16,
                                             const render::ReliefOptions& options);

// The strength preview with the strength-scaled grid (quantised to 16 bits) in shaded relief under the
// same red beach zone.
PreviewImage build_relief_strength_preview(const FloatGrid& grid, int strength_pct, double beach_width_pct,
                                           const render::ReliefOptions& options);
PreviewImage build_relief_strength_preview(const DoubleGrid& grid, int strength_pct, double beach_width_pct,
                                           const render::ReliefOptions& options);

// What the centre pane shows, kept so that the window can draw it again in the other style: the
// strength preview of a grid at the settings it was made with, or the comparison of two maps.
struct StrengthPreviewInput {
    std::variant<FloatGrid, DoubleGrid> grid;
    int strength_pct = 100;
    double beach_width_pct = 0.1;
};
struct ComparisonInput {
    std::shared_ptr<const Heightmap16> before;
    std::shared_ptr<const Heightmap16> after;
};
using PreviewInput = std::variant<StrengthPreviewInput, ComparisonInput>;

// The picture of `input` in `style`, the relief with fix_relief_options(): in grey exactly what
// build_strength_preview or _build_comparison_preview give.
PreviewImage build_preview(const PreviewInput& input, render::PreviewStyle style);

// The height a pixel of the picture of `input` shows: in a comparison the before map's cell in the left
// half and the after map's in the right (none on the change strip below them); in a strength preview the
// cell of `current`, the map it shows (its true sample, not the strength-scaled shade). None outside the
// map.
std::optional<HeightReadout> preview_height_at(const PreviewInput& input, const Heightmap16& current, CellIndex pixel,
                                               std::optional<MetreRange> metres);

}  // namespace quarlen::fix
