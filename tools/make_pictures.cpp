// SPDX-License-Identifier: Zlib
// Draws the three pictures that the program shows and writes them as PNG
// files into the folder given as the only argument:
//   image.png          a walker facing right (top-left 92 by 92 cell)
//   image_marines.png  the sixth figure, a helmeted trooper with a flag
//   image_bg.png       a 640 by 640 landscape; its top 480 rows fill the window
//   icons/N/org.parade_scene.parade.png  the walker, drawn at N by N for the
//                      icon theme (N = 48, 64, 128, 256; the folders must exist)
// Build with `cmake --build build --target make_pictures`.

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour {
    std::uint8_t r, g, b, a = 255;
};

// Drawing coordinates are multiplied by the canvas's scale, so that a
// figure drawn for 92 by 92 can be drawn again, as sharp, at an icon size.
class Canvas {
public:
    Canvas(int w, int h, double scale = 1.0)
        : scale_(scale),
          surface_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface) {
        if (!surface_) throw std::runtime_error(SDL_GetError());
        SDL_FillRect(surface_.get(), nullptr, 0);  // transparent
    }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }

    void put(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return;
        auto* row = static_cast<std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        std::uint8_t* p = row + x * 4;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    void rect(int x, int y, int w, int h, Colour c) {
        const auto px = [this](int v) { return static_cast<int>(std::lround(v * scale_)); };
        for (int j = px(y); j < px(y + h); ++j)
            for (int i = px(x); i < px(x + w); ++i) put(i, j, c);
    }
    void ellipse(double cx, double cy, double rx, double ry, Colour c) {
        cx *= scale_;
        cy *= scale_;
        rx *= scale_;
        ry *= scale_;
        for (int j = static_cast<int>(cy - ry) - 1; j <= static_cast<int>(cy + ry) + 1; ++j)
            for (int i = static_cast<int>(cx - rx) - 1; i <= static_cast<int>(cx + rx) + 1; ++i) {
                const double dx = (i + 0.5 - cx) / rx, dy = (j + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) put(i, j, c);
            }
    }
    // A thick segment with round ends.
    void limb(double x0, double y0, double x1, double y1, double radius, Colour c) {
        const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
        for (int s = 0; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            ellipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, radius, radius, c);
        }
    }
    void polygon_triangle(double ax, double ay, double bx, double by, double cx, double cy, Colour c) {
        ax *= scale_;
        ay *= scale_;
        bx *= scale_;
        by *= scale_;
        cx *= scale_;
        cy *= scale_;
        const auto edge = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int j = 0; j < height(); ++j)
            for (int i = 0; i < width(); ++i) {
                const double x = i + 0.5, y = j + 0.5;
                const double e0 = edge(ax, ay, bx, by, x, y), e1 = edge(bx, by, cx, cy, x, y),
                             e2 = edge(cx, cy, ax, ay, x, y);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) put(i, j, c);
            }
    }
    // Stored in the smallest lossless form: indexed where the colours fit
    // in a palette, else RGB where every pixel is opaque, else RGBA; zlib's
    // best level and, of the row filters, the choice that gives the fewest
    // bytes. No time or text chunk, so every run writes the same bytes.
    void save(const std::string& path) const {
        const Encoding encoding = encoding_of_pixels();
        std::vector<std::uint8_t> smallest;
        for (const int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                  PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
            std::vector<std::uint8_t> bytes = write_png(encoding, filters);
            if (smallest.empty() || bytes.size() < smallest.size()) smallest = std::move(bytes);
        }
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        if (!file || std::fwrite(smallest.data(), 1, smallest.size(), file.get()) != smallest.size())
            throw std::runtime_error("cannot write " + path);
    }

private:
    // The picture as libpng takes it, whatever the row filter.
    struct Encoding {
        int depth = 8;
        int colour_type = PNG_COLOR_TYPE_RGBA;
        std::vector<png_color> palette;
        std::vector<png_byte> alphas;
        std::vector<png_byte> data;
        std::vector<png_bytep> rows;  // into `data`
    };

    Encoding encoding_of_pixels() const {
        using Key = std::array<std::uint8_t, 4>;  // alpha first, then red, green, blue
        const auto* base = static_cast<const std::uint8_t*>(surface_->pixels);
        const auto key = [&](int x, int y) {
            const std::uint8_t* p = base + y * surface_->pitch + x * 4;
            return Key{p[3], p[0], p[1], p[2]};
        };
        // The palette sorted by alpha first, so that the transparency table
        // holds only the entries that need it.
        std::map<Key, int> index;
        bool opaque = true;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                const Key k = key(x, y);
                index.emplace(k, 0);
                opaque = opaque && k[0] == 255;
            }
        Encoding e;
        const bool indexed = index.size() <= 256;
        if (indexed) {
            for (auto& [k, i] : index) {
                i = static_cast<int>(e.palette.size());
                e.palette.push_back({k[1], k[2], k[3]});
                if (k[0] != 255) e.alphas.push_back(k[0]);
            }
            const std::size_t n = e.palette.size();
            e.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
            e.colour_type = PNG_COLOR_TYPE_PALETTE;
        } else if (opaque) {
            e.colour_type = PNG_COLOR_TYPE_RGB;
        }
        const int channels = indexed ? 1 : opaque ? 3 : 4;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                const Key k = key(x, y);
                if (indexed) {
                    e.data.push_back(static_cast<png_byte>(index.at(k)));
                } else {
                    e.data.insert(e.data.end(), {k[1], k[2], k[3]});
                    if (!opaque) e.data.push_back(k[0]);
                }
            }
        for (int y = 0; y < height(); ++y)
            e.rows.push_back(e.data.data() + static_cast<std::size_t>(y) * width() * channels);
        return e;
    }

    // Apart from the rest, so that libpng's long jump crosses nothing that
    // changes after it is set.
    std::vector<std::uint8_t> write_png(const Encoding& e, int filters) const {
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            throw std::runtime_error("libpng: out of memory");
        }
        // libpng reports its errors by a long jump back here; everything
        // with a destructor was made before.
        if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's own error path
            png_destroy_write_struct(&png, &info);
            throw std::runtime_error("libpng could not encode the picture");
        }
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep bytes, png_size_t size) {
                auto* sink = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
                sink->insert(sink->end(), bytes, bytes + size);
            },
            nullptr);
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width()), static_cast<png_uint_32>(height()), e.depth,
                     e.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (e.colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_PLTE(png, info, e.palette.data(), static_cast<int>(e.palette.size()));
            if (!e.alphas.empty())
                png_set_tRNS(png, info, e.alphas.data(), static_cast<int>(e.alphas.size()), nullptr);
        }
        // png_set_rows takes the row pointers as writable, but only reads them.
        png_set_rows(png, info, const_cast<png_bytepp>(e.rows.data()));
        // One byte per index in the rows; libpng packs them to the depth.
        png_write_png(png, info, e.depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }

    double scale_;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface_;
};

Colour mix(Colour a, Colour b, double t) {
    const auto m = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

// A small deterministic noise, so the pictures are the same on every run.
std::uint32_t noise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393U + y * 668265263U;
    h = (h ^ (h >> 13)) * 1274126177U;
    return h ^ (h >> 16);
}

void draw_background(Canvas& c) {
    const Colour sky_top{38, 84, 160}, sky_low{250, 196, 140};
    const int horizon = 236;
    for (int y = 0; y < horizon; ++y) c.rect(0, y, c.width(), 1, mix(sky_top, sky_low, y / double(horizon)));
    c.ellipse(500, 150, 34, 34, {255, 236, 170});  // the sun, low over the hills
    // Two ranges of hills.
    for (int x = 0; x < c.width(); ++x) {
        const int far = horizon - 40 - static_cast<int>(26 * std::sin(x / 70.0) + 14 * std::sin(x / 23.0 + 1));
        c.rect(x, far, 1, horizon - far, {120, 110, 160});
        const int near = horizon - 14 - static_cast<int>(16 * std::sin(x / 45.0 + 2));
        c.rect(x, near, 1, horizon - near, {70, 120, 90});
    }
    // Meadow, with a little grain, down to the bottom of the picture.
    for (int y = horizon; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const Colour base = mix({96, 160, 72}, {40, 96, 44}, (y - horizon) / double(c.height() - horizon));
            const int d = static_cast<int>(noise(x, y) % 17) - 8;
            const auto adj = [d](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v + d, 0, 255)); };
            c.put(x, y, {adj(base.r), adj(base.g), adj(base.b), 255});
        }
    // The path the figures walk on: their feet are at row 265.
    for (int y = 258; y < 282; ++y)
        for (int x = 0; x < c.width(); ++x) {
            const int d = static_cast<int>(noise(x + 999, y) % 21) - 10;
            c.put(x, y, {static_cast<std::uint8_t>(180 + d), static_cast<std::uint8_t>(150 + d),
                         static_cast<std::uint8_t>(100 + d), 255});
        }
    // Trees beside the path, and a fence in the foreground.
    for (int i = 0; i < 7; ++i) {
        const double x = 40 + i * 95 + (i % 2) * 20;
        c.rect(static_cast<int>(x) - 4, 200, 8, 50, {92, 64, 40});
        c.ellipse(x, 192, 26, 30, {34, 100, 48});
        c.ellipse(x - 8, 184, 12, 12, {60, 132, 64});
    }
    for (int x = 10; x < c.width(); x += 48) c.rect(x, 330, 8, 70, {150, 110, 70});
    c.rect(0, 344, c.width(), 6, {170, 128, 84});
    c.rect(0, 374, c.width(), 6, {170, 128, 84});
    // Flowers in the grass.
    for (int i = 0; i < 160; ++i) {
        const int x = static_cast<int>(noise(i, 7) % 640), y = 290 + static_cast<int>(noise(i, 11) % 340);
        const Colour petals[] = {{240, 80, 90}, {250, 220, 80}, {240, 240, 250}};
        c.ellipse(x, y, 3, 3, petals[i % 3]);
    }
}

// A walker in mid-stride, facing right: the nose, the arm swinging
// forward and the pack on the back tell front from back.
void draw_walker(Canvas& c) {
    const Colour skin{238, 190, 150}, tunic{40, 90, 200}, trousers{50, 50, 70}, boot{30, 20, 20},
        pack{170, 100, 40}, hair{90, 50, 20};
    c.rect(22, 30, 14, 26, pack);                         // pack on the back (left)
    c.limb(40, 60, 28, 84, 5, trousers);                  // back leg
    c.limb(46, 60, 60, 84, 5, trousers);                  // front leg
    c.rect(20, 82, 14, 6, boot);
    c.rect(56, 82, 16, 6, boot);                          // toe points right
    c.ellipse(44, 44, 12, 18, tunic);                     // body
    c.limb(40, 36, 30, 56, 4, {30, 70, 160});             // back arm
    c.limb(48, 36, 66, 50, 4, tunic);                     // front arm, forward
    c.ellipse(68, 51, 4, 4, skin);                        // hand
    c.ellipse(46, 18, 12, 12, skin);                      // head
    c.ellipse(42, 10, 12, 6, hair);
    c.rect(34, 10, 6, 12, hair);                          // hair at the back of the head
    c.polygon_triangle(57, 16, 64, 21, 57, 23, skin);     // nose, to the right
    c.rect(51, 15, 3, 3, {20, 20, 30});                   // eye, on the front side
}

// The sixth figure: an armoured trooper in olive with an orange visor,
// carrying a red flag.
void draw_trooper(Canvas& c) {
    const Colour armour{96, 110, 50}, dark{56, 64, 30}, visor{255, 140, 0}, flag{210, 30, 40};
    c.rect(18, 4, 3, 80, {200, 200, 200});                // flag pole
    c.rect(21, 4, 22, 14, flag);
    c.limb(38, 62, 32, 84, 6, dark);
    c.limb(50, 62, 60, 84, 6, dark);
    c.rect(24, 82, 16, 7, {20, 20, 20});
    c.rect(54, 82, 18, 7, {20, 20, 20});
    c.ellipse(44, 48, 17, 19, armour);                    // broad armoured body
    c.rect(30, 44, 28, 5, dark);                          // belt of the armour
    c.ellipse(60, 38, 7, 7, armour);                      // shoulder plate, front
    c.limb(60, 42, 72, 56, 5, armour);                    // arm forward
    c.ellipse(46, 22, 15, 14, armour);                    // helmet
    c.rect(50, 17, 12, 7, visor);                         // visor faces right
}

}  // namespace

// The program's desktop id, which names its icon too.
const std::string icon_name = "org.parade_scene.parade";

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        Canvas bg(640, 640);
        draw_background(bg);
        bg.save(folder + "/image_bg.png");
        Canvas walker(92, 92);
        draw_walker(walker);
        walker.save(folder + "/image.png");
        Canvas trooper(92, 92);
        draw_trooper(trooper);
        trooper.save(folder + "/image_marines.png");
        // The icons: the walker drawn anew at each size of the icon theme.
        for (const int size : {48, 64, 128, 256}) {
            Canvas icon(size, size, size / 92.0);
            draw_walker(icon);
            icon.save(folder + "/icons/" + std::to_string(size) + "/" + icon_name + ".png");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
