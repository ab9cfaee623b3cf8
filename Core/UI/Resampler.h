#pragma once
// Separable image resampling with the classic reconstruction filters.
//
//   QImage face = kv::Resample(source, 74, 28, kv::rfTriangle);
//   double w = kv::FilterWeight(kv::rfLanczos3, 0.5);   // the kernel itself, for tests and tools
//
// Output pixel centres map onto source pixel centres; when shrinking, the kernel is widened by
// the reduction factor so every source pixel contributes. The weights of each output pixel are
// normalised to sum 1 and source positions outside the image are clamped to the edge, so a
// constant image stays exactly constant. Work is done on premultiplied ARGB.
#include <QImage>

namespace kv {

enum TResampleFilter { rfBox, rfTriangle, rfHermite, rfBell, rfSpline, rfLanczos3, rfMitchell };

// Support radius of the filter at scale 1: 0.5, 1, 1, 1.5, 2, 3, 2.
double FilterRadius(TResampleFilter filter);

// The kernel value at distance x (in source pixels at scale 1).
double FilterWeight(TResampleFilter filter, double x);

// A copy of source scaled to width x height (Format_ARGB32_Premultiplied). A null image comes
// back for an empty source or a target size below 1.
QImage Resample(const QImage& source, int width, int height, TResampleFilter filter);

}  // namespace kv
