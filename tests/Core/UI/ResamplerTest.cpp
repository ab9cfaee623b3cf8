/*
 * Tests the resampling filters and Resample: each filter's support radius, kernel values at chosen
 * points and zero weight beyond the radius, and what resizing does to whole images. Image checks
 * use one-row greyscale images built by Row and read back by Greys. They cover constant images,
 * linear and repeated upscaling, overshoot of the kernels with negative lobes, averaging on
 * downscale, null results for empty inputs or sizes, and premultiplied handling of alpha.
 */
#include "Core/UI/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kv {
namespace {

// The filters in the same order as the radii in the next test.
constexpr TResampleFilter kAll[] = {rfBox, rfTriangle, rfHermite, rfBell, rfSpline, rfLanczos3, rfMitchell};

TEST(Resampler, RadiiAreTheUsualOnes) {
    const double radii[] = {0.5, 1, 1, 1.5, 2, 3, 2};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(FilterRadius(kAll[i]), radii[i]) << i;
}

TEST(Resampler, KernelValuesAtKnownPoints) {
    struct Case { TResampleFilter filter; double x; double expected; };
    const double pi = std::numbers::pi;
    // Each value follows the kernel's formula; for example, Hermite at 0.25 is 2 x 0.25^3 - 3 x
    // 0.25^2 + 1 = 0.84375, and the spline at 1.5 is 0.5^3 / 6 = 1/48. The box counts +0.5 but not
    // -0.5, so a sample on a boundary belongs to one pixel only.
    const Case cases[] = {
        {rfBox, 0.0, 1.0}, {rfBox, 0.5, 1.0}, {rfBox, -0.5, 0.0}, {rfBox, 0.51, 0.0},
        {rfTriangle, 0.0, 1.0}, {rfTriangle, 0.25, 0.75}, {rfTriangle, -0.5, 0.5}, {rfTriangle, 1.0, 0.0},
        {rfHermite, 0.0, 1.0}, {rfHermite, 0.5, 0.5}, {rfHermite, 0.25, 0.84375}, {rfHermite, 1.0, 0.0},
        {rfBell, 0.0, 0.75}, {rfBell, 0.5, 0.5}, {rfBell, 1.0, 0.125}, {rfBell, 1.5, 0.0},
        {rfSpline, 0.0, 2.0 / 3.0}, {rfSpline, 1.0, 1.0 / 6.0}, {rfSpline, -1.5, 1.0 / 48.0}, {rfSpline, 2.0, 0.0},
        {rfLanczos3, 0.0, 1.0}, {rfLanczos3, 1.0, 0.0}, {rfLanczos3, 2.0, 0.0},
        {rfLanczos3, 0.5, (std::sin(pi / 2) / (pi / 2)) * (std::sin(pi / 6) / (pi / 6))},
        {rfLanczos3, 3.0, 0.0},
        {rfMitchell, 0.0, 8.0 / 9.0}, {rfMitchell, 1.0, 1.0 / 18.0}, {rfMitchell, -1.0, 1.0 / 18.0},
        {rfMitchell, 2.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FilterWeight(c.filter, c.x), c.expected, 1e-12) << c.filter << " at " << c.x;
}

TEST(Resampler, KernelsVanishBeyondTheirRadius) {
    for (TResampleFilter f : kAll) {
        // Sampling 0.01 past the radius on either side, so a support test that is off by a little
        // shows as a non-zero weight.
        EXPECT_EQ(FilterWeight(f, FilterRadius(f) + 0.01), 0.0) << f;
        EXPECT_EQ(FilterWeight(f, -FilterRadius(f) - 0.01), 0.0) << f;
    }
}

TEST(Resampler, ConstantImageStaysConstantAtEverySize) {
    QImage source(7, 5, QImage::Format_ARGB32);
    source.fill(qRgba(10, 120, 250, 255));
    // Sizes up, down, unchanged and down to 1 x 1; a constant can come out exactly only if the
    // weights used for each output pixel sum to one.
    const QSize sizes[] = {{7, 5}, {30, 11}, {3, 2}, {1, 1}, {100, 4}};
    for (TResampleFilter f : kAll)
        for (QSize size : sizes) {
            const QImage out = Resample(source, size.width(), size.height(), f);
            ASSERT_EQ(out.size(), size);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), qRgba(10, 120, 250, 255)) << f << " " << x << "," << y;
        }
}

// Builds a one-pixel-high RGB32 image whose pixels are the given greys, from left to right.
QImage Row(std::initializer_list<int> greys) {
    QImage row(static_cast<int>(greys.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (int g : greys)
        row.setPixel(x++, 0, qRgb(g, g, g));
    return row;
}

// Reads the red channel, which equals the grey for images built by Row.
std::vector<int> Greys(const QImage& row) {
    std::vector<int> greys;
    for (int x = 0; x < row.width(); ++x)
        greys.push_back(qRed(row.pixel(x, 0)));
    return greys;
}

TEST(Resampler, TriangleUpscalesAStepLinearlyBetweenPixelCentres) {
    // With output centres mapped as (i + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25, and
    // borders clamped, linear weights give 0, 50, 150 and 200.
    EXPECT_EQ(Greys(Resample(Row({0, 200}), 4, 1, rfTriangle)), (std::vector<int>{0, 50, 150, 200}));
}

TEST(Resampler, BoxUpscaleRepeatsPixels) {
    // Each source pixel covers two output pixels, so the step stays sharp between outputs 3 and 4.
    EXPECT_EQ(Greys(Resample(Row({0, 0, 255, 255}), 8, 1, rfBox)),
              (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(Resampler, UpscaledStepEdgeIsMonotoneForPositiveKernelsAndStaysInRangeForAll) {
    // A hard step between source pixels 2 and 3, upscaled fourfold.
    const QImage step = Row({0, 0, 0, 255, 255, 255});
    for (TResampleFilter f : kAll) {
        const std::vector<int> out = Greys(Resample(step, 24, 1, f));
        EXPECT_EQ(out.front(), 0) << f;
        EXPECT_EQ(out.back(), 255) << f;
        for (int g : out) {
            EXPECT_GE(g, 0);
            EXPECT_LE(g, 255);
        }
        // Lanczos3 and Mitchell have negative lobes, so only the other filters must be monotone.
        if (f != rfLanczos3 && f != rfMitchell) {
            EXPECT_TRUE(std::is_sorted(out.begin(), out.end())) << f;
        }
    }
    // Lanczos rings: the dark side dips to 0 (clamped) and the light side overshoots to 255.
    const std::vector<int> lanczos = Greys(Resample(Row({100, 100, 100, 200, 200, 200}), 24, 1, rfLanczos3));
    EXPECT_LT(*std::min_element(lanczos.begin(), lanczos.end()), 100);
    EXPECT_GT(*std::max_element(lanczos.begin(), lanczos.end()), 200);
}

TEST(Resampler, DownscaleAveragesTheCoveredPixels) {
    // A 4 x 4 checkerboard shrunk to 1 x 1 averages to mid grey with the wide box.
    QImage board(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage one = Resample(board, 1, 1, rfBox);
    ASSERT_EQ(one.size(), QSize(1, 1));
    // Eight black and eight white pixels average to 127.5, hence 128 within one.
    EXPECT_NEAR(qRed(one.pixel(0, 0)), 128, 1);
    // Halving a 2-pixel-period stripe pattern with the triangle gives flat grey, not stripes.
    const std::vector<int> half = Greys(Resample(Row({0, 255, 0, 255, 0, 255, 0, 255}), 4, 1, rfTriangle));
    ASSERT_EQ(half.size(), 4u);
    EXPECT_NEAR(half[1], 128, 1);  // the edge pixels see the clamped border, the inner ones do not
    EXPECT_NEAR(half[2], 128, 1);
    // Ratios such as 4 to 3 must still give the exact size for every filter.
    for (TResampleFilter f : kAll)
        EXPECT_EQ(Resample(board, 3, 2, f).size(), QSize(3, 2)) << f;
}

// A null source, a zero width and a negative height each give a null image.
TEST(Resampler, EmptySourceOrTargetGivesNull) {
    EXPECT_TRUE(Resample(QImage(), 4, 4, rfTriangle).isNull());
    EXPECT_TRUE(Resample(Row({1, 2}), 0, 4, rfTriangle).isNull());
    EXPECT_TRUE(Resample(Row({1, 2}), 4, -1, rfTriangle).isNull());
}

TEST(Resampler, TransparencyIsResampledPremultiplied) {
    // A transparent pixel beside an opaque red one must not bleed a dark fringe into the red.
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(0, 0, 0, 0));
    source.setPixel(1, 0, qRgba(255, 0, 0, 255));
    const QImage out = Resample(source, 4, 1, rfTriangle).convertToFormat(QImage::Format_ARGB32);
    const QRgb between = out.pixel(1, 0);
    // Alpha is interpolated like a colour channel: output pixel 1 maps to 0.25, weighting the
    // transparent pixel 0.75 and the red one 0.25, so alpha is 63.75, rounded to 64.
    EXPECT_EQ(qAlpha(between), 64);
    // Premultiplied, red is 0.25 x 255 with alpha 64, which divides back to full red; straight
    // RGBA weighting would give a dark red of about 64.
    EXPECT_GE(qRed(between), 250);  // un-premultiplied colour stays red
}

}  // namespace
}  // namespace kv
