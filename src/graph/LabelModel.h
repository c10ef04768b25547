#pragma once

#include <QString>
#include <functional>

// The state of a label (caption, vertical place, visibility) kept apart from any widget, so the
// statistics and the graph scale can be driven and checked without a display. The window mirrors
// it into its QLabel from OnChanged.
class TLabelModel {
public:
  TLabelModel(QString caption = {}, int top = 0);

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  int Top() const { return FTop; }
  void SetTop(int value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);

  // Called after a setter has changed the state; a setter given the current value calls nothing.
  std::function<void()> OnChanged;

private:
  void Changed();

  QString FCaption;
  int FTop;
  bool FVisible = true;
};
