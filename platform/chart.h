#pragma once
// The charting layer over the framebuffer: numbered windows with plot areas,
// world scaling, axes with ticks and numeric labels, titles and text in 8 x 8
// cells.  Window rectangles are screen pixels, y downward; world coordinates of
// a plot area grow upward; text positions use a 0..1000 grid over the current
// viewport, y from its bottom edge.
#include <string_view>

// Text runs left to right, or bottom to top with its glyphs turned a quarter left.
enum class TextDirection { horizontal, upward };
// Where a text stands against its point, along its direction of writing...
enum class TextAlong { start, centre, end };
// ...and across it: the point lies at the text's bottom, middle or top edge.
enum class TextAcross { bottom, middle, top };
// The side of an axis its ticks and labels go on: toward the low values of the
// other coordinate (below an x axis, left of a y axis) or toward the high ones.
enum class AxisSide { low, high };

// Plot area of the current window in screen pixels.
struct PlotAreaPixels {
  int left, bottom, right, top;
};

// Switches to the graphics mode, drawing on the screen.  Ends the program with
// "HARDWARE DOES NOT SUPPORT THE SELECTED MODE" (exitSuccess) when the front end
// cannot show graphics.
void chartStart(int mode);
// Back to the text mode; the chart state is reset.
void chartEnd();
void chartDefineWindow(int x1, int y1, int x2, int y2, int n);
void chartSelectWindow(int n);
void chartSetPlotArea(int n, double left, double top, double right, double bottom);
void chartClearWindow(int colour);
void chartSetColour(int colour);
void chartWindowTitle(std::string_view title);
void chartScale(double x0, double y0, double x1, double y1);
void chartSetIntercepts(double xIntercept, double yIntercept);
void chartXAxis(double tickSpacing, AxisSide side);
void chartYAxis(double tickSpacing, AxisSide side);
void chartXLabels(int everyNth, AxisSide side);
void chartYLabels(int everyNth, AxisSide side);
// The direction of the texts that follow; one font of 8 x 8 cells serves them all.
void chartTextDirection(TextDirection direction);
void chartText(double x, double y, std::string_view text, TextAlong along, TextAcross across);
void chartViewPlotArea(int n);
void chartViewWindow(int n);
int chartCurrentWindow();
PlotAreaPixels chartPlotAreaPixels();
