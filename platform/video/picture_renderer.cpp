#include "picture_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace video {

namespace {

// Deletes every kitty image on the screen.
constexpr std::string_view kitty_delete = "\x1b_Ga=d\x1b\\";

std::string cursor_to(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

} // namespace

ChafaPixelMode pixel_mode_for(con::Graphics graphics) {
    switch (graphics) {
    case con::Graphics::sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case con::Graphics::kitty: return CHAFA_PIXEL_MODE_KITTY;
    case con::Graphics::iterm2: return CHAFA_PIXEL_MODE_ITERM2;
    case con::Graphics::none: break;
    }
    return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasMode canvas_mode_for(const con::TerminalCaps& caps) {
    // Sixel, kitty and iTerm2 pictures carry their own colours (sixel defines
    // its colour registers in the picture itself), so the terminal's palette of
    // text colours has no say in them: quantizing to the 240-colour cube first
    // would only make a photo greyish.
    if (caps.graphics != con::Graphics::none) return CHAFA_CANVAS_MODE_TRUECOLOR;
    switch (caps.colors) {
    case con::ColorMode::truecolor: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case con::ColorMode::cube256: return CHAFA_CANVAS_MODE_INDEXED_240;
    case con::ColorMode::ansi16: break;
    }
    return caps.linux_console ? CHAFA_CANVAS_MODE_INDEXED_16_8 : CHAFA_CANVAS_MODE_INDEXED_16;
}

std::string PictureRenderer::black() const {
    switch (caps_.colors) {
    case con::ColorMode::truecolor: return "\x1b[48;2;0;0;0m";
    case con::ColorMode::cube256: return "\x1b[48;5;16m";
    case con::ColorMode::ansi16: break;
    }
    return "\x1b[40m";
}

std::string PictureRenderer::restore_bytes() const {
    std::string out;
    if (caps_.graphics == con::Graphics::kitty) out += kitty_delete;
    out += "\x1b[0m\x1b[?25h";
    return out;
}

std::string PictureRenderer::render(const Picture& p, const con::ScreenGeometry& screen, bool whole) const {
    const bool graphics = caps_.graphics != con::Graphics::none;
    const Placement at = place_picture(screen.cols, screen.rows, screen.xpixel, screen.ypixel, graphics);
    RgbImage frame{SCREEN_W, SCREEN_H, std::vector<std::uint8_t>(FRAME_BYTES * 3)};
    picture_rgb(p, frame.rgb);
    std::string out = "\x1b[0m";
    if (whole) out += margins(at, screen);
    if (caps_.graphics == con::Graphics::kitty) out += kitty_delete; // the frame shown before
    out += picture_bytes(frame, at);
    out += "\x1b[0m";
    return out;
}

std::string PictureRenderer::render(const PictureCopy& picture, const con::ScreenGeometry& screen) const {
    const bool graphics = caps_.graphics != con::Graphics::none;
    const Placement at = place_picture(screen.cols, screen.rows, screen.xpixel, screen.ypixel, graphics,
                                       picture.width(), picture.height());
    std::string out = "\x1b[0m" + margins(at, screen);
    if (caps_.graphics == con::Graphics::kitty) out += kitty_delete;
    // libchafa goes through every pixel it is given: a picture larger than
    // the terminal can show is reduced to the terminal's pixels first.
    const int w = at.width * at.cell_w, h = at.height * at.cell_h;
    if (picture.width() > w || picture.height() > h)
        out += picture_bytes(picture.scaled({{0, 0, w, h}, Filter::smooth}), at);
    else
        out += picture_bytes(picture.kept(), at);
    out += "\x1b[0m";
    return out;
}

std::string PictureRenderer::margins(const Placement& at, const con::ScreenGeometry& screen) const {
    // The screen black around the picture; everything under it is drawn over.
    std::string out = "\x1b[?25l\x1b[2J" + black();
    for (int row = 1; row <= screen.rows; ++row) {
        if (row < at.top || row >= at.top + at.height) {
            out += cursor_to(row, 1) + std::string(static_cast<std::size_t>(screen.cols), ' ');
            continue;
        }
        if (at.left > 1) out += cursor_to(row, 1) + std::string(static_cast<std::size_t>(at.left - 1), ' ');
        const int right = at.left + at.width;
        if (right <= screen.cols)
            out += cursor_to(row, right) + std::string(static_cast<std::size_t>(screen.cols - right + 1), ' ');
    }
    out += "\x1b[0m";
    return out;
}

std::string PictureRenderer::picture_bytes(const RgbImage& image, const Placement& at) const {
    const ChafaPixelMode pixel_mode = pixel_mode_for(caps_.graphics);
    ChafaCanvasConfig* config = chafa_.chafa_canvas_config_new();
    chafa_.chafa_canvas_config_set_geometry(config, at.width, at.height);
    chafa_.chafa_canvas_config_set_cell_geometry(config, at.cell_w, at.cell_h);
    chafa_.chafa_canvas_config_set_pixel_mode(config, pixel_mode);
    chafa_.chafa_canvas_config_set_canvas_mode(config, canvas_mode_for(caps_));
    ChafaSymbolMap* symbols = chafa_.chafa_symbol_map_new();
    // The Linux console's font has the half blocks and the full block only.
    auto tags = caps_.linux_console ? CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID
                                    : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE;
    chafa_.chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(tags));
    chafa_.chafa_canvas_config_set_symbol_map(config, symbols);
    ChafaCanvas* canvas = chafa_.chafa_canvas_new(config);
    chafa_.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, image.rgb.data(), image.width, image.height,
                                        image.width * 3);
    // Without a terminal description libchafa writes every kind of output
    // with the common sequences: sixel, kitty and iTerm2 images, and the SGR
    // colours of the canvas mode, whatever TERM says.
    GString* text = chafa_.chafa_canvas_print(canvas, nullptr);

    std::string out;
    std::string_view body(text->str, text->len);
    if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
        // One row at a time, each placed explicitly: the terminal is in raw
        // mode, where a line feed does not return to column 1.
        int row = at.top;
        while (!body.empty()) {
            const std::size_t nl = body.find('\n');
            out += cursor_to(row++, at.left);
            out.append(body.substr(0, nl));
            if (nl == std::string_view::npos) break;
            body.remove_prefix(nl + 1);
        }
    } else {
        out += cursor_to(at.top, at.left);
        out.append(body);
    }

    chafa_.string_free(text, TRUE);
    chafa_.chafa_canvas_unref(canvas);
    chafa_.chafa_symbol_map_unref(symbols);
    chafa_.chafa_canvas_config_unref(config);
    return out;
}

Placement place_picture(int cols, int rows, int xpixel, int ypixel, bool graphics, int shape_w, int shape_h) {
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    Placement p{};
    p.cell_w = xpixel > 0 ? std::max(1, xpixel / cols) : 10;
    p.cell_h = ypixel > 0 ? std::max(1, ypixel / rows) : 20;
    int avail = graphics && rows > 1 ? rows - 1 : rows;
    // Height first; too wide for the terminal: width first.
    int h = avail;
    const double shape = static_cast<double>(shape_w) / shape_h;
    int w = static_cast<int>(std::lround(h * p.cell_h * shape / p.cell_w));
    if (w > cols) {
        w = cols;
        h = static_cast<int>(std::lround(w * p.cell_w / (shape * p.cell_h)));
    }
    p.width = std::clamp(w, 1, cols);
    p.height = std::clamp(h, 1, avail);
    p.left = (cols - p.width) / 2 + 1;
    p.top = (avail - p.height) / 2 + 1;
    return p;
}

} // namespace video
