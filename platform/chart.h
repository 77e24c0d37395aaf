#pragma once
// The charting layer over the framebuffer: numbered windows with plot areas,
// world scaling, axes with ticks and numeric labels, titles and text in 8 x 8
// cells.  Window rectangles are screen pixels, y downward; world coordinates of
// a plot area grow upward; text positions use a 0..1000 grid over the current
// viewport, y from its bottom edge.
#include <string_view>

// Plot area of the current window in screen pixels.
struct PlotAreaPixels {
  int left, bottom, right, top;
};

// Mode 18 and output 0 (screen only).  Ends the program with "HARDWARE DOES NOT
// SUPPORT THE SELECTED MODE" (status 0) when the front end cannot show graphics.
void chartStart(int mode, int output);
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
void chartXAxis(double tickSpacing, int side);
void chartYAxis(double tickSpacing, int side);
void chartXLabels(int everyNth, int side);
void chartYLabels(int everyNth, int side);
void chartTextStyle(int font, int direction, int size, int hardcopySize);
// horizontal: 0 start, 1 centre, 2 end at x; vertical: 0 bottom, 1 middle, 2 top at y.
void chartText(double x, double y, std::string_view text, int horizontal, int vertical);
void chartViewPlotArea(int n);
void chartViewWindow(int n);
int chartCurrentWindow();
PlotAreaPixels chartPlotAreaPixels();
