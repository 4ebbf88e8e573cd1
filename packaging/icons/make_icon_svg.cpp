// Writes the program icon as SVG (for the desktop's icon theme) from the shapes the window
// paints. Usage: make_icon_svg OUTPUT.svg
#include <cstdio>
#include <fstream>
#include <iostream>

#include "ui/program_icon_shape.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_icon_svg OUTPUT.svg\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  const double grid = program_icon::kGrid;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " << grid << ' '
      << grid << "\">\n";
  for (const program_icon::Shape& shape : program_icon::kShapes) {
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", shape.fill.r, shape.fill.g, shape.fill.b);
    out << "  <polygon fill=\"" << fill << "\"";
    // The window draws a one-pixel outline; an eighth of a grid unit keeps it thin when large.
    if (shape.outlined) out << " stroke=\"#000000\" stroke-width=\"0.125\" stroke-linejoin=\"miter\"";
    out << " points=\"";
    for (std::size_t i = 0; i < shape.count; ++i)
      out << (i ? " " : "") << shape.points[i].x << ',' << shape.points[i].y;
    out << "\"/>\n";
  }
  out << "</svg>\n";
  out.flush();
  if (!out) {
    std::cerr << "make_icon_svg: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
