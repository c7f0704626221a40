// Labels and buttons that hold their whole text at any text size: the rectangle a label's text
// takes as the painter lays it out (its lines at the label's width when it wraps) and the
// height that gives the label; a button's width with its text clear of the edges. The layouts
// then grow the panel or dialog, and the window, to make room.
#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;

// The rectangle label's text takes: its lines at the label's width when the label wraps, one
// line otherwise; a label that names a control (it has a buddy) shows its access key's '&' as
// an underline, not as a character.
QRect TextRect(const QLabel* label, const QString& text);

// Makes label at least as tall as its text's lines at the width its layout gives it, and lays
// out at once the widgets that hold it, up to the window, which grows when it must (a layout
// would otherwise wait for the event loop).
void FitLabelHeight(QLabel* label);

// Makes button wide enough for its text and half a character on each side of it (the style's
// own margins stay small as the text grows).
void FitButtonWidth(QPushButton* button);
