/*
 * Keeps a label's state and reports real changes: a setter returns early on an equal value,
 * otherwise stores first, so OnChanged reads the new state.
 */
#include "LabelModel.h"

#include <utility>

TLabelModel::TLabelModel(QString caption, int top) : FCaption(std::move(caption)), FTop(top) {}

void TLabelModel::SetCaption(const QString& value)
{
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TLabelModel::SetTop(int value)
{
  if (value == FTop) return;
  FTop = value;
  Changed();
}

void TLabelModel::SetVisible(bool value)
{
  if (value == FVisible) return;
  FVisible = value;
  Changed();
}

void TLabelModel::Changed()
{
  if (OnChanged) OnChanged();
}
