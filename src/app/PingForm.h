#pragma once

#include <QMainWindow>

class TPingForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TPingForm(QWidget* parent = nullptr);
};
