#pragma once
// Temporary stand-in for the core resampling plan: the same interface, computed with resize_lanczos
// over the whole image on every call.

#include <utility>

#include "conversions.h"
#include "grid.h"
#include "resample.h"

namespace quarlen::draw {

class LanczosPlan {
public:
    LanczosPlan(int in_width, int in_height, int out_width, int out_height)
        : in_w_(in_width), in_h_(in_height), out_w_(out_width), out_h_(out_height) {}
    int in_width() const { return in_w_; }
    int in_height() const { return in_h_; }
    int out_width() const { return out_w_; }
    int out_height() const { return out_h_; }
    void run(const Gray8Grid& grey, ColorImage& out) { out = grey_to_rgb(resize_lanczos(grey, out_w_, out_h_)); }
    std::pair<int, int> update_rows(const Gray8Grid& grey, int, int, ColorImage& out) {
        run(grey, out);
        return {0, out_h_};
    }

private:
    int in_w_, in_h_, out_w_, out_h_;
};

}  // namespace quarlen::draw
