#pragma once

class QHBoxLayout;
class QLineEdit;

// The boxes of a window that starts targets by hand: host, size in bytes and interval in ms.
struct THostFields {
  QLineEdit* HostName;
  QLineEdit* Size;
  QLineEdit* Interval;
};

// Adds "&Host [name] Size [64] bytes Interval [1000] ms" to the row, the host box taking the
// spare width, and returns the boxes.
THostFields AddHostFields(QHBoxLayout* row);
