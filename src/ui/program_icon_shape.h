#pragma once
// The program icon as data: the window paints it and the build writes the same shapes as the
// SVG that the desktop's icon theme uses, so the two pictures cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>

namespace program_icon {

// Every coordinate lies on this grid; a picture of N pixels scales it by N / kGrid.
constexpr double kGrid = 16;

struct Rgb {
  uint8_t r, g, b;
};

struct Point {
  double x, y;
};

struct Shape {
  bool outlined;  // a thin black outline around the fill
  Rgb fill;
  std::size_t count;
  std::array<Point, 7> points;
};

// Painted in this order: paper in the feed slot, the printer body, its output tray, the
// ready light, and the download arrow pointing into the printer.
constexpr std::array<Shape, 5> kShapes{{
    {true, {255, 255, 255}, 4, {{{4, 5}, {12, 5}, {12, 9}, {4, 9}}}},
    {true, {128, 128, 128}, 4, {{{1, 8}, {15, 8}, {15, 13}, {1, 13}}}},
    {true, {192, 192, 192}, 4, {{{3, 13}, {13, 13}, {13, 15}, {3, 15}}}},
    {false, {0, 255, 0}, 4, {{{12, 9.5}, {13.5, 9.5}, {13.5, 11}, {12, 11}}}},
    {true, {0, 0, 128}, 7, {{{6.5, 0}, {9.5, 0}, {9.5, 3}, {12, 3}, {8, 7.5}, {4, 3}, {6.5, 3}}}},
}};

}  // namespace program_icon
