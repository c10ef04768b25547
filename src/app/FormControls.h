#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// A font of the given family with characters the given number of pixels high.
QFont PixelFont(const QString& family, int pixelHeight);

// A plain-text label at a fixed place and size, its text at the top.
QLabel* MakeLabel(QWidget* parent, const QRect& bounds, const QString& caption,
                  Qt::Alignment alignment = Qt::AlignLeft);

// Fits a label's width to its caption (at least minimumWidth), keeping its place and height.
void AutoSizeLabel(QLabel* label, int minimumWidth = 4);

// Makes a screen reader read a result line's value label as its caption, a blank and the value.
// The name is put together when a reader asks for it, so changing the value costs nothing more
// while no reader is listening.
void MarkResultLine(QLabel* value, const QString& caption);
// An upper bound of the width the text takes in the font, cheap enough for every change of a value.
int TextWidthBound(const QFont& font, const QString& text);
// Sets a result line's value, the label's width fitted to it; a screen reader that listens is told
// its name changed.
void SetResultLineText(QLabel* value, const QString& text);
