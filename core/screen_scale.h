#pragma once

#include <QSize>
#include <utility>

// Nearest whole number, exact halves to the even neighbour (2.5 -> 2, 7.5 -> 8).
int round_half_even(double value);

// Scale factors of the shell: every pad was chosen for a 1920 x 1080 screen.
struct ScreenScale
{
    static constexpr int set_x = 1920;
    static constexpr int set_y = 1080;

    int window_x = set_x;
    int window_y = set_y;
    double x_scale = 1.0;
    double y_scale = 1.0;
    int min_width = 1536;
    int min_height = 860;

    static ScreenScale forScreen(int width, int height);

    int scale_padx(double a) const { return round_half_even(a * x_scale); }
    std::pair<int, int> scale_padx(double a, double b) const
    {
        return {scale_padx(a), scale_padx(b)};
    }
    int scale_pady(double a) const { return round_half_even(a * y_scale); }
    std::pair<int, int> scale_pady(double a, double b) const
    {
        return {scale_pady(a), scale_pady(b)};
    }

    // The logo is 665 x 169; it is shown 215 pixels wide on the reference screen.
    QSize logoSize() const;
};
