#pragma once

#include <QList>

// Heights (figure coordinates, 0 at the bottom edge) of the watermarks of a saved figure,
// bottom to top: one over the single axes, one per stacked axes in the split layout.
QList<double> watermark_heights(bool split, int active_pixels);

inline constexpr double watermark_x = 0.42;
