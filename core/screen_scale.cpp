// Scale factors of the shell for the screen it runs on.
#include "screen_scale.h"

#include <cmath>

int round_half_even(double value)
{
    // The default floating-point rounding mode rounds ties to even.
    return static_cast<int>(std::nearbyint(value));
}

ScreenScale ScreenScale::forScreen(int width, int height)
{
    ScreenScale s;
    s.window_x = width;
    s.window_y = height;
    s.x_scale = static_cast<double>(width) / set_x;
    s.y_scale = static_cast<double>(height) / set_y;
    s.min_width = round_half_even(0.8 * width);
    s.min_height = round_half_even(860 * s.y_scale);
    return s;
}

QSize ScreenScale::logoSize() const
{
    const int width = round_half_even(215 * x_scale);
    const int height = round_half_even(width * 0.25413533834586466);
    return {width, height};
}
