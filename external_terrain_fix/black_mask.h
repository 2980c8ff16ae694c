#pragma once
// The black mask: darkens high ground by a blurred mask that grows from 0 at MASK_THRESHOLD to 1 at
// the top of the scale.

#include <string>

#include "core/grid.h"
#include "core/log.h"

namespace quarlen::fix {

struct BlackMaskResult {
    Heightmap16 map;     // the darkened map, quantised
    FloatGrid darkened;  // the darkened grid before quantisation, for the strength preview
};

// Logs "Applying black mask (alpha={alpha}, blur={radius})..." and returns map x (1 - alpha x blurred
// mask), where the mask is 0 up to MASK_THRESHOLD and rises linearly to 1 at the top of the scale,
// passed through a 16-bit image and blurred with blur_image_gaussian at `radius` pixels. Cells at most
// MASK_SPARED_LEVEL keep their value. alpha lies in [0, 1]. The window logs "Black mask applied." once
// it has shown the preview.
BlackMaskResult black_mask(const Heightmap16& map, double alpha, int radius, const LogFn& log);

// A double written as the shortest decimal that reads back as the same value, always with a point or
// an exponent: fixed notation for decimal exponents -4 ... 15 ("0.3", "1.0", "0.0001"), otherwise
// exponent form with a sign and at least two exponent digits ("5e-05", "1e+16").
std::string format_shortest_double(double value);

}  // namespace quarlen::fix
