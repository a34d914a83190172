/*
 * Typed text passes through validate, which turns nothing away, and then fixup and valueFromText,
 * which share Interpret so that text and value agree.
 */
#include "TestNumberEdit.h"

#include <algorithm>

namespace station {

TTestNumberEdit::TTestNumberEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 3);
  setValue(0);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// "7" gives 3 and "-2" gives 0, but a number too big for an int fails toInt and gives 0, not 3.
int TTestNumberEdit::Interpret(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? std::clamp(value, 0, 3) : 0;
}

QValidator::State TTestNumberEdit::validate(QString& text, int&) const {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // Invalid here would make the spin box refuse the keystroke.
  return ok && value >= 0 && value <= 3 ? QValidator::Acceptable : QValidator::Intermediate;
}

void TTestNumberEdit::fixup(QString& text) const { text = QString::number(Interpret(text)); }

int TTestNumberEdit::valueFromText(const QString& text) const { return Interpret(text); }

}  // namespace station
