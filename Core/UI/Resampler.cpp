/*
 * Resizes images by separable filtering. For each output pixel along one axis, Contributions
 * precomputes the first source index and normalised kernel weights, using FilterRadius for the
 * reach and FilterWeight for the values. Resample runs the horizontal pass over premultiplied
 * source rows into a double buffer, then the vertical pass from that buffer into the result.
 * Rounding and clamping happen only at the end, so the first pass loses no precision.
 */
#include "Core/UI/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kv {
namespace {

// Returns sin(pi x) / (pi x), with the 0/0 case at x = 0 replaced by its limit 1.
double Sinc(double x) {
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Contributions of the source pixels to one output pixel along one axis.
struct Contribution {
    int first = 0;                // index of weights[0] in the source (before clamping)
    std::vector<double> weights;  // normalised
};

std::vector<Contribution> Contributions(int sourceSize, int targetSize, TResampleFilter filter) {
    // Example with the triangle filter, 96 pixels to 48: scale is 0.5, stretch 2, support 2.
    // Output 0 has centre 0.5 and source range -2..3, with raw weights 0, 0.25, 0.75, 0.75, 0.25,
    // 0 summing to 2. Normalised, they become 0, 0.125, 0.375, 0.375, 0.125, 0, and Resample later
    // clamps index -1 to pixel 0.
    const double scale = static_cast<double>(targetSize) / sourceSize;
    // Shrinking widens the kernel so it acts as a low-pass filter over the covered pixels.
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = FilterRadius(filter) * stretch;
    std::vector<Contribution> result(static_cast<std::size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        // Maps output pixel centres onto source coordinates. Enlarging 14 to 28 puts outputs 0 and
        // 1 at -0.25 and 0.25, either side of source pixel 0.
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = static_cast<int>(std::floor(centre - support));
        const int last = static_cast<int>(std::ceil(centre + support));
        Contribution& c = result[static_cast<std::size_t>(i)];
        c.first = first;
        double total = 0.0;
        for (int j = first; j <= last; ++j) {
            const double w = FilterWeight(filter, (j - centre) / stretch);
            c.weights.push_back(w);
            total += w;
        }
        if (std::abs(total) < 1e-12) {
            // Cannot happen with these kernels (each is positive at 0), but never divide by 0:
            // fall back to the nearest pixel.
            std::fill(c.weights.begin(), c.weights.end(), 0.0);
            c.weights[static_cast<std::size_t>(std::lround(centre) - first)] = 1.0;
            total = 1.0;
        }
        // Normalising to sum 1 keeps a constant image constant, whatever the kernel's raw area.
        for (double& w : c.weights)
            w /= total;
    }
    return result;
}

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

double FilterRadius(TResampleFilter filter) {
    switch (filter) {
    case rfBox: return 0.5;
    case rfTriangle: return 1.0;
    case rfHermite: return 1.0;
    case rfBell: return 1.5;
    case rfSpline: return 2.0;
    case rfLanczos3: return 3.0;
    case rfMitchell: return 2.0;
    }
    return 1.0;
}

double FilterWeight(TResampleFilter filter, double x) {
    const double t = std::abs(x);
    switch (filter) {
    case rfBox:
        // Half-open so that a point exactly between two pixels belongs to one of them only.
        return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case rfTriangle:
        return t < 1.0 ? 1.0 - t : 0.0;
    case rfHermite:
        // A cubic smoothstep: 1 at 0 and 0 at 1, with zero slope at both ends. At t = 0.5 it gives
        // 0.5.
        return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
    case rfBell:
        if (t < 0.5)
            return 0.75 - t * t;
        if (t < 1.5)
            return 0.5 * (t - 1.5) * (t - 1.5);
        return 0.0;
    case rfSpline:
        // A cubic B-spline: 2/3 at 0 and 1/6 at t = 1, never negative, so it softens the image
        // slightly.
        if (t < 1.0)
            return 0.5 * t * t * t - t * t + 2.0 / 3.0;
        if (t < 2.0) {
            const double u = 2.0 - t;
            return u * u * u / 6.0;
        }
        return 0.0;
    case rfLanczos3:
        // Sinc windowed by a sinc three times wider. It is negative between 1 and 2, which is why
        // Resample clamps its results.
        return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
    case rfMitchell: {
        // The Mitchell–Netravali cubic with B = C = 1/3. At t = 0 it gives (6 - 2/3) / 6 = 8/9.
        constexpr double B = 1.0 / 3.0;
        constexpr double C = 1.0 / 3.0;
        if (t < 1.0)
            return ((12.0 - 9.0 * B - 6.0 * C) * t * t * t + (-18.0 + 12.0 * B + 6.0 * C) * t * t +
                    (6.0 - 2.0 * B)) / 6.0;
        if (t < 2.0)
            return ((-B - 6.0 * C) * t * t * t + (6.0 * B + 30.0 * C) * t * t +
                    (-12.0 * B - 48.0 * C) * t + (8.0 * B + 24.0 * C)) / 6.0;
        return 0.0;
    }
    }
    return 0.0;
}

QImage Resample(const QImage& source, int width, int height, TResampleFilter filter) {
    if (source.isNull() || source.width() < 1 || source.height() < 1 || width < 1 || height < 1)
        return {};
    // In premultiplied data, colour is averaged weighted by alpha, so fully transparent pixels add
    // no colour to their neighbours.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();

    // Horizontal pass into a floating-point buffer (4 channels), then the vertical pass.
    const std::vector<Contribution> across = Contributions(sw, width, filter);
    // Holds a, r, g, b as doubles for width columns by the source height. The first factor is cast
    // first, so the product is computed in size_t.
    std::vector<double> middle(static_cast<std::size_t>(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const Contribution& c = across[static_cast<std::size_t>(x)];
            double a = 0, r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                const QRgb p = line[Clamp(c.first + static_cast<int>(k), 0, sw - 1)];
                const double w = c.weights[k];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            double* out = &middle[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = a; out[1] = r; out[2] = g; out[3] = b;
        }
    }

    const std::vector<Contribution> down = Contributions(sh, height, filter);
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const Contribution& c = down[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                const int sy = Clamp(c.first + static_cast<int>(k), 0, sh - 1);
                const double* in = &middle[(static_cast<std::size_t>(sy) * width + x) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += c.weights[k] * in[ch];
            }
            // Negative lobes (Lanczos, Mitchell) can overshoot; keep premultiplied colour <= alpha.
            const int a = Clamp(static_cast<int>(std::lround(sum[0])), 0, 255);
            // Example: sums of a = 200.4 and r = 203.6 give a = 200 and r = 204, which is clamped
            // to 200 so the pixel stays valid premultiplied.
            const int r = Clamp(static_cast<int>(std::lround(sum[1])), 0, a);
            const int g = Clamp(static_cast<int>(std::lround(sum[2])), 0, a);
            const int b = Clamp(static_cast<int>(std::lround(sum[3])), 0, a);
            line[x] = qRgba(r, g, b, a);
        }
    }
    return result;
}

}  // namespace kv
