#pragma once
// A one-line label for texts that may be longer than it: a text that does
// not fit is shown cut, with an ellipsis where it was cut, and the whole
// text is its tooltip. It cuts again whenever its width or font changes.

#include <QLabel>

namespace kelo::manager {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    // `mode`: where a text that does not fit is cut.
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent);

    void SetWholeText(const QString& text);
    // The text as given; text() is what the label shows of it.
    const QString& WholeText() const { return whole_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Cut();
    // The width the text may take: the label's inside less its margins.
    int Room() const;

    Qt::TextElideMode mode_;
    QString whole_;
};

}  // namespace kelo::manager
