/*
 * Sets minimum sizes so label and button texts show whole. FitLabelHeight runs every enclosing
 * layout first so the label's width is current, measures its text, then runs them again so the
 * holders grow to the new height. Buttons get the width of their PlainText form plus one average
 * character on each side.
 */
#include "app/window/qt/text_fit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "app/window/window_flow.h"

QRect TextRect(const QLabel* label, const QString& text) {
  const QString shown =
      label->buddy() != nullptr ? QString::fromStdString(PlainText(text.toStdString())) : text;
  // A wrapping label is measured at its content width, never below 1; any other label at a width
  // no text reaches.
  const int width = label->wordWrap() ? std::max(label->contentsRect().width(), 1) : INT_MAX / 2;
  return label->fontMetrics().boundingRect(
      QRect(0, 0, width, INT_MAX / 2),
      static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), shown);
}

namespace {

void LayOutUpFrom(QWidget* widget) {
  for (QWidget* holder = widget->parentWidget(); holder != nullptr;
       holder = holder->parentWidget()) {
    if (holder->layout() != nullptr) holder->layout()->activate();
  }
}

}  // namespace

void FitLabelHeight(QLabel* label) {
  LayOutUpFrom(label);
  int height = 0;
  // An empty label asks for no height.
  if (!label->text().isEmpty()) {
    height = TextRect(label, label->text()).height();
    // The larger of the two measures wins for wrapped labels.
    if (label->wordWrap()) height = std::max(height, label->heightForWidth(label->width()));
  }
  label->setMinimumHeight(height);
  LayOutUpFrom(label);
}

void FitButtonWidth(QPushButton* button) {
  const QFontMetrics metrics = button->fontMetrics();
  const int text =
      metrics.horizontalAdvance(QString::fromStdString(PlainText(button->text().toStdString())));
  // The minimum width only grows; it never drops below an earlier minimum or the size hint.
  button->setMinimumWidth(std::max(
      {button->minimumWidth(), button->sizeHint().width(), text + 2 * metrics.averageCharWidth()}));
}
