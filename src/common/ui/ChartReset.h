#pragma once

class QChart;

// Empties a chart before it is drawn again: its series go, and its axes are
// taken off and deleted (a removed axis is the caller's to delete; keeping
// them would pile up one pair per redraw).
void ResetChart(QChart* chart);
