// The single-test number: anything may be typed; when the edit lets go, the
// text becomes a number in 0..3 (text that is not a number counts as 0).
#pragma once

#include <QSpinBox>

namespace station {

class TTestNumberEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TTestNumberEdit(QWidget* parent);

  static int Interpret(const QString& text);

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  int valueFromText(const QString& text) const override;
};

}  // namespace station
