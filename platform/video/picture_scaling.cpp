#include "picture_scaling.h"

#include <algorithm>

#include "full_picture.h"

namespace video {

namespace {

// The window a picture of a VGA screen's size and smaller gets.
constexpr Size SMALLEST_WINDOW{640, 480};

// side * num / den, rounded, at least 1.
int scaled_side(int side, int num, int den) {
    auto v = (2 * static_cast<std::int64_t>(side) * num + den) / (2 * static_cast<std::int64_t>(den));
    return static_cast<int>(std::max<std::int64_t>(v, 1));
}

// The shares of the source's pixels (n along this axis) that make up each of
// the m shown ones. Measured in 1/m of a source pixel, a shown pixel i covers
// [i n, (i + 1) n) and a source pixel j covers [j m, (j + 1) m); the shares of
// one shown pixel add up to n.
struct Shares {
    std::vector<int> first;            // per shown pixel: index of its first entry in source/weight
    std::vector<int> source;           // source pixel of each entry
    std::vector<std::uint32_t> weight; // its share
};

Shares shares(int n, int m) {
    Shares s;
    s.first.reserve(static_cast<std::size_t>(m) + 1);
    for (std::int64_t i = 0; i < m; ++i) {
        s.first.push_back(static_cast<int>(s.source.size()));
        const std::int64_t lo = i * n, hi = (i + 1) * n;
        for (std::int64_t j = lo / m; j * m < hi; ++j) {
            s.source.push_back(static_cast<int>(j));
            s.weight.push_back(static_cast<std::uint32_t>(std::min(hi, (j + 1) * m) - std::max(lo, j * m)));
        }
    }
    s.first.push_back(static_cast<int>(s.source.size()));
    return s;
}

// Red, green and blue of pixel i.
template <bool indexed>
const std::uint8_t* colour(const FullPicture& p, std::size_t i) {
    if constexpr (indexed) return &p.palette[3 * static_cast<std::size_t>(p.pixels[i])];
    return &p.pixels[3 * i];
}

template <bool indexed>
RgbImage nearest(const FullPicture& p, int w, int h) {
    RgbImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    std::vector<std::size_t> column(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        column[x] = static_cast<std::size_t>((2 * static_cast<std::int64_t>(x) + 1) * p.width / (2 * std::int64_t{w}));
    std::uint8_t* o = out.rgb.data();
    for (int y = 0; y < h; ++y) {
        const auto sy = (2 * static_cast<std::int64_t>(y) + 1) * p.height / (2 * std::int64_t{h});
        const auto row = static_cast<std::size_t>(sy) * static_cast<std::size_t>(p.width);
        for (int x = 0; x < w; ++x, o += 3) std::copy_n(colour<indexed>(p, row + column[x]), 3, o);
    }
    return out;
}

template <bool indexed>
RgbImage by_area(const FullPicture& p, int w, int h) {
    const Shares across = shares(p.width, w), down = shares(p.height, h);
    const std::size_t width = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint32_t> row(width); // one source row scaled across: sums of share x value
    std::vector<std::uint64_t> sum(width);
    int row_of = -1;
    RgbImage out{w, h, std::vector<std::uint8_t>(width * h)};
    const std::uint64_t whole = static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height);
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int e = down.first[y]; e < down.first[y + 1]; ++e) {
            // Source rows come in rising order, and the shown rows that share
            // one follow each other: each is scaled across once.
            if (down.source[e] != row_of) {
                row_of = down.source[e];
                const std::size_t base = static_cast<std::size_t>(row_of) * static_cast<std::size_t>(p.width);
                for (int x = 0; x < w; ++x) {
                    std::uint32_t r = 0, g = 0, b = 0;
                    for (int k = across.first[x]; k < across.first[x + 1]; ++k) {
                        const std::uint8_t* c = colour<indexed>(p, base + static_cast<std::size_t>(across.source[k]));
                        const std::uint32_t wt = across.weight[k];
                        r += wt * c[0];
                        g += wt * c[1];
                        b += wt * c[2];
                    }
                    row[3 * x] = r;
                    row[3 * x + 1] = g;
                    row[3 * x + 2] = b;
                }
            }
            const std::uint64_t wt = down.weight[e];
            for (std::size_t i = 0; i < width; ++i) sum[i] += wt * row[i];
        }
        std::uint8_t* o = &out.rgb[width * static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i < width; ++i) o[i] = static_cast<std::uint8_t>((sum[i] + whole / 2) / whole);
    }
    return out;
}

// Each k x k block of pixels averaged into one (the blocks of the last row
// and column as large as the picture leaves them).
template <bool indexed>
RgbImage blocks(const FullPicture& p, int k) {
    const int w = (p.width + k - 1) / k, h = (p.height + k - 1) / k;
    RgbImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    std::vector<std::uint32_t> sum(static_cast<std::size_t>(w) * 3);
    std::uint8_t* o = out.rgb.data();
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        const int rows = std::min(k, p.height - y * k);
        for (int sy = y * k; sy < y * k + rows; ++sy) {
            std::size_t at = static_cast<std::size_t>(sy) * static_cast<std::size_t>(p.width);
            std::uint32_t* s = sum.data();
            for (int x = 0; x < w; ++x, s += 3) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (int n = std::min(k, p.width - x * k); n > 0; --n, ++at) {
                    const std::uint8_t* c = colour<indexed>(p, at);
                    r += c[0];
                    g += c[1];
                    b += c[2];
                }
                s[0] += r;
                s[1] += g;
                s[2] += b;
            }
        }
        for (int x = 0; x < w; ++x, o += 3) {
            const auto n = static_cast<std::uint32_t>(rows * std::min(k, p.width - x * k));
            for (int i = 0; i < 3; ++i) o[i] = static_cast<std::uint8_t>((sum[3 * x + i] + n / 2) / n);
        }
    }
    return out;
}

} // namespace

Fit fit_picture(int pic_w, int pic_h, int area_w, int area_h) {
    Fit f{};
    // Which side meets the area's edge: the one with the smaller ratio.
    if (static_cast<std::int64_t>(area_w) * pic_h <= static_cast<std::int64_t>(area_h) * pic_w) {
        f.dest.w = area_w;
        f.dest.h = std::min(scaled_side(pic_h, area_w, pic_w), area_h);
    } else {
        f.dest.h = area_h;
        f.dest.w = std::min(scaled_side(pic_w, area_h, pic_h), area_w);
    }
    f.dest.x = (area_w - f.dest.w) / 2;
    f.dest.y = (area_h - f.dest.h) / 2;
    if (f.dest.w < pic_w || f.dest.h < pic_h) {
        f.filter = Filter::smooth;
    } else {
        const bool whole = f.dest.w % pic_w == 0 && f.dest.h == f.dest.w / pic_w * pic_h;
        f.filter = whole ? Filter::nearest : Filter::sharp;
    }
    return f;
}

Size window_for_picture(int pic_w, int pic_h, int area_w, int area_h) {
    Size shown{pic_w, pic_h};
    if (pic_w > area_w || pic_h > area_h) {
        const Rect r = fit_picture(pic_w, pic_h, area_w, area_h).dest;
        shown = {r.w, r.h};
    }
    return {std::max(shown.w, SMALLEST_WINDOW.w), std::max(shown.h, SMALLEST_WINDOW.h)};
}

RgbImage scale_picture(const FullPicture& picture, int w, int h, Filter filter) {
    const bool indexed = !picture.palette.empty();
    if (filter == Filter::nearest) return indexed ? nearest<true>(picture, w, h) : nearest<false>(picture, w, h);
    return indexed ? by_area<true>(picture, w, h) : by_area<false>(picture, w, h);
}

PictureCopy::PictureCopy(const FullPicture& picture) : width_(picture.width), height_(picture.height) {
    if (width_ <= MAX_SIDE && height_ <= MAX_SIDE) {
        kept_.width = width_;
        kept_.height = height_;
        if (picture.palette.empty())
            kept_.rgb.assign(picture.pixels.begin(), picture.pixels.end());
        else
            kept_.rgb = full_picture_rgb(picture);
    } else {
        // Whole blocks of pixels: one addition a pixel, the quickest way
        // through a picture this size.
        const int k = (std::max(width_, height_) + MAX_SIDE - 1) / MAX_SIDE;
        kept_ = picture.palette.empty() ? blocks<false>(picture, k) : blocks<true>(picture, k);
    }
}

RgbImage PictureCopy::scaled(const Fit& fit) const {
    const FullPicture source{kept_.width, kept_.height, kept_.rgb, {}};
    // Nearest picks the pixels of the picture itself, not of a reduced copy.
    const bool own_size = kept_.width == width_ && kept_.height == height_;
    return scale_picture(source, fit.dest.w, fit.dest.h, own_size ? fit.filter : Filter::smooth);
}

} // namespace video
