#pragma once
#include <QString>

// The inputs of the last calculation.
struct TInputData {
  QString Province;
  QString City;
  double A_重现期 = 0;
  double A_降雨历时 = 0;
  double A_流量校正系数 = 0;
  double A_汇水面积 = 0;
  double A_综合径流系数 = 0;
};
