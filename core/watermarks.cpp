// Where the watermarks of a saved figure stand.
#include "watermarks.h"

QList<double> watermark_heights(bool split, int active_pixels)
{
    if (!split || active_pixels <= 1)
        return {0.485};
    switch (active_pixels) {
    case 2:
        return {0.275, 0.695};
    case 3:
        return {0.215, 0.485, 0.755};
    default:
        return {0.185, 0.385, 0.585, 0.785};
    }
}
